// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/byte_pipe.h"

#include <algorithm>
#include <cstring>

namespace dz {

// Hands bytes from a writing thread to a reading one through a ring buffer, where FStart marks the
// first unread byte and FCount says how many follow, wrapping past the end. The two sides share
// one lock and one condition variable, and a flag set by a waiting side spares the other needless
// wake-ups. Both sizes are raised to at least 1, which keeps the modulo arithmetic valid. After
// CloseWriting the bytes left can still be read, while CloseReading drops them.
TBytePipe::TBytePipe(size_t Capacity, size_t WakeReaderAt)
    : FBuffer(std::max<size_t>(Capacity, 1)), FWakeReaderAt(std::max<size_t>(WakeReaderAt, 1))
{
}

bool TBytePipe::Write(const void* Data, size_t Size)
{
    const auto* From = static_cast<const uint8_t*>(Data);
    std::unique_lock Lock(FLock);
    while (Size > 0) {
        if (!FReadingClosed && FCount == FBuffer.size()) {
            FWriterWaiting = true;
            // A full pipe must drain to half before writing resumes, so the threads do not swap
            // for each small read: of 4 MiB, 2 MiB must be free.
            FChanged.wait(Lock, [this] { return FReadingClosed || FCount <= FBuffer.size() / 2; });
            FWriterWaiting = false;
        }
        if (FReadingClosed)
            return false;
        // The free space may wrap, so one pass fills only up to the buffer's end. With 8 bytes,
        // FStart 6 and FCount 1, End is 7 and one byte fits; the next pass starts at 0.
        const size_t End = (FStart + FCount) % FBuffer.size();
        const size_t Room = std::min(FBuffer.size() - FCount, FBuffer.size() - End);
        const size_t Now = std::min(Room, Size);
        std::memcpy(FBuffer.data() + End, From, Now);
        FCount += Now;
        From += Now;
        Size -= Now;
        // A waiting reader is woken once a batch is there (or the pipe is
        // full): one wake-up per small write would cost a switch each.
        if (FReaderWaiting && (FCount >= FWakeReaderAt || FCount == FBuffer.size()))
            FChanged.notify_all();
    }
    return true;
}

void TBytePipe::CloseWriting()
{
    std::lock_guard Lock(FLock);
    FWritingClosed = true;
    FChanged.notify_all();
}

size_t TBytePipe::Read(void* Data, size_t Size)
{
    if (Size == 0)
        return 0;
    std::unique_lock Lock(FLock);
    if (!FWritingClosed && !FReadingClosed && FCount == 0) {
        FReaderWaiting = true;
        FChanged.wait(Lock, [this] { return FWritingClosed || FReadingClosed || FCount > 0; });
        FReaderWaiting = false;
    }
    if (FReadingClosed)
        return 0;
    auto* To = static_cast<uint8_t*>(Data);
    size_t Done = 0;
    while (Done < Size && FCount > 0) {
        const size_t Now = std::min({Size - Done, FCount, FBuffer.size() - FStart});
        std::memcpy(To + Done, FBuffer.data() + FStart, Now);
        FStart = (FStart + Now) % FBuffer.size();
        FCount -= Now;
        Done += Now;
    }
    // Likewise the writer, once half the pipe is free.
    if (FWriterWaiting && FCount <= FBuffer.size() / 2)
        FChanged.notify_all();
    return Done;
}

size_t TBytePipe::ReadInPlace(size_t Size, const std::function<size_t(const uint8_t*, size_t)>& Take)
{
    if (Size == 0)
        return 0;
    std::unique_lock Lock(FLock);
    const size_t Enough = std::min(Size, FBuffer.size());
    if (!FWritingClosed && !FReadingClosed && FCount < Enough) {
        FReaderWaiting = true;
        FChanged.wait(Lock, [&] { return FWritingClosed || FReadingClosed || FCount >= Enough; });
        FReaderWaiting = false;
    }
    if (FReadingClosed || FCount == 0)
        return 0;
    const size_t Now = std::min({Size, FCount, FBuffer.size() - FStart});
    const uint8_t* From = FBuffer.data() + FStart;
    // FCount still includes the bytes lent to Take, so Write cannot overwrite them while the lock
    // is off.
    Lock.unlock();
    // An answer above Now is cut to it, or FCount would wrap below zero.
    const size_t Used = std::min(Take(From, Now), Now);
    Lock.lock();
    FStart = (FStart + Used) % FBuffer.size();
    FCount -= Used;
    if (FWriterWaiting && FCount <= FBuffer.size() / 2)
        FChanged.notify_all();
    return Used;
}

void TBytePipe::CloseReading()
{
    std::lock_guard Lock(FLock);
    FReadingClosed = true;
    FChanged.notify_all();
}

}  // namespace dz
