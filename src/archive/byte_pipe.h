// SPDX-License-Identifier: LGPL-2.1-or-later
// A bounded pipe of bytes between two threads: one writes what it decodes,
// the other reads it in order. Either side can give up, and the other then
// stops waiting.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace dz {

class TBytePipe {
public:
    // A waiting reader is woken once WakeReaderAt bytes are there (or the
    // pipe is full, or the writer is done): by default enough to make a
    // wake-up worth it, little enough not to hold back a slow decoder's
    // output.
    explicit TBytePipe(size_t Capacity = 4u << 20, size_t WakeReaderAt = 64u << 10);

    // Copies all of Data in, waiting for room. False when the reader has
    // given up (nothing more will be read).
    bool Write(const void* Data, size_t Size);
    // The writer is done: readers get what is left, then the end.
    void CloseWriting();

    // Up to Size bytes, waiting for at least one; 0 at the end.
    size_t Read(void* Data, size_t Size);
    // Like Read, without a copy: Take gets up to Size unread bytes that lie
    // in one piece in the pipe, outside the lock (the writer only fills the
    // free part meanwhile), and answers how many of them it used; those
    // count as read. Waits until Size bytes are there (or the writer is
    // done); 0 at the end.
    size_t ReadInPlace(size_t Size, const std::function<size_t(const uint8_t* Data, size_t Size)>& Take);
    // The reader wants no more: a waiting or later Write answers false.
    void CloseReading();

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<uint8_t> FBuffer;
    size_t FWakeReaderAt;
    size_t FStart = 0;  // first unread byte
    size_t FCount = 0;  // unread bytes
    bool FWritingClosed = false;
    bool FReadingClosed = false;
    // A side that waits says so; it is woken only when there is a batch
    // for it (or the other side closes).
    bool FReaderWaiting = false;
    bool FWriterWaiting = false;
};

}  // namespace dz
