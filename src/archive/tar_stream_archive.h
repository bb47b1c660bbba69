// A tar read in one pass from inside another archive: the one item of a
// compressor (proj.tar.gz, proj.tgz, ...) or a package's data.tar.* member.
// The compressed stream is decoded on a thread of its own into a pipe that
// the tar handler reads in order, so that decoding and writing the files
// overlap and no intermediate .tar ever reaches the disk.
#pragma once

#include <memory>
#include <string>

#include "archive/sevenzip_decompress_archive.h"

namespace dz {

class TStreamDecoder;

class TDzSevenzipTarStreamArchive : public TDzSevenzipDecompressArchive {
public:
    DZ_ARCHIVE_CLASS(TDzSevenzipTarStreamArchive)
    static std::string FormatDescription() { return "Tar archive"; }
    static sevenzip::GUID HandlerClassId() { return sevenzip::HandlerId(0xEE); }

    // Made by name (the outer archive's first volume); reads what Feed hands it.
    TDzSevenzipTarStreamArchive(const std::string& FirstVolumeName, int64_t SizeLimit, bool NameIsMask);
    ~TDzSevenzipTarStreamArchive() override;

    // The tar's bytes: Source itself (Size bytes, for the progress), or what
    // Decoder decodes (started by ReadItemList, on its own thread).
    void Feed(sevenzip::ComPtr<sevenzip::ISequentialInStream> Source, int64_t Size);
    void Feed(std::unique_ptr<TStreamDecoder> Decoder);

    // Opens the tar handler on the stream; raises when it holds no tar. The
    // items are listed only as the extraction meets them.
    void ReadItemList() override;
    void ExtractEverything(const std::string& DestinationFolder, bool CreateSubFolders) override;
    // Items come in the stream's order only: a choice of them cannot be read.
    void ExtractMarked(const std::string& DestinationFolder, bool CreateSubFolders) override;

    // Reads the whole stream once, listing every item and writing none.
    // Raises what the stream's damage is (the items before it stay listed).
    void ListEverything();

    // Lists the item the handler has come to (and any it skipped over).
    void ListItemMet(uint32_t Index);

private:
    // Lets go of the stream: the decoder stops and its thread is joined.
    void StopReading() noexcept;

    sevenzip::ComPtr<sevenzip::ISequentialInStream> FSource;
    int64_t FSourceSize = 0;
    std::unique_ptr<TStreamDecoder> FDecoder;
};

// The tar inside Outer, opened on its decoded stream: Outer is a single-stream
// compressor (GZip, BZip2, Xz, Zstd, Z, Lzma) whose one item is a tar (its
// name, or the name it takes after the archive, ends in ".tar"), or a package
// (deb) with a data.tar member. Outer must outlive the answer. nullptr for
// any other archive, and when the stream turns out to hold no tar.
std::unique_ptr<TDzSevenzipTarStreamArchive> OpenTarInside(TDzDecompressArchive& Outer);

}  // namespace dz
