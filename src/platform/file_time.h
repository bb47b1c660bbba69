// SPDX-License-Identifier: LGPL-2.1-or-later
// FILETIME (100 ns units since 1601-01-01 UTC) and stamping files with times.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace dz {

using TFileTime = uint64_t;

constexpr uint64_t FileTimeUnixEpoch = 116444736000000000ULL;

timespec FileTimeToTimespec(TFileTime Time);
TFileTime TimespecToFileTime(const timespec& Time);

// Opens (creating it empty when absent, never truncating) and sets the access
// and modification times; an absent time is left unchanged. Linux keeps no
// settable creation time, so Creation is not applied. False when the file
// cannot be opened for writing (a folder, for one) or the times cannot be set.
bool StampFileTimes(const std::string& Path, std::optional<TFileTime> Creation,
                    std::optional<TFileTime> LastAccess, std::optional<TFileTime> LastWrite);

}  // namespace dz
