// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/dz_stream.h"

#include <fcntl.h>

#include <memory>

#include "platform/dz_error.h"
#include "platform/file_stream.h"

namespace dz {

namespace {

// Copies Source into Dest chunk by chunk until a chunk comes back short.
// A chunk that Dest does not take whole would lose data silently, so it raises.
int64_t CopyThroughBuffer(TStream& Source, TStream& Dest, int32_t BufferSize)
{
    if (BufferSize <= 0)
        throw EDzStreamError("Invalid stream buffer size");
    const auto Buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(BufferSize));
    int64_t Total = 0;
    for (;;) {
        const int32_t Chunk = Source.Read(Buffer.get(), BufferSize);
        if (Chunk <= 0)
            break;
        Total += Chunk;
        if (Dest.Write(Buffer.get(), Chunk) != Chunk)
            throw EDzStreamError("Stream write error");
        if (Chunk < BufferSize)
            break;
    }
    return Total;
}

}  // namespace

void TDzStream::SetSize(int64_t /*NewSize*/) {}

int32_t TDzStream::Seek32(int32_t Offset, uint16_t Origin)
{
    return TStream::Seek32(Offset, Origin);
}

int64_t TDzStream::Seek(int64_t /*Offset*/, uint16_t /*Origin*/)
{
    return -1;
}

int64_t TDzStream::FillFromStream(TStream& Source, int32_t BufferSize)
{
    return CopyThroughBuffer(Source, *this, BufferSize);
}

int64_t TDzStream::FillFromFile(const std::string& FileName, int32_t BufferSize)
{
    TFileStream Source(FileName, O_RDONLY);
    return FillFromStream(Source, BufferSize);
}

int64_t TDzStream::CopyToStream(TStream& Dest, int32_t BufferSize)
{
    return CopyThroughBuffer(*this, Dest, BufferSize);
}

int64_t TDzStream::CopyToFile(const std::string& FileName, int32_t BufferSize)
{
    TFileStream Dest(FileName, O_RDWR | O_CREAT | O_TRUNC);
    return CopyToStream(Dest, BufferSize);
}

}  // namespace dz
