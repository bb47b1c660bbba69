// SPDX-License-Identifier: LGPL-2.1-or-later
// The read-only archive that opens, lists and extracts through a format
// handler of the codec library, its item class, and the thread-count
// capability of the Zip, BZip2 and 7z classes.
#pragma once

#include <optional>
#include <vector>

#include "archive/archive_class_of.h"
#include "archive/decompress_archive.h"
#include "archive/decompress_item.h"
#include "archive/zip_records.h"
#include "sevenzip/com_object.h"

namespace dz {

class TDzSevenzipOpenCallback;
class TDzSevenzipExtractCallback;
class TDzSevenzipOutStream;

class TDzSevenzipDecompressArchive : public TDzDecompressArchive {
public:
    DZ_ARCHIVE_CLASS(TDzSevenzipDecompressArchive)
    using TDzDecompressArchive::TDzDecompressArchive;
    ~TDzSevenzipDecompressArchive() override;

    static sevenzip::GUID HandlerClassId() { return sevenzip::GUID{}; }

    TDzItemClass ListedItemClass() override;
    bool OffersNestedArchives() override;
    void ReadItemList() override;

    // Whether the format finds its last volume by asking for one more (a
    // missing volume then ends the set rather than failing it).
    virtual bool CountsVolumesByAsking() const { return false; }

    // A sibling of the same class opened on the same volume files; the
    // handler of a sibling is opened alone, its item count asked, no item
    // listed; the solid blocks are the handler's kpidBlock.
    std::unique_ptr<TDzDecompressArchive> NewSibling() const override;
    int64_t OpenWithoutListing() override;
    // Names and link targets stored in a legacy code page are taken from
    // Listed, which decoded them over the whole archive.
    void ListSomeItems(const std::vector<uint32_t>& Indices, TDzCompressionArchive& Listed) override;
    bool ReadSolidBlocks(std::vector<int64_t>& Blocks) override;
    // The handler's word, for the archive or for any of its items.
    bool HoldsSolidItems() override;

    sevenzip::IInArchive* AcquireArchiveHandler();
    sevenzip::IInArchiveGetStream* AcquireItemStreamSource();
    void EnsureHandlerOpened();

    sevenzip::ComPtr<sevenzip::IInArchive> ArchiveHandler;
    sevenzip::ComPtr<sevenzip::IInArchiveGetStream> ItemStreamSource;
    bool HandlerOpened = false;

    // Refuses a zip item whose stored name holds a NUL character (the
    // library lists only the part before it), then decides as every archive.
    bool PrepareItemExtraction(int32_t Index) override;

