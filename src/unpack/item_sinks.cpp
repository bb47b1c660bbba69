// SPDX-License-Identifier: LGPL-2.1-or-later
#include "unpack/item_sinks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dz_error.h"

namespace dz {

// Two output streams that give nothing back, so Read answers 0 in both. The discarding one only
// tracks a position and a size, and can seek freely. The descriptor one passes bytes on at once,
// so its SetSize and Seek raise ESPIPE for what would need moving elsewhere.
void TDiscardStream::SetSize(int64_t NewSize)
{
    FSize = std::max<int64_t>(NewSize, 0);
}

int32_t TDiscardStream::Read(void*, int32_t)
{
    return 0;
}

int32_t TDiscardStream::Write(const void*, int32_t Count)
{
    if (Count <= 0)
        return 0;
    FPosition += Count;
    // Writing after a seek back must not shrink the size: at 4 of 10, three bytes give position 7,
    // size still 10.
    FSize = std::max(FSize, FPosition);
    return Count;
}

int64_t TDiscardStream::Seek(int64_t Offset, uint16_t Origin)
{
    const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FSize;
    FPosition = std::max<int64_t>(Base + Offset, 0);
    return FPosition;
}

void TDescriptorStream::SetSize(int64_t NewSize)
{
    // Decoders announce the size ahead; only a size that would need going
    // back cannot be had.
    if (NewSize < FPosition)
        throw EFileStreamError("Cannot write to file", FShown, ESPIPE);
}

int32_t TDescriptorStream::Read(void*, int32_t)
{
    return 0;
}

int32_t TDescriptorStream::Write(const void* Buffer, int32_t Count)
{
    const auto* Bytes = static_cast<const char*>(Buffer);
    int32_t Done = 0;
    while (Done < Count) {
        const ssize_t N = ::write(FDescriptor, Bytes + Done, static_cast<size_t>(Count - Done));
        if (N < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so EIO stands in; going round again could loop
        // forever.
        if (N <= 0)
            throw EFileStreamError("Cannot write to file", FShown, N < 0 ? errno : EIO);
        Done += static_cast<int32_t>(N);
    }
    FPosition += Done;
    return Done;
}

int64_t TDescriptorStream::Seek(int64_t Offset, uint16_t Origin)
{
    // What was written is gone: only where it stands can be asked for.
    const int64_t Wanted = (Origin == soBeginning ? 0 : FPosition) + Offset;
    // The end counts as the current position, so an offset of 0 from soCurrent or soEnd just asks
    // for it.
    if (Wanted != FPosition)
        throw EFileStreamError("Cannot write to file", FShown, ESPIPE);
    return FPosition;
}

}  // namespace dz
