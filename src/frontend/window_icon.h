// SPDX-License-Identifier: LGPL-2.1-or-later
// The program's icon for its window: the pictures the desktop shows too
// (packaging/icons, rendered from packaging/dozidevo.svg), built into the
// program so that an uninstalled copy has them.
#pragma once

#include <QIcon>
#include <vector>

namespace dz {

// The sizes of the icon's pictures, in pixels (square).
const std::vector<int>& DozidevoIconSizes();
QIcon DozidevoIcon();

}  // namespace dz
