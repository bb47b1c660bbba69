// SPDX-License-Identifier: LGPL-2.1-or-later
#include "writer/link_target.h"

#include <algorithm>

#include "platform/translation.h"

namespace dz {

// Judges a link's target by its text alone, without looking at the disk. The slashes in LinkPath
// give the number of folders the target may climb, and its components are then walked in order
// against that depth.
bool LinkTargetStaysInside(const std::string& LinkPath, const std::string& Target)
{
    if (Target.empty() || Target.front() == '/')
        return false;
    const auto Depth = static_cast<long>(std::count(LinkPath.begin(), LinkPath.end(), '/'));
    long Climbed = 0;
    bool Descended = false;
    size_t Start = 0;
    while (Start <= Target.size()) {
        size_t End = Target.find('/', Start);
        if (End == std::string::npos)
            End = Target.size();
        const std::string_view Part = std::string_view(Target).substr(Start, End - Start);
        if (Part == "..") {
            // For a link at "a/b/l" Depth is 2: "../../x" passes, "../../../x" fails at its third
            // climb.
            if (Descended || ++Climbed > Depth)
                return false;
        } else if (!Part.empty() && Part != ".") {
            Descended = true;
        }
        Start = End + 1;
    }
    return true;
}

std::string LinkLeavesTreeReason(const std::string& Target)
{
    return Tr("Symbolic link to \"%1\" leads out of the folder: not created", {Target});
}

}  // namespace dz
