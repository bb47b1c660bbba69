// Presents one of our streams to the library as a seekable input with a size.
#pragma once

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
    sevenzip::TLibraryErrorCarrier* FCarrier = nullptr;
};

}  // namespace dz
