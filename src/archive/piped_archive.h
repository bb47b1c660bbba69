// SPDX-License-Identifier: LGPL-2.1-or-later
// An archive read from a pipe in one pass, told by its first bytes: a
// compressed stream (gzip, bzip2, xz, zstd, lzip, lz4, lzma), a plain tar or
// a plain cpio. Nothing of it is kept on disk: it holds one item, the decoded
// stream, and the tar or cpio inside is read in one pass from the same bytes
// as they come.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/decompress_archive.h"
#include "libarchive/libarchive_reader.h"

namespace dz {

class TDzLibarchiveStreamArchive;
class TStreamDecoder;

// What the first bytes of a stream clearly say it is, among the formats read
// in one pass; Unknown for anything else (and for a start too short to tell).
enum class TPipedFormat { Unknown, GZip, BZip2, Xz, Zstd, Lzip, Lz4, Lzma, Tar, Cpio };
TPipedFormat PipedFormatOf(const uint8_t* Start, size_t Size);
// The first bytes PipedFormatOf needs (fewer only when the stream is shorter).
inline constexpr size_t PipedPrefixSize = 512;

class TDzPipedArchive : public TDzDecompressArchive {
public:
    // Name: what the stream is called; its decoded file is named after it
    // (x.tar.gz -> x.tar). The stream is Prefix, then what is read from Fd;
    // a wait for more bytes ends once Cancel is set (the archive, and the
    // one inside, then stop as cancelled).
    TDzPipedArchive(const std::string& Name, TPipedFormat Format, int Fd, std::vector<uint8_t> Prefix,
                    const std::atomic<bool>& Cancel);
    ~TDzPipedArchive() override;

    // The compressor's class; for a plain tar or cpio, its own.
    const TDzArchiveClass& ArchiveClass() const override;
    TDzItemClass ListedItemClass() override;
    // Starts decoding: a tar or cpio at the start of the decoded bytes (of a
    // plain one always; of a compressed one unless OneLayer) is opened as the
    // archive inside, handed out by TakeInner; otherwise the one item is the
    // decoded file. Raises the damage met on the way.
    void ReadItemList() override;
    // The tar or cpio inside, once; nullptr when there is none.
    std::unique_ptr<TDzDecompressArchive> TakeInner();
    // A plain tar or cpio: the archive inside is all there is.
    bool Plain() const;
    // The bytes read from the descriptor so far.
    int64_t BytesRead() const { return FBytesRead.load(); }

    // Set before ReadItemList: a compressed stream gives its decoded file.
    bool OneLayer = false;

protected:
    void DecodeItems(const std::vector<uint32_t>& Indices) override;

private:
    class TInStream;

    // Up to Size bytes of the stream into Data, waiting for at least one; 0
    // at its end, and once a cancel stopped the wait.
    size_t ReadInput(void* Data, size_t Size);
    size_t NextBlock(const void*& Block);
    // Whether the codec library decodes the stream (else libarchive does).
    bool DecodedByLibrary() const;
    // The stream's decoded start, read ahead and put back: a tar or cpio there.
    bool HoldsArchive();
    // Writes the one item, the decoded file; the decoder's damage answered.
    void WriteDecodedFile(TDzCompressionItem& Item);

    std::string FName;
    TPipedFormat FFormat;
    int FFd;
    std::vector<uint8_t> FPrefix;
    bool FPrefixGiven = false;
    std::vector<uint8_t> FBuffer;
    const std::atomic<bool>& FCancel;
    std::atomic<int64_t> FBytesRead{0};
    std::unique_ptr<libarchive::TLibarchiveDecoder> FDecoder;
    std::unique_ptr<TStreamDecoder> FLibraryDecoder;
    std::unique_ptr<TDzLibarchiveStreamArchive> FInner;
    // The archive inside while it reads, to stop it on a cancel.
    TDzCompressionArchive* FReader = nullptr;
};

}  // namespace dz
