// SPDX-License-Identifier: LGPL-2.1-or-later
// The archive layer's stream base: the platform stream with copy helpers and
// the defaults that non-seekable streams keep.
#pragma once

#include <string>

#include "platform/stream.h"

namespace dz {

class TDzStream : public TStream {
public:
    // Defaults: not seekable (-1), size changes ignored.
    void SetSize(int64_t NewSize) override;
    int32_t Seek32(int32_t Offset, uint16_t Origin) override;
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

    // Copies Source into this stream through a buffer of BufferSize bytes until
    // a chunk comes back shorter than the buffer; returns the bytes copied.
    virtual int64_t FillFromStream(TStream& Source, int32_t BufferSize);
    virtual int64_t FillFromFile(const std::string& FileName, int32_t BufferSize);
    virtual int64_t CopyToStream(TStream& Dest, int32_t BufferSize);
    virtual int64_t CopyToFile(const std::string& FileName, int32_t BufferSize);
};

}  // namespace dz
