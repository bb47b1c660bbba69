// SPDX-License-Identifier: LGPL-2.1-or-later
// Presents one of our streams to the library as a seekable input with a size.
#pragma once

#include <memory>

#include "archive/compression_archive.h"
#include "sevenzip/com_object.h"

namespace dz {

class TDzSevenzipInStream : public sevenzip::TInterfacedObject,
                            public sevenzip::IStreamGetSize,
                            public sevenzip::IInStream {
public:
    // On an item of an archive (its stream is taken on first use).
    TDzSevenzipInStream(TDzCompressionArchive* Archive, int32_t ItemIndex);
    // On a stream; with Owns the adapter frees it. Errors raised inside a
    // method wait in Carrier (may be null) for the caller of the library.
    TDzSevenzipInStream(TStream* Stream, bool Owns, sevenzip::TLibraryErrorCarrier* Carrier = nullptr);
    ~TDzSevenzipInStream() override;

    sevenzip::HRESULT QueryInterface(const sevenzip::GUID& Iid, void** Object) noexcept override;
    sevenzip::ULONG AddRef() noexcept override { return AddRefObject(); }
    sevenzip::ULONG Release() noexcept override { return ReleaseObject(); }

    sevenzip::HRESULT GetSize(uint64_t* Size) noexcept override;
    sevenzip::HRESULT Read(void* Data, uint32_t Size, uint32_t* ProcessedSize) noexcept override;
    sevenzip::HRESULT Seek(int64_t Offset, uint32_t SeekOrigin, uint64_t* NewPosition) noexcept override;

    TDzCompressionArchive* BoundArchive = nullptr;
    int32_t BoundItemIndex = -1;
    TStream* WrappedStream = nullptr;
    bool OwnsWrappedStream = false;

private:
    bool AcquireWrappedStream();
    // Reads from the wrapped stream at FPosition, into Data, until Size
    // bytes or its end; moves FPosition.
    uint32_t ReadWrapped(char* Data, uint32_t Size);
    sevenzip::TLibraryErrorCarrier* FCarrier = nullptr;

    // The library reads an archive of small items a few bytes at a time
    // (a header, a name, the data): small reads are served from a block read
    // ahead, large ones go straight to the wrapped stream. A stream that
    // cannot tell its position is read as it comes.
    static constexpr uint32_t ReadAheadSize = 65536;
    // The block is allocated larger than it is filled: a block this size is
    // mapped apart from the heap, whose layout the decoders' own buffers
    // are sensitive to (measured: 8 % slower on a solid 7z with a 64 KiB block
    // taken from the heap).
    static constexpr size_t ReadAheadAllocation = 262144;
    std::unique_ptr<char[]> FReadAhead;
    int64_t FReadAheadStart = 0;
    uint32_t FReadAheadLength = 0;
    // The position the library sees; -1 before the first call, -2 for a
    // stream read as it comes.
    int64_t FPosition = -1;
};

}  // namespace dz
