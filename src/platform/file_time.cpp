// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace dz {

timespec FileTimeToTimespec(TFileTime Time)
{
    const int64_t Ticks = static_cast<int64_t>(Time - FileTimeUnixEpoch);
    int64_t Seconds = Ticks / 10000000;
    int64_t Rest = Ticks % 10000000;
    if (Rest < 0) {
        Rest += 10000000;
        --Seconds;
    }
    timespec Result{};
    Result.tv_sec = static_cast<time_t>(Seconds);
    Result.tv_nsec = static_cast<long>(Rest * 100);
    return Result;
}

TFileTime TimespecToFileTime(const timespec& Time)
{
    // Times beyond what a file time holds (archives may store any number)
    // are clamped to its first and last moments (the years 1601 and 30828),
    // never wrapped around; the file system clamps them further to its own.
    constexpr int64_t Earliest = -static_cast<int64_t>(FileTimeUnixEpoch / 10000000);
    constexpr int64_t Latest =
        (std::numeric_limits<int64_t>::max() - static_cast<int64_t>(FileTimeUnixEpoch)) / 10000000 - 1;
    const int64_t Seconds = std::clamp<int64_t>(static_cast<int64_t>(Time.tv_sec), Earliest, Latest);
    return static_cast<TFileTime>(Seconds * 10000000 + Time.tv_nsec / 100 + static_cast<int64_t>(FileTimeUnixEpoch));
}

bool StampFileTimes(const std::string& Path, std::optional<TFileTime> /*Creation*/,
                    std::optional<TFileTime> LastAccess, std::optional<TFileTime> LastWrite)
{
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (Fd < 0)
        return false;
    timespec Times[2];
    Times[0].tv_sec = 0;
    Times[0].tv_nsec = UTIME_OMIT;
    Times[1] = Times[0];
    if (LastAccess)
        Times[0] = FileTimeToTimespec(*LastAccess);
    if (LastWrite)
        Times[1] = FileTimeToTimespec(*LastWrite);
    const bool Ok = ::futimens(Fd, Times) == 0;
    ::close(Fd);
    return Ok;
}

}  // namespace dz
