// SPDX-License-Identifier: LGPL-2.1-or-later
// Presents one of our streams, or an item's output file opened on first use,
// to the library as a seekable, resizable output.
#pragma once

#include <exception>
#include <utility>

#include "archive/compression_archive.h"
#include "platform/file_stream.h"
#include "sevenzip/com_object.h"

namespace dz {

class TDzSevenzipOutStream : public sevenzip::TInterfacedObject, public sevenzip::IOutStream {
public:
    TDzSevenzipOutStream(TDzCompressionArchive* Archive, int32_t ItemIndex);
    TDzSevenzipOutStream(TStream* Stream, bool Owns, bool TrimOnRelease,
                         sevenzip::TLibraryErrorCarrier* Carrier = nullptr);
    ~TDzSevenzipOutStream() override;

    sevenzip::HRESULT QueryInterface(const sevenzip::GUID& Iid, void** Object) noexcept override;
    sevenzip::ULONG AddRef() noexcept override { return AddRefObject(); }
    sevenzip::ULONG Release() noexcept override { return ReleaseObject(); }

    sevenzip::HRESULT Write(const void* Data, uint32_t Size, uint32_t* ProcessedSize) noexcept override;
    sevenzip::HRESULT Seek(int64_t Offset, uint32_t SeekOrigin, uint64_t* NewPosition) noexcept override;
    sevenzip::HRESULT SetSize(uint64_t NewSize) noexcept override;

    // The item's file itself while nothing has gone into it, for a caller
    // that fills it by other means; null when the item takes no data or its
    // output is no file of its own.
    TFileStream* UntouchedFile();
    // The item failed while filled by other means: as a failed write here.
    void FailItem(std::exception_ptr Error) { AbsorbItemFailure(std::move(Error)); }

    TDzCompressionArchive* BoundArchive = nullptr;
    int32_t BoundItemIndex = -1;
    TStream* WrappedStream = nullptr;
    bool OwnsWrappedStream = false;
    bool TrimOnRelease = false;
    int64_t HighWaterMark = 0;

private:
    bool AcquireWrappedStream();
    // S_FALSE when the item has no output; a failure to make it turns the
    // stream into one that takes and drops the item's bytes.
    sevenzip::HRESULT PrepareWrappedStream();
    // Takes bytes of a dropped item, so that the library goes on to the next one.
    sevenzip::HRESULT DropBytes(uint32_t Size, uint32_t* ProcessedSize);
    // An item-bound adapter whose item failed alone goes on taking the
    // library's data and dropping it, so that the next items still come;
    // otherwise the error goes on up.
    void AbsorbItemFailure(std::exception_ptr Error);
    bool Dropping = false;
    int64_t DroppedPosition = 0;
    // Raises the system's reason when the wrapped stream is a file whose last
    // write failed; returns otherwise.
    void RaiseWriteFailure() const;
    sevenzip::TLibraryErrorCarrier* FCarrier = nullptr;
};

}  // namespace dz
