// SPDX-License-Identifier: LGPL-2.1-or-later
// Opening a folder below a root folder without ever following a symbolic
// link or leaving the root, making the missing folders on the way.
#pragma once

#include <string>

#include "writer/descriptor.h"

namespace dz {

// Path: components separated by '/', none empty, "." or "..". With Create,
// missing folders are made (mode 0777, the umask applies). On failure the
// result is invalid, errno tells why (a link or a file where a folder should
// be gives ENOTDIR) and FailedAt holds the part of Path that failed.
TDescriptor OpenFolderBeneath(int Root, const std::string& Path, bool Create, std::string& FailedAt);

}  // namespace dz
