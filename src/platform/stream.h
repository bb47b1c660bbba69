// SPDX-License-Identifier: LGPL-2.1-or-later
// The abstract seekable byte stream that file streams, the split-volume stream
// and the library adapters are built on. Origins: 0 beginning, 1 current, 2 end.
#pragma once

#include <cstdint>

namespace dz {

enum SeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Size, reading, writing and seeking; the 32-bit forms pass on to the 64-bit ones.
    virtual int64_t GetSize();
    virtual void SetSize32(int32_t NewSize) { SetSize(NewSize); }
    virtual void SetSize(int64_t NewSize) = 0;
    virtual int32_t Read(void* Buffer, int32_t Count) = 0;
    virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
    virtual int32_t Seek32(int32_t Offset, uint16_t Origin);
    virtual int64_t Seek(int64_t Offset, uint16_t Origin) = 0;

    int64_t GetPosition() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Value) { Seek(Value, soBeginning); }
};

}  // namespace dz
