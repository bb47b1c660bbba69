// SPDX-License-Identifier: LGPL-2.1-or-later
// A tar or cpio read in one pass from inside another archive: the one item of
// a compressor (proj.tar.gz, initrd.cpio.xz, ...), a package's data.tar.*
// member or an rpm's payload, or a plain tar holding members the codec
// library mishandles (sparse members among them). The compressed stream is
// decoded by the codec library on a thread of its own, or by libarchive's
// filter for the compressors the library lacks (or read as it is, when
// plain), and taken apart by libarchive in order, so that decoding and writing overlap and no
// intermediate .tar or .cpio ever reaches the disk. Every byte is written
// through the items' own outputs and the tree writer, as for every other
// archive.
#pragma once

#include <functional>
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

class TDzLibarchiveStreamArchive : public TDzDecompressArchive {
public:
    // Made by name (the outer archive's first volume); reads what Feed hands it.
    TDzLibarchiveStreamArchive(const std::string& FirstVolumeName, int64_t SizeLimit, bool NameIsMask);
    ~TDzLibarchiveStreamArchive() override;

    // Tar or Cpio, as the stream's first bytes tell (Tar until then).
    const TDzArchiveClass& ArchiveClass() const override;
    TDzItemClass ListedItemClass() override;

    // The archive's bytes: Source itself (Size bytes, for the progress), or
    // what Decoder decodes (started by ReadItemList, on its own thread).
    void Feed(sevenzip::ComPtr<sevenzip::ISequentialInStream> Source, int64_t Size);
    void Feed(std::unique_ptr<TStreamDecoder> Decoder);
    // Or what libarchive's filter decodes from a file of Size bytes.
    void Feed(std::unique_ptr<libarchive::TLibarchiveDecoder> Filter, int64_t Size);

    // Tells the format by the stream's first bytes (a tar header whose
    // checksum holds, or a cpio magic) and reads the first entry's header;
    // raises when the stream holds neither. The items are listed only as the
    // extraction meets them.
    void ReadItemList() override;
    void ExtractEverything(const std::string& DestinationFolder, bool CreateSubFolders) override;
    // Reads the whole stream once, listing every item and writing none.
    // Raises what the stream's damage is (the items before it stay listed).
    void ListEverything() override;
    // Items come in the stream's order only: a choice of them cannot be read.
    void ExtractMarked(const std::string& DestinationFolder, bool CreateSubFolders) override;

    // The damage told when the stream itself is whole: bytes after the end
    // of a plain archive, which the library found at its opening.
    std::string DamageAfterEnd;

protected:
    // Lists and writes every entry as the stream brings it (the items are
    // listed only here: Indices is empty).
    void DecodeItems(const std::vector<uint32_t>& Indices) override;

private:
    // The next block of the archive's bytes, with the progress reported.
    size_t NextBlock(const void*& Block);
    // Reads the stream's first bytes ahead (handed out again by NextBlock).
    void ReadAhead();
    // Hands every entry, from the first, to Visit until it answers false or
    // the stream ends; answers libarchive's error when the read failed (empty
    // otherwise). A cancel ends it quietly.
    std::string ReadEntries(const std::function<bool(const libarchive::TEntry&)>& Visit);
    // Lists the entry met as the next item.
    void ListEntry(const libarchive::TEntry& Entry);
    // Lists the entry met as the next item and writes it; false when cancelled.
    bool ExtractEntry(const libarchive::TEntry& Entry);
    // A cpio keeps the data of a set of hard links with its last name: the
    // names before it are linked to it once it is written.
    void LinkCpioSet(int32_t Index);
    // Names every file written from the stream so far: its compressed data
    // failed its check after they were written.
    void NameUnverifiedItems();
    // Lets go of the stream: the decoder stops and its thread is joined.
    void StopReading() noexcept;
    // The one pass over the stream, refused once it has been read; the
    // reading stops when the pass ends, however it ends.
    struct TPass {
        TDzLibarchiveStreamArchive* Self;
        ~TPass() { Self->StopReading(); }
    };
    TPass BeginPass();
    // Reads what is left of the filter's stream, so that its own check runs;
    // answers the damage met (empty when whole), and whether it was a cut.
    std::string DrainFilter(bool& CutShort);

    sevenzip::ComPtr<sevenzip::ISequentialInStream> FSource;
    int64_t FSourceSize = 0;
    int64_t FSourceRead = 0;
    int64_t FReported = -1;
    std::vector<uint8_t> FBlock;
    // The first bytes, read ahead to tell the format; handed out first.
    std::vector<uint8_t> FAhead;
    bool FAheadPending = false;
    libarchive::TReadFormat FFormat = libarchive::TReadFormat::Tar;
    std::unique_ptr<TStreamDecoder> FDecoder;
    std::unique_ptr<libarchive::TLibarchiveDecoder> FFilter;
    // libarchive's text for the filter's failure; empty while it decodes well.
    std::string FFilterError;
    std::unique_ptr<libarchive::TLibarchiveReader> FReader;
    // The first entry, read by ReadItemList to tell the archive.
    std::optional<libarchive::TEntry> FFirst;
    // The files written of each set of hard links, by the first name of the
    // set: a cpio keeps a set's data with its last name.
    std::unordered_map<std::string, std::vector<int32_t>> FLinkSets;
    // The items written whole from the stream, in order: a failing check of
    // the compressed stream puts each of them in doubt.
    std::vector<int32_t> FWritten;
    // The entry whose data the archive reader could not read to its end; -1
    // for none.
    int32_t FBrokenEntry = -1;
};

// Whether Block (Size bytes) starts with a tar header whose checksum holds
// (or the all-zero block that ends an empty tar).
bool IsTarHeader(const uint8_t* Block, size_t Size);
// Whether Block starts with the magic of a cpio variant.
bool IsCpioStart(const uint8_t* Block, size_t Size);

// The tar or cpio inside Outer, opened on its decoded stream, whatever the
// names say: Outer is a single-stream compressor (GZip, BZip2, Xz, Zstd, Z,
// Lzma; or lzip, lz4 and lzma "alone" through libarchive's filters) of one
// item, a deb package (its data.tar member), or an rpm package
// (its payload). Outer must outlive the answer. nullptr for any other
// archive, and when the stream holds neither a tar nor a cpio.
std::unique_ptr<TDzLibarchiveStreamArchive> OpenArchiveInStream(TDzDecompressArchive& Outer);

// Outer, a plain cpio or a plain tar holding members the codec library
// mishandles (sparse members, Solaris ACL entries, GNU volume labels, pax
// records it cannot read, hard links that carry data), opened again to be
// read in one pass, so that its members come out as libarchive gives them;
// nullptr for any other archive (of one file).
std::unique_ptr<TDzLibarchiveStreamArchive> ReopenInOnePass(TDzDecompressArchive& Outer);

}  // namespace dz
