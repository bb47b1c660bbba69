// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/window_icon.h"

#include <QString>

namespace dz {

// Builds the icon from one resource picture per listed size; 16 reads :/icons/16x16/dozidevo.png,
// so the list and the pictures must change together.
const std::vector<int>& DozidevoIconSizes()
{
    static const std::vector<int> Sizes = {16, 32, 48, 64, 128};
    return Sizes;
}

QIcon DozidevoIcon()
{
    QIcon Icon;
    for (const int Size : DozidevoIconSizes())
        Icon.addFile(QStringLiteral(":/icons/%1x%1/dozidevo.png").arg(Size), QSize(Size, Size));
    return Icon;
}

}  // namespace dz
