// A cpio read in one pass from inside another archive: an rpm package's
// payload, decoded by the codec library on a thread of its own (or read as
// it is, when stored plain) and taken apart by libarchive in order, so that
// no intermediate .cpio ever reaches the disk. Every byte is written through
// the items' own outputs and the tree writer, as for every other archive.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/decompress_archive.h"
#include "libarchive/libarchive_reader.h"
#include "sevenzip/com_object.h"
#include "sevenzip/sevenzip_abi.h"

namespace dz {

class TStreamDecoder;

class TDzLibarchiveCpioStreamArchive : public TDzDecompressArchive {
public:
    // Made by name (the outer archive's first volume); reads what Feed hands it.
    TDzLibarchiveCpioStreamArchive(const std::string& FirstVolumeName, int64_t SizeLimit, bool NameIsMask);
    ~TDzLibarchiveCpioStreamArchive() override;

    const TDzArchiveClass& ArchiveClass() const override;
    TDzItemClass ListedItemClass() override;

    // The cpio's bytes: Source itself (Size bytes, for the progress), or what
    // Decoder decodes (started by ReadItemList, on its own thread).
    void Feed(sevenzip::ComPtr<sevenzip::ISequentialInStream> Source, int64_t Size);
    void Feed(std::unique_ptr<TStreamDecoder> Decoder);

    // Reads the first entry's header; raises when the stream holds no cpio.
    // The items are listed only as the extraction meets them.
    void ReadItemList() override;
    void ExtractEverything(const std::string& DestinationFolder, bool CreateSubFolders) override;
    // Reads the whole stream once, listing every item and writing none.
    // Raises what the stream's damage is (the items before it stay listed).
    void ListEverything();
    // Items come in the stream's order only: a choice of them cannot be read.
    void ExtractMarked(const std::string& DestinationFolder, bool CreateSubFolders) override;

protected:
    // Lists and writes every entry as the stream brings it (the items are
    // listed only here: Indices is empty).
    void DecodeItems(const std::vector<uint32_t>& Indices) override;

private:
    // The next block of the cpio's bytes, with the progress reported.
    size_t NextBlock(const void*& Block);
    // Lists the entry met as the next item.
    void ListEntry(const libarchive::TEntry& Entry);
    // Lists the entry met as the next item and writes it; false when cancelled.
    bool ExtractEntry(const libarchive::TEntry& Entry);
    // Lets go of the stream: the decoder stops and its thread is joined.
    void StopReading() noexcept;

    sevenzip::ComPtr<sevenzip::ISequentialInStream> FSource;
    int64_t FSourceSize = 0;
    int64_t FSourceRead = 0;
    int64_t FReported = -1;
    std::vector<uint8_t> FBlock;
    std::unique_ptr<TStreamDecoder> FDecoder;
    std::unique_ptr<libarchive::TLibarchiveReader> FReader;
    // The first entry, read by ReadItemList to tell a cpio.
    std::optional<libarchive::TEntry> FFirst;
    // The files written of each set of hard links, by the first name of the
    // set: a cpio keeps a set's data with its last name.
    std::unordered_map<std::string, std::vector<int32_t>> FLinkSets;
};

// The cpio payload of Outer, an rpm package, opened on its decoded stream.
// Outer must outlive the answer. nullptr for any other archive, and when the
// payload turns out to hold no cpio.
std::unique_ptr<TDzLibarchiveCpioStreamArchive> OpenCpioInside(TDzDecompressArchive& Outer);

}  // namespace dz
