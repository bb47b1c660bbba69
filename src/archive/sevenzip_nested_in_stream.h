// SPDX-License-Identifier: LGPL-2.1-or-later
// Presents a library input stream as one of our read-only streams.
#pragma once

#include "archive/dz_stream.h"
#include "sevenzip/com_object.h"

namespace dz {

class TDzSevenzipNestedInStream : public TDzStream {
public:
    explicit TDzSevenzipNestedInStream(sevenzip::IInStream* Stream);  // takes a reference

    int32_t Read(void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, uint16_t Origin) override;
    // Raise "write is not an supported operation.".
    int32_t Write(const void* Buffer, int32_t Count) override;
    void SetSize(int64_t NewSize) override;
    void SetSize32(int32_t NewSize) override;
    int64_t GetSize() override { return TStream::GetSize(); }

private:
    sevenzip::ComPtr<sevenzip::IInStream> FStream;
};

}  // namespace dz
