// SPDX-License-Identifier: LGPL-2.1-or-later
// Removing a tree through descriptors.
#pragma once

namespace dz {

// Removes everything inside Folder (not Folder itself), never following a
// link; folders whose mode forbids it are opened up first. Best effort.
void RemoveContentBeneath(int Folder) noexcept;

}  // namespace dz
