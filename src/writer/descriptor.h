// SPDX-License-Identifier: LGPL-2.1-or-later
// An owned file descriptor: closed when its owner goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace dz {

// Owns one file descriptor, with -1 for none, and closes it on destruction. Moving leaves -1
// behind and copying is deleted, so no two owners close the same number.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int Fd) : FFd(Fd) {}
    ~TDescriptor() { Reset(); }
    TDescriptor(TDescriptor&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
    TDescriptor& operator=(TDescriptor&& Other) noexcept
    {
        if (this != &Other)
            Reset(std::exchange(Other.FFd, -1));
        return *this;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    int Release() { return std::exchange(FFd, -1); }
    // Takes over Fd, which must not be the number already held: that would be closed and then
    // kept.
    void Reset(int Fd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = Fd;
    }

private:
    int FFd = -1;
};

}  // namespace dz
