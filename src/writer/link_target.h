// SPDX-License-Identifier: LGPL-2.1-or-later
// Whether a symbolic link's target keeps to the tree it is made in.
#pragma once

#include <string>

namespace dz {

// LinkPath: the link's path below the tree's root (clean components joined
// by '/'). True when Target is relative and, read from the link's own folder,
// first climbs ("..") no higher than the root and then only descends. A ".."
// after a name is refused too: that name may itself be a link to elsewhere in
// the tree, and climbing from its real place could leave the tree.
bool LinkTargetStaysInside(const std::string& LinkPath, const std::string& Target);

// Why a link whose target leaves its tree is not made (or not kept).
std::string LinkLeavesTreeReason(const std::string& Target);

}  // namespace dz
