// SPDX-License-Identifier: LGPL-2.1-or-later
// The process's file-creation mask, read without changing it.
#pragma once

#include <sys/types.h>

namespace dz {

// Read from /proc/self/status where the kernel tells it; otherwise by setting
// and restoring it, which is only safe before other threads create files.
mode_t ProcessUmask();

}  // namespace dz
