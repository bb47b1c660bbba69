// SPDX-License-Identifier: LGPL-2.1-or-later
// The one item of a single-stream compressor decoded on a thread of its own
// into a pipe, for a reader that takes the decoded bytes in order (a tar or
// cpio opened on them), and the compressors that can be so decoded.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_class.h"
#include "archive/byte_pipe.h"
#include "archive/compression_archive.h"
#include "sevenzip/com_object.h"
#include "sevenzip/sevenzip_abi.h"

namespace dz {

// Decodes one item of a handler into a pipe, on a thread of its own, and
// counts the compressed bytes behind what it has decoded.
class TStreamDecoder {
public:
    // Size: the compressed bytes in all, for the formats that learn their
    // length only by decoding (gzip).
    TStreamDecoder(TDzCompressionArchive& AOuter, sevenzip::ComPtr<sevenzip::IInArchive> AHandler, uint32_t AIndex,
                   int64_t Size);
    ~TStreamDecoder() { Finish(false); }
    TStreamDecoder(const TStreamDecoder&) = delete;
    TStreamDecoder& operator=(const TStreamDecoder&) = delete;

    // Starts decoding; it stops early once Abort is set. Once only: a later
    // call does nothing.
    void Start(const std::atomic<bool>& Abort);
    size_t Read(void* Data, size_t Size);
    // Decoded bytes already taken by Read, handed out again first (a reader
    // peeked at them).
    void PutBack(std::vector<uint8_t> Bytes);
    // With Drain, reads what is left (so that the compressed data's own
    // check runs to its end), otherwise tells the decoder to stop; then
    // waits for the thread.
    void Finish(bool Drain) noexcept;

    // Compressed bytes decoded so far, and in all (never less than so far).
    int64_t Completed() const { return static_cast<int64_t>(FCompleted.load()); }
    int64_t Total() const;
    // After Finish: an error reading the outer archive is raised; a damaged
    // compressed stream is answered as text (empty when whole).
    std::string Damage();
    // After Finish: whether the decoded bytes failed the compressed data's
    // own check (or could not be decoded), so that what was taken from
    // them is in doubt; a stream cut short or trailed by other bytes did not.
    bool CheckFailed() const;
    // After Finish: whether the stream ended before its data did.
    bool CutShort() const;

private:
    class TCallback;

    TDzCompressionArchive& Outer;
    sevenzip::ComPtr<sevenzip::IInArchive> Handler;
    uint32_t Index;
    int64_t FSize;
    TBytePipe Pipe;
    std::thread FThread;
    std::atomic<uint64_t> FCompleted{0};
    std::atomic<uint64_t> FTotal{0};
    // Read by the decoder's thread only until it ends, then by the reader.
    sevenzip::HRESULT FResult = 0;
    int32_t FOutcome = -1;
    uint32_t FErrorFlags = 0;
    bool FDrained = false;
    std::vector<uint8_t> FPutBack;
    size_t FPutBackRead = 0;
};

// The classes of a single compressed stream (GZip, BZip2, Xz, Zstd, Z, Lzma).
const std::vector<const TDzArchiveClass*>& SingleStreamCompressors();
bool IsSingleStreamCompressor(const TDzArchiveClass& Class);
// The compressor a member's name calls for ("data.tar.xz" -> Xz); nullptr
// for none.
const TDzArchiveClass* CompressorNamed(const std::string& Name);

// A decoder of Member, a stream compressed in Compressor's format (Size
// bytes, for the progress); nullptr when that handler does not take it as one
// compressed item. Outer is the archive that holds the member.
std::unique_ptr<TStreamDecoder> MemberDecoder(TDzCompressionArchive& Outer,
                                              sevenzip::ComPtr<sevenzip::IInStream> Member,
                                              const TDzArchiveClass& Compressor, int64_t Size);

}  // namespace dz
