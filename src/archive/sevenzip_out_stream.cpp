// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/sevenzip_out_stream.h"

#include <cstring>

#include "archive/compression_item.h"
#include "archive/decompress_archive.h"
#include "archive/sevenzip_stream_calls.h"
#include "archive/write_behind_stream.h"
#include "platform/dz_error.h"
#include "platform/file_stream.h"

namespace dz {

using namespace sevenzip;

TDzSevenzipOutStream::TDzSevenzipOutStream(TDzCompressionArchive* Archive, int32_t ItemIndex)
    : BoundArchive(Archive), BoundItemIndex(ItemIndex), FCarrier(&Archive->LibraryErrors)
{
}

TDzSevenzipOutStream::TDzSevenzipOutStream(TStream* Stream, bool Owns, bool Trim, TLibraryErrorCarrier* Carrier)
    : WrappedStream(Stream), OwnsWrappedStream(Owns), TrimOnRelease(Trim), FCarrier(Carrier)
{
}

TDzSevenzipOutStream::~TDzSevenzipOutStream()
{
    // Runs inside the library's last Release: nothing may escape, and a trim
    // that fails must not keep the stream from being let go.
    GuardLibraryCall(FCarrier, [&] {
        if (TrimOnRelease && WrappedStream != nullptr)
            WrappedStream->SetSize(HighWaterMark);
        return S_OK;
    });
    ReleaseWrappedStream(FCarrier, BoundArchive, BoundItemIndex, WrappedStream, OwnsWrappedStream);
}

HRESULT TDzSevenzipOutStream::QueryInterface(const GUID& Iid, void** Object) noexcept
{
    auto* Out = static_cast<IOutStream*>(this);
    return AnswerQueryInterface(*this, Out, Iid, Object, {{IID_IOutStream, Out}, {IID_ISequentialOutStream, Out}});
}

bool TDzSevenzipOutStream::AcquireWrappedStream()
{
    // For an extraction this creates the item's output file on first use.
    if (BoundArchive != nullptr && WrappedStream == nullptr)
        WrappedStream = BoundArchive->ItemAt(BoundItemIndex)->AcquireItemStream();
    return WrappedStream != nullptr;
}

void TDzSevenzipOutStream::AbsorbItemFailure(std::exception_ptr Error)
{
    auto* Owner = dynamic_cast<TDzDecompressArchive*>(BoundArchive);
    if (Owner == nullptr)
        std::rethrow_exception(Error);
    Owner->HandleItemFailure(BoundItemIndex, Error);  // raises unless the extraction goes on
    WrappedStream = nullptr;
    Dropping = true;
}

HRESULT TDzSevenzipOutStream::PrepareWrappedStream()
{
    if (Dropping)
        return S_OK;
    try {
        if (!AcquireWrappedStream())
            return S_FALSE;
    } catch (...) {
        AbsorbItemFailure(std::current_exception());
    }
    return S_OK;
}

HRESULT TDzSevenzipOutStream::DropBytes(uint32_t Size, uint32_t* ProcessedSize)
{
    DroppedPosition += Size;
    if (ProcessedSize != nullptr)
        *ProcessedSize = Size;
    return S_OK;
}

HRESULT TDzSevenzipOutStream::Write(const void* Data, uint32_t Size, uint32_t* ProcessedSize) noexcept
{
    // The library reads the count whatever the result: a failed call must
    // not leave its own request there, which would count the bytes as
    // written and finish the item's file as whole.
    if (ProcessedSize != nullptr)
        *ProcessedSize = 0;
    return GuardLibraryCall(FCarrier, [&] {
        if (PrepareWrappedStream() == S_FALSE)
            return S_FALSE;
        if (Dropping)
            return DropBytes(Size, ProcessedSize);
        int32_t Done = WrappedStream->Write(Data, StreamCallCount(Size));
        if (Done < 0)
            Done = 0;
        if (Done == 0 && Size > 0) {
            try {
                RaiseWriteFailure();
            } catch (...) {
                AbsorbItemFailure(std::current_exception());
                return DropBytes(Size, ProcessedSize);
            }
        }
        if (TrimOnRelease) {
            const int64_t Reached = WrappedStream->Seek(0, soCurrent);
            if (Reached > HighWaterMark)
                HighWaterMark = Reached;
        }
        if (ProcessedSize != nullptr) {
            *ProcessedSize = static_cast<uint32_t>(Done);
            return S_OK;
        }
        // Without a count to report, a short write would drop data unseen.
        return static_cast<uint32_t>(Done) == Size ? S_OK : E_FAIL;
    });
}

TFileStream* TDzSevenzipOutStream::UntouchedFile()
{
    if (PrepareWrappedStream() == S_FALSE || Dropping || BoundArchive == nullptr)
        return nullptr;
    TFileStream* File = WrittenFileOf(WrappedStream);
    return File != nullptr && WrappedStream->Seek(0, soCurrent) == 0 && File->Seek(0, soCurrent) == 0 ? File : nullptr;
}

void TDzSevenzipOutStream::RaiseWriteFailure() const
{
    // The library would only see "no bytes taken" and fail with a code of its
    // own; a full disk or a file-size limit must reach the user by its name.
    const TFileStream* File = WrittenFileOf(WrappedStream);
    const int Why = WriteErrorOf(WrappedStream);
    if (File != nullptr && Why != 0)
        throw EFileStreamError("Cannot write to file", File->FileName(), Why);
}

HRESULT TDzSevenzipOutStream::Seek(int64_t Offset, uint32_t SeekOrigin, uint64_t* NewPosition) noexcept
{
    return GuardLibraryCall(FCarrier, [&] {
        if (PrepareWrappedStream() == S_FALSE)
            return S_FALSE;
        if (Dropping) {
            if (SeekOrigin == soBeginning)
                DroppedPosition = Offset;
            else
                DroppedPosition += Offset;
            if (NewPosition != nullptr)
                *NewPosition = static_cast<uint64_t>(DroppedPosition < 0 ? 0 : DroppedPosition);
            return S_OK;
        }
        return SeekForLibrary(*WrappedStream, Offset, SeekOrigin, NewPosition);
    });
}

HRESULT TDzSevenzipOutStream::SetSize(uint64_t NewSize) noexcept
{
    return GuardLibraryCall(FCarrier, [&] {
        if (!Dropping) {
            try {
                if (!AcquireWrappedStream())
                    return S_FALSE;
                WrappedStream->SetSize(static_cast<int64_t>(NewSize));
            } catch (...) {
                AbsorbItemFailure(std::current_exception());
            }
        }
        if (Dropping)
            return S_OK;
        const auto Size = static_cast<int64_t>(NewSize);
        if (TrimOnRelease && Size > HighWaterMark)
            HighWaterMark = Size;
        return S_OK;
    });
}

}  // namespace dz
