// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/sevenzip_in_stream.h"

#include <algorithm>
#include <cstring>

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
    auto* In = static_cast<IInStream*>(this);
    return AnswerQueryInterface(
        *this, static_cast<IStreamGetSize*>(this), Iid, Object,
        {{IID_IStreamGetSize, static_cast<IStreamGetSize*>(this)}, {IID_IInStream, In}, {IID_ISequentialInStream, In}});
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

uint32_t TDzSevenzipInStream::ReadWrapped(char* Data, uint32_t Size)
{
    // Someone else may have moved the wrapped stream (a check for data after
    // the end puts it back, but at its own idea of the place).
    if (WrappedStream->GetPosition() != FPosition)
        WrappedStream->SetPosition(FPosition);
    uint32_t Done = 0;
    while (Done < Size) {
        const int32_t Got = WrappedStream->Read(Data + Done, StreamCallCount(Size - Done));
        if (Got <= 0)
            break;
        Done += static_cast<uint32_t>(Got);
    }
    FPosition += Done;
    return Done;
}

HRESULT TDzSevenzipInStream::Read(void* Data, uint32_t Size, uint32_t* ProcessedSize) noexcept
{
    // Nothing read unless said otherwise, also when the call fails.
    if (ProcessedSize != nullptr)
        *ProcessedSize = 0;
    return GuardLibraryCall(FCarrier, [&] {
        if (!AcquireWrappedStream())
            return S_FALSE;
        if (FPosition == -1) {
            const int64_t Known = WrappedStream->GetPosition();
            FPosition = Known >= 0 ? Known : -2;
        }
        if (FPosition == -2) {
            // A short count, or none, is the end of the data, not an error.
            const int32_t Done = WrappedStream->Read(Data, StreamCallCount(Size));
            if (ProcessedSize != nullptr)
                *ProcessedSize = static_cast<uint32_t>(Done < 0 ? 0 : Done);
            return S_OK;
        }
        auto* Out = static_cast<char*>(Data);
        uint32_t Done = 0;
        while (Done < Size) {
            const int64_t Offset = FPosition - FReadAheadStart;
            if (FReadAhead && Offset >= 0 && Offset < FReadAheadLength) {
                const uint32_t Part = std::min(Size - Done, FReadAheadLength - static_cast<uint32_t>(Offset));
                std::memcpy(Out + Done, FReadAhead.get() + Offset, Part);
                Done += Part;
                FPosition += Part;
                continue;
            }
            if (Size - Done >= ReadAheadSize) {
                Done += ReadWrapped(Out + Done, Size - Done);
                break;
            }
            if (!FReadAhead)
                FReadAhead = std::make_unique_for_overwrite<char[]>(ReadAheadAllocation);
            FReadAheadStart = FPosition;
            FReadAheadLength = ReadWrapped(FReadAhead.get(), ReadAheadSize);
            FPosition = FReadAheadStart;
            if (FReadAheadLength == 0)
                break;
        }
        if (ProcessedSize != nullptr)
            *ProcessedSize = Done;
        return S_OK;
    });
}

HRESULT TDzSevenzipInStream::Seek(int64_t Offset, uint32_t SeekOrigin, uint64_t* NewPosition) noexcept
{
    return GuardLibraryCall(FCarrier, [&] {
        if (!AcquireWrappedStream())
            return S_FALSE;
        if (FPosition < 0)
            return SeekForLibrary(*WrappedStream, Offset, SeekOrigin, NewPosition);
        // The wrapped stream may stand past what was read ahead: a move from
        // here starts at the place the library sees, and one that stays
        // within the block read ahead (the next item's header, most often)
        // moves nothing else.
        if (SeekOrigin == soCurrent) {
            Offset += FPosition;
            SeekOrigin = soBeginning;
        }
        if (SeekOrigin == soBeginning &&
            (Offset == FPosition || (FReadAhead && Offset >= FReadAheadStart &&
                                     Offset <= FReadAheadStart + FReadAheadLength))) {
            FPosition = Offset;
            if (NewPosition != nullptr)
                *NewPosition = static_cast<uint64_t>(Offset);
            return S_OK;
        }
        uint64_t Reached = 0;
        const HRESULT Result = SeekForLibrary(*WrappedStream, Offset, SeekOrigin, &Reached);
        if (Result == S_OK) {
            FPosition = static_cast<int64_t>(Reached);
            if (NewPosition != nullptr)
                *NewPosition = Reached;
        }
        return Result;
    });
}

}  // namespace dz
