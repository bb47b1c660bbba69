// SPDX-License-Identifier: LGPL-2.1-or-later
// An output file whose bytes, once it has grown large, are written by a
// thread of its own while the decoder goes on: decoding (and checking) one
// large item and writing it to disk then share the cores instead of taking
// turns on one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "archive/byte_pipe.h"
#include "platform/file_stream.h"

namespace dz {

class TWriteBehindStream : public TStream {
public:
    // Writes go straight to File until StartAt bytes have gone there; the
    // rest go through a pipe to the writing thread. File stays the caller's.
    explicit TWriteBehindStream(TFileStream& File, int64_t StartAt = DefaultStart);
    // Stops the writing thread; bytes it has not written yet are lost.
    ~TWriteBehindStream() override;
    TWriteBehindStream(const TWriteBehindStream&) = delete;
    TWriteBehindStream& operator=(const TWriteBehindStream&) = delete;

    // Takes all of Buffer, or none once a write has failed (LastWriteError
    // then says why, as a file's does).
    int32_t Write(const void* Buffer, int32_t Count) override;
    // The position as the caller wrote it; a seek elsewhere, a read, a size
    // asked or set first wait until every byte taken is written.
    int64_t Seek(int64_t Offset, uint16_t Origin) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int64_t GetSize() override;
    void SetSize(int64_t NewSize) override;

    // Waits until every byte taken is on its way to the disk (written to the
    // file); raises EFileStreamError "Cannot write to file" when one was not.
    void Settle();
    // The system's error number of the write that failed, 0 while none did.
    int LastWriteError() const;
    const TFileStream& File() const { return FFile; }
    TFileStream& File() { return FFile; }
    // Whether a thread took over the writing (for the tests).
    bool WroteBehind() const { return FStarted; }

    // Files smaller than this are written at once: a thread and a pipe
    // would cost more than they save.
    static constexpr int64_t DefaultStart = 16 << 20;

private:
    void Start();
    // Lets the thread write what it holds, then ends it; never raises.
    void Drain() noexcept;
    void Abandon() noexcept;

    TFileStream& FFile;
    const int64_t FStartAt;
    int64_t FPosition = 0;  // where the caller's next byte goes
    int64_t FDirect = 0;    // bytes written straight to the file
    bool FStarted = false;
    std::unique_ptr<TBytePipe> FPipe;
    std::thread FThread;
    // Set by the writing thread when a write of the file fails.
    std::atomic<int> FError{0};
};

// Where an item's output starts writing behind: past DefaultStart where the
// process may use more than two processors, never on two or fewer. The
// hand-over costs processor time: on two cores, measured, a 1 GiB stored
// zip item took 0.93 times as long with the other core idle (1.5 times the
// CPU time), but 1.3 times as long with the machine busy, and the second
// of two cores is most often busy (with the other threads of a spread run,
// or with other work). DOZIDEVO_WRITE_BEHIND=1 starts it past DefaultStart
// whatever the processors, 0 never.
int64_t WriteBehindStart();

// The file a stream writes to, itself or below a write-behind stream;
// nullptr for other streams.
const TFileStream* WrittenFileOf(const TStream* Stream);
TFileStream* WrittenFileOf(TStream* Stream);
// The system's reason for the last write to Stream that failed, 0 when
// none did or the stream cannot tell.
int WriteErrorOf(const TStream* Stream);

}  // namespace dz