    // How a large stored item of a zip in one file went when copied apart
    // from the handler.
    enum class TStoredItemCopy : uint8_t { NotTaken, Whole, CrcFailed, EndedEarly, Failed, Cancelled };
    // Copies the item into Out's file when it is stored, large, unencrypted
    // and its local header agrees (NotTaken otherwise: the handler decodes
    // it), with progress counted on from ProgressBase. A failure to write
    // is handled as the handler's output would (Failed).
    TStoredItemCopy CopyStoredItem(int32_t Index, TDzSevenzipOutStream& Out, int64_t ProgressBase);

protected:
    void DecodeItems(const std::vector<uint32_t>& Indices) override;
    // Every handler but those of the Unix formats (tar, cpio, ar).
    bool ReaderSplitsAtBackslash() const override;
    // What the handler says of the archive as a whole, into ArchiveDamage;
    // with ItemsHeld (every item decoded so far passed its checks) without
    // the warnings the zip's own records explain.
    void ReadArchiveDamage(bool ItemsHeld = true);

private:
    // Whether bytes other than zeros the format allows follow the end the
    // handler found in a cpio, tar or ar archive: damage the handler does not
    // flag itself (a broken header it takes for the end).
    bool HasDataAfterEnd(TStream& Input);
    // After an open the handler refused: whether it took the file for its
    // format and found it cut short (its error flags say so, or the size it
    // read reaches past the end of Input).
    bool EndsTooSoon(TStream& Input);
    // A number the handler gives about the archive; none when it gives none.
    std::optional<int64_t> ArchiveNumber(sevenzip::PROPID Id);
    // The whole name stored in a zip item's local header, when it holds a
    // NUL character; empty otherwise.
    std::string NameCutAtNul(TDzCompressionItem& Item);
    // An LHA archive's names declared in UTF-16 take the place of those the
    // handler read in the maker's code page.
    void TakeDeclaredLhaNames();
    bool IsLha() const;
    // A zip in one file, read from its file.
    bool IsZipFile() const;
    // Whether the handler's open of a zip in one file went wrong (refused,
    // asked for a further volume, or flagged the archive) in a way its
    // records may explain.
    bool ZipOpenLooksDamaged(sevenzip::HRESULT Result, const TDzSevenzipOpenCallback& Callback);
    // The zip file's records, read on the first call (only where the handler
    // found something wrong: a sound zip is never read twice).
    const TZipRecords& ReadZipRecordsOnce();
    // Of the handler's warning flags (with no error flag beside them), those
    // the zip's records explain as harmless: a headers warning for an extra
    // field whose last record runs past it.
    uint32_t ExplainedWarnings(uint32_t Errors, uint32_t Warnings);
    // A deflate item of a zip in one file that failed its data or CRC check
    // decoded once more to the end of its stream, for a size stored without
    // zip64 as the true size less a multiple of 4 GiB: checked whole first
    // (its CRC32 over every byte, its size modulo 2^32), then written in
    // place of the failure. False when it is no such item; the failure
    // stays then.
    bool DecodeAsLongerItem(int32_t Index);
    // The answers to the handler's extraction: for a zip in one file, those
    // that copy its large stored items themselves.
    sevenzip::ComPtr<TDzSevenzipExtractCallback> MakeExtractCallback();
    std::optional<TZipRecords> FZipRecords;
    // Damage seen at open, told again after every extraction.
    std::string OpenDamage;
    // The zip file, open while extracting, to read the names the library
    // cuts short; -1 for other archives (and zips in volumes).
    int FStoredNames = -1;
};

// Capability of some format classes: the thread count handed to the handler.
class IArchiveThreadCount : public sevenzip::IUnknown {
public:
    virtual uint32_t GetThreadCount() = 0;
    virtual void SetThreadCount(uint32_t Value) = 0;

protected:
    ~IArchiveThreadCount() = default;
};
constexpr sevenzip::GUID IID_IArchiveThreadCount{0x9CFAB801, 0xE68E, 0x4A51,
                                                 {0xAC, 0x49, 0x27, 0x7B, 0x29, 0x7F, 0x11, 0x41}};

// Base of the format classes that offer IArchiveThreadCount.
class TDzSevenzipThreadedDecompressArchive : public TDzSevenzipDecompressArchive, public IArchiveThreadCount {
public:
    using TDzSevenzipDecompressArchive::TDzSevenzipDecompressArchive;

    sevenzip::HRESULT QueryInterface(const sevenzip::GUID& Iid, void** Object) override;
    sevenzip::ULONG AddRef() override { return static_cast<sevenzip::ULONG>(-1); }
    sevenzip::ULONG Release() override { return static_cast<sevenzip::ULONG>(-1); }
    void ApplyFormatDefaults() override;
    uint32_t GetThreadCount() override { return ThreadCount; }
    void SetThreadCount(uint32_t Value) override;

    uint32_t ThreadCount = 1;
};

// Passes the archive's settings for its handler (only "MT" when the thread
// count is above 1) through ISetProperties.
void ApplyHandlerSettings(TDzCompressionArchive* ArchiveObject, sevenzip::IInArchive* Handler);

class TDzSevenzipDecompressItem : public TDzDecompressItem {
public:
    using TDzDecompressItem::TDzDecompressItem;
    TDzStream* InnerArchiveStream() override;
};

}  // namespace dz
