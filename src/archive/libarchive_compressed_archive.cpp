// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/libarchive_compressed_archive.h"

#include <sys/stat.h>

#include <exception>

#include "archive/archive_damage.h"
#include "archive/decompress_item.h"
#include "archive/libarchive_item.h"
#include "archive/name_helpers.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/text_conversion.h"

namespace dz {

namespace {

// Lists and decodes a file that is one compressed stream, shown as an archive with a single item
// at index 0. Listing opens a decoder just to test the format, then names the item after the
// volume's file. Extraction opens a fresh decoder and passes its blocks to the item's output at a
// running offset. Both read the first volume, so listing must come first to supply volume and
// item.
constexpr uint32_t CutShortFlag = 0x0020;
constexpr uint32_t DataErrorFlag = 0x0200;

std::unique_ptr<TDzCompressionItem> NewCompressedItem(TDzCompressionArchive* Archive)
{
    return std::make_unique<TDzDecompressItem>(Archive);
}


}  // namespace

TDzItemClass TDzLibarchiveCompressedArchive::ListedItemClass()
{
    return &NewCompressedItem;
}

std::unique_ptr<libarchive::TLibarchiveDecoder> TDzLibarchiveCompressedArchive::OpenDecoder() const
{
    return std::make_unique<libarchive::TLibarchiveDecoder>(VolumeAt(0)->FileName);
}

// Answers 0 when the file cannot be examined, so progress then has no total but decoding still
// goes ahead.
int64_t TDzLibarchiveCompressedArchive::CompressedSize() const
{
    struct stat St {};
    return ::stat(VolumeAt(0)->FileName.c_str(), &St) == 0 ? St.st_size : 0;
}

void TDzLibarchiveCompressedArchive::ReadItemList()
{
    RejectWhileDecompressing();
    ClearItems();
    // A repeated listing keeps the volume it already has.
    if (Volumes.empty()) {
        const std::string Named = VolumeName(0);
        if (Named.empty())
            throw EDzCompressionError("No volume to read");
        AppendVolume(Named, VolumeSizeLimit);
    }
    try {
        // The decoder is dropped at once; only whether it opens matters here.
        OpenDecoder();
    } catch (const libarchive::ENotCompressed& Error) {
        throw EDzUnknownFormat(Error.what());
    } catch (const libarchive::ELibarchiveError& Error) {
        // A compressor that decodes its first block at once (lz4) meets the
        // damage here already.
        throw EDzCompressionError(
            ArchiveDamageText(libarchive::SaysCutShort(Error.what()) ? CutShortFlag : DataErrorFlag));
    }
    auto Item = ListedItemClass()(this);
    Item->HandlerItemIndex = 0;
    Item->SetPathInArchive(WideFromUtf8(DecodedFileName(VolumeAt(0)->FileName)));
    Item->ChangedProperties = 0;
    Items.push_back(std::move(Item));
}

void TDzLibarchiveCompressedArchive::DecodeItems(const std::vector<uint32_t>& Indices)
{
    // With a single item, any index asked for means item 0.
    if (Indices.empty())
        return;
    // Progress counts compressed bytes: 250 read of a 1000-byte file is a quarter, however much
    // came out.
    const int64_t Total = CompressedSize();
    if (!ReportProgress(0, Total))
        return;
    TDzCompressionItem* Item = Items.front().get();
    if (!PrepareOrSkipItem(*Item, 0))
        return;
    std::unique_ptr<libarchive::TLibarchiveDecoder> Decoder;
    try {
        Decoder = OpenDecoder();
        int64_t Offset = 0;
        const void* Block = nullptr;
        // A block of size 0 ends the data. Blocks of 65536 and 100 bytes go to offsets 0 and
        // 65536.
        while (const size_t Size = Decoder->Read(Block)) {
            // Caught apart from the decoder's errors, so a failed write is not reported as archive
            // damage.
            try {
                WriteItemDataAt(*Item, Block, Size, Offset);
            } catch (...) {
                HandleItemFailure(0, std::current_exception());
                return;
            }
            Offset += static_cast<int64_t>(Size);
            if (!ReportProgress(Decoder->CompressedRead(), Total))
                return;
        }
        // An empty file is still written.
        if (Offset == 0)
            WriteItemDataAt(*Item, "", 0, 0);
    } catch (const libarchive::ELibarchiveError& Error) {
        // Without a decoder, opening itself failed and only the message can tell.
        const bool Cut = Decoder ? Decoder->CutShort(Error.what()) : libarchive::SaysCutShort(Error.what());
        RecordItemOutcome(0, Cut ? TOperationOutcome::UnexpectedEnd : TOperationOutcome::DataError);
        ArchiveDamage = ArchiveDamageText(Cut ? CutShortFlag : DataErrorFlag);
        return;
    }
    // Cancelling and failures have returned before this point.
    RecordItemOutcome(0, TOperationOutcome::Succeeded);
}

}  // namespace dz
