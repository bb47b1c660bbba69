// SPDX-License-Identifier: LGPL-2.1-or-later
// A stream over a POSIX file descriptor with 64-bit positions.
#pragma once

#include <string>

#include "platform/stream.h"

namespace dz {

class TFileStream : public TStream {
public:
    // Opens with the given open(2) flags (O_CLOEXEC is added) and creation mode;
    // raises EFileStreamError naming the file and the system's reason.
    TFileStream(const std::string& FileName, int Flags, unsigned Mode = 0666);
    // Takes over an open descriptor; FileName is what messages call it.
    TFileStream(int Handle, const std::string& FileName);
    ~TFileStream() override;

    int64_t GetSize() override;
    void SetSize(int64_t NewSize) override;
    // Short counts only at the end of the file or on a failure (reported as fewer bytes).
    int32_t Read(void* Buffer, int32_t Count) override;
    // Up to Count bytes from Offset, without moving the position; fewer only
    // at the end of the file or on a failure.
    size_t ReadAt(int64_t Offset, void* Buffer, size_t Count) const;
    int32_t Write(const void* Buffer, int32_t Count) override;
    // Up to Count bytes of the file open as Source, from Offset, written at
    // this file's position by the kernel where it can (no copy through this
    // process); fewer only where Source ends or cannot be read. -1 when
    // writing failed (LastWriteError says why).
    int64_t CopyFrom(int Source, int64_t Offset, int64_t Count);
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

    const std::string& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }
    // The system's error number of the last write that failed, 0 while none
    // did: callers that see a short count can say why.
    int LastWriteError() const { return FLastWriteError; }

private:
    std::string FFileName;
    int FHandle = -1;
    int FLastWriteError = 0;
};

}  // namespace dz
