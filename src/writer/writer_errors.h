// SPDX-License-Identifier: LGPL-2.1-or-later
// The errors of writing a tree: an entry refused, the tree itself lost.
#pragma once

#include <string>
#include <utility>

#include "platform/dz_error.h"

namespace dz {

// One item that is not written for a reason of its own (a link leading out
// of the destination, a device, a name with nothing left): the items after
// it can still be written.
class EDzItemRefused : public EDzError {
public:
    using EDzError::EDzError;
    // Path names the item where the name the archive lists hides part of it
    // (a name cut at a NUL character).
    EDzItemRefused(const std::string& Reason, std::string Path) : EDzError(Reason), ShownPath(std::move(Path)) {}
    std::string ShownPath;
};

// The folder being filled vanished (removed or replaced by someone else):
// nothing more can be written.
class EDzTreeLost : public EDzError {
public:
    using EDzError::EDzError;
};

}  // namespace dz
