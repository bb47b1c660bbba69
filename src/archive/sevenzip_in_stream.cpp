#include "archive/sevenzip_in_stream.h"

#include "archive/compression_item.h"
#include "archive/sevenzip_stream_calls.h"

namespace dz {

using namespace sevenzip;

TDzSevenzipInStream::TDzSevenzipInStream(TDzCompressionArchive* Archive, int32_t ItemIndex)
    : BoundArchive(Archive), BoundItemIndex(ItemIndex), FCarrier(&Archive->LibraryErrors)
{
}

TDzSevenzipInStream::TDzSevenzipInStream(TStream* Stream, bool Owns, TLibraryErrorCarrier* Carrier)
    : WrappedStream(Stream), OwnsWrappedStream(Owns), FCarrier(Carrier)
{
}

TDzSevenzipInStream::~TDzSevenzipInStream()
{
    // Runs inside the library's last Release: nothing may escape.
    ReleaseWrappedStream(FCarrier, BoundArchive, BoundItemIndex, WrappedStream, OwnsWrappedStream);
}

HRESULT TDzSevenzipInStream::QueryInterface(const GUID& Iid, void** Object) noexcept
{
    if (Object == nullptr)
        return E_INVALIDARG;
    if (Iid == IID_IUnknown || Iid == IID_IStreamGetSize)
        *Object = static_cast<IStreamGetSize*>(this);
    else if (Iid == IID_IInStream || Iid == IID_ISequentialInStream)
        *Object = static_cast<IInStream*>(this);
    else {
        *Object = nullptr;
        return E_NOINTERFACE;
    }
    AddRefObject();
    return S_OK;
}

bool TDzSevenzipInStream::AcquireWrappedStream()
{
    if (BoundArchive != nullptr && WrappedStream == nullptr)
        WrappedStream = BoundArchive->ItemAt(BoundItemIndex)->AcquireItemStream();
    return WrappedStream != nullptr;
}

HRESULT TDzSevenzipInStream::GetSize(uint64_t* Size) noexcept
{
    return GuardLibraryCall(FCarrier, [&] {
        if (!AcquireWrappedStream())
            return S_FALSE;
        const int64_t Result = WrappedStream->GetSize();
        if (Size != nullptr)
            *Size = static_cast<uint64_t>(Result);
        return S_OK;
    });
}

HRESULT TDzSevenzipInStream::Read(void* Data, uint32_t Size, uint32_t* ProcessedSize) noexcept
{
    return GuardLibraryCall(FCarrier, [&] {
        if (!AcquireWrappedStream())
            return S_FALSE;
        // A short count, or none, is the end of the data, not an error.
        const int32_t Done = WrappedStream->Read(Data, StreamCallCount(Size));
        if (ProcessedSize != nullptr)
            *ProcessedSize = static_cast<uint32_t>(Done < 0 ? 0 : Done);
        return S_OK;
    });
}

HRESULT TDzSevenzipInStream::Seek(int64_t Offset, uint32_t SeekOrigin, uint64_t* NewPosition) noexcept
{
    return GuardLibraryCall(FCarrier, [&] {
        if (!AcquireWrappedStream())
            return S_FALSE;
        return SeekForLibrary(*WrappedStream, Offset, SeekOrigin, NewPosition);
    });
}

}  // namespace dz
