// The program's icon for its window, drawn in code: the same picture as
// packaging/dozidevo.svg, which the desktop shows (Qt here reads no SVG).
#pragma once

#include <QIcon>

namespace dz {

QIcon DozidevoIcon();

}  // namespace dz
