// SPDX-License-Identifier: LGPL-2.1-or-later
// The handler-backed archive's own road for the large stored items of a zip
// in one file: their bytes are copied into their files by the kernel and
// checked as read back, while the handler goes on with the other items.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/sevenzip_decompress_archive.h"
#include "archive/sevenzip_extract_callback.h"
#include "archive/sevenzip_out_stream.h"
#include "archive/sevenzip_stream_calls.h"
#include "archive/zip_stored_copy.h"
#include "sevenzip/sevenzip_property.h"

namespace dz {

using namespace sevenzip;

namespace {

// Takes the large stored items off the handler: an item given no output
// is one whose data the handler skips.
class TZipExtractCallback : public TDzSevenzipExtractCallback {
public:
    explicit TZipExtractCallback(TDzSevenzipDecompressArchive* AZip) : TDzSevenzipExtractCallback(AZip), Zip(*AZip) {}

    // The base class runs first, because the copy needs the output it creates for the item. Where
    // it fails, gives no output or is asked for a mode other than extraction, its answer goes back
    // unchanged.
    HRESULT GetStream(uint32_t Index, ISequentialOutStream** OutStream, int32_t AskExtractMode) noexcept override
    {
        const HRESULT Result = TDzSevenzipExtractCallback::GetStream(Index, OutStream, AskExtractMode);
        if (Result != S_OK || AskExtractMode != kExtract || OutStream == nullptr || *OutStream == nullptr)
            return Result;
        auto* Out = dynamic_cast<TDzSevenzipOutStream*>(*OutStream);
        if (Out == nullptr)
            return Result;
        using TCopy = TDzSevenzipDecompressArchive::TStoredItemCopy;
        TCopy Copy = TCopy::NotTaken;
        // GetStream is noexcept, so an exception leaving the copy would end the process; the copy
        // therefore runs inside the guard and any result but S_OK is returned.
        const HRESULT Copied = GuardLibraryCall(&Archive->LibraryErrors, [&] {
            Copy = Zip.CopyStoredItem(CurrentItemIndex, *Out, LastCompleted);
            return S_OK;
        });
        // With NotTaken the output stays in place and S_OK goes back, so the handler writes the
        // item itself.
        if (Copied != S_OK || Copy == TCopy::NotTaken)
            return Copied;
        (*OutStream)->Release();
        *OutStream = nullptr;
        // The handler gets no output for this item, so the copy's verdict is reported from here.
        // Failed reports none, since CopyStoredItem has already handed the error to the output
        // through FailItem.
        switch (Copy) {
        case TCopy::Cancelled:
            return E_ABORT;
        case TCopy::Failed:
            return S_OK;
        case TCopy::CrcFailed:
            return SetOperationResult(kCRCError);
        case TCopy::EndedEarly:
            return SetOperationResult(kUnexpectedEnd);
        default:
            return SetOperationResult(kOK);
        }
    }

private:
    TDzSevenzipDecompressArchive& Zip;
};

}  // namespace

ComPtr<TDzSevenzipExtractCallback> TDzSevenzipDecompressArchive::MakeExtractCallback()
{
    // A negative FStoredNames means there is no descriptor to copy from. Detach passes on the one
    // reference, which the temporary would otherwise release.
    if (FStoredNames >= 0)
        return ComPtr<TDzSevenzipExtractCallback>(MakeComObject<TZipExtractCallback>(this).Detach(), false);
    return MakeComObject<TDzSevenzipExtractCallback>(this);
}

// Each NotTaken is returned before the first byte is copied, so the handler can still write the
// item from its start.
TDzSevenzipDecompressArchive::TStoredItemCopy TDzSevenzipDecompressArchive::CopyStoredItem(
    int32_t Index, TDzSevenzipOutStream& Out, int64_t ProgressBase)
{
    TDzCompressionItem* Item = ItemAt(Index);
    if (FStoredNames < 0 || Item->IsEncrypted() || Item->IsDirectory() || Item->MethodName() != L"Store" ||
        !Item->IsPresent(ItemPropertyKind::Crc))
        return TStoredItemCopy::NotTaken;
    // An item exactly at the threshold is taken. Stored data is as long packed as unpacked, so
    // unequal sizes leave the item to the handler.
    const int64_t Size = Item->UncompressedSize();
    if (Size < StoredCopyThreshold || Item->CompressedSize() != Size)
        return TStoredItemCopy::NotTaken;
    // Stays -1 when the handler reports no offset.
    int64_t Offset = -1;
    ReadInt64Property(ArchiveHandler.Get(), static_cast<uint32_t>(Item->HandlerItemIndex), kpidOffset,
                      [&](int64_t Value) { Offset = Value; });
    struct stat Archive {};
    if (::fstat(FStoredNames, &Archive) != 0)
        return TStoredItemCopy::NotTaken;
    const int Source = FStoredNames;
    // pread takes its own position and leaves that of the shared descriptor alone. A failed read
    // counts as zero bytes.
    const auto ReadAt = [Source](int64_t At, uint8_t* Buffer, size_t Count) {
        const ssize_t Got = ::pread(Source, Buffer, Count, At);
        return Got < 0 ? size_t{0} : static_cast<size_t>(Got);
    };
    const auto Start = StoredDataStart(ReadAt, Archive.st_size, Offset, static_cast<uint64_t>(Size), Item->Crc());
    if (!Start)
        return TStoredItemCopy::NotTaken;
    TFileStream* File = Out.UntouchedFile();
    // Read back to be checked: the file must be open for reading too.
    if (File == nullptr || (::fcntl(File->Handle(), F_GETFL) & O_ACCMODE) != O_RDWR)
        return TStoredItemCopy::NotTaken;
    // Done counts within this item only, so the base is added: with a base of 5000 and 200 bytes
    // done, 5200 is reported.
    const TStoredCopy Copy = CopyStoredBytes(Source, *Start, Size, *File, [&](int64_t Done) {
        return ReportProgress(ProgressBase + Done, ProgressMaximum);
    });
    if (Copy.Error != 0) {
        Out.FailItem(std::make_exception_ptr(EFileStreamError("Cannot write to file", File->FileName(), Copy.Error)));
        return TStoredItemCopy::Failed;
    }
    if (Copy.Cancelled)
        return TStoredItemCopy::Cancelled;
    // Tested before the checksum: a short copy would usually fail that too and be reported as a
    // CRC error instead of an early end.
    if (Copy.Copied < Size)
        return TStoredItemCopy::EndedEarly;
    return Copy.Crc == Item->Crc() ? TStoredItemCopy::Whole : TStoredItemCopy::CrcFailed;
}

}  // namespace dz
