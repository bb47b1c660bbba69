// SPDX-License-Identifier: LGPL-2.1-or-later
// A thin owner of one libarchive read handle: opens a set of volume files as
// one archive, or reads one from bytes handed to it in order, walks its entries with their properties and hands out each
// entry's data in blocks. It knows nothing of the archive object model and
// never writes to disk.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct archive;

#include "platform/dz_error.h"

namespace dz::libarchive {

// The one format a reader accepts: RAR 2.9/4 (and older), RAR 5, cpio
// (every variant: new ASCII with or without checksums, old ASCII, binary in
// either byte order), or tar (v7, ustar, GNU and pax, sparse members too).
enum class TReadFormat { Rar4, Rar5, Cpio, Tar };

// Hands out the archive's next bytes: points Block at them and answers their
// count, 0 at the end. What it raises fails the read and reaches the caller
// of NextEntry or ReadBlock as it was raised.
using TBlockSource = std::function<size_t(const void*& Block)>;
// A block source as libarchive calls it, keeping what it raised.
struct TBlockSourceState;

// A failure reported by libarchive: its own text, the status of the call
// that failed (ARCHIVE_FAILED, ARCHIVE_FATAL) and its error number (a
// system errno, or one of its own such as the one for a damaged format); 0 for
// a status or number not given.
class ELibarchiveError : public EDzError {
public:
    explicit ELibarchiveError(const std::string& Text, int AStatus = 0, int AErrno = 0)
        : EDzError(Text), Status(AStatus), Errno(AErrno)
    {
    }
    // The input could not be read (the system's error), as opposed to data
    // that was read and found damaged.
    bool InputUnreadable() const;
    // The data was read and failed its archive's checksum (a CRC).
    bool ChecksumFailed() const;

    int Status;
    int Errno;
};

struct TEntryTime {
    int64_t Seconds = 0;
    long Nanoseconds = 0;
};

struct TEntry {
    std::string Path;  // as stored: UTF-8 where the format declares it, else the stored bytes
    std::optional<int64_t> Size;
    mode_t Mode = 0;  // file type and permission bits
    std::optional<TEntryTime> LastWrite, LastAccess, Change, Birth;
    std::string SymbolicLinkTarget;  // as Path; empty unless a symbolic link
    std::string HardLinkTarget;      // as Path, of an earlier entry; empty unless a hard link
    bool DataEncrypted = false;
};

class TLibarchiveReader {
public:
    // Opens the files in order as one archive; raises ELibarchiveError when
    // libarchive refuses them.
    TLibarchiveReader(const std::vector<std::string>& VolumeFiles, TReadFormat Format);
    // Reads an archive from Source, once and in order.
    TLibarchiveReader(TBlockSource Source, TReadFormat Format);
    ~TLibarchiveReader();
    TLibarchiveReader(const TLibarchiveReader&) = delete;
    TLibarchiveReader& operator=(const TLibarchiveReader&) = delete;

    // The next entry's header (skipping what is left of the current entry's
    // data); false at the end of the archive. Raises ELibarchiveError.
    bool NextEntry(TEntry& Entry);
    // The next block of the current entry's data at its offset in the entry;
    // false at the end of the data. Raises ELibarchiveError.
    bool ReadBlock(const void*& Data, size_t& Size, int64_t& Offset);
    // Whether libarchive met an entry whose data is encrypted so far.
    bool HasEncryptedEntries() const;

private:
    void SupportFormat(TReadFormat Format);
    // Raises what the block source raised, else libarchive's last error
    // with the Status of the call that failed.
    [[noreturn]] void RaiseLastError(const char* Fallback, int Status) const;

    ::archive* Handle;
    std::unique_ptr<TBlockSourceState> FSource;
};

// Raised when a file is none of the compressed streams TLibarchiveDecoder reads.
class ENotCompressed : public ELibarchiveError {
public:
    using ELibarchiveError::ELibarchiveError;
};

// The decoded bytes of one file compressed by lzip, lz4 or lzma (the "alone"
// format), the compressors the codec library lacks, in order.
class TLibarchiveDecoder {
public:
    // Raises ENotCompressed when the file starts as none of them, else
    // ELibarchiveError when it cannot be read.
    explicit TLibarchiveDecoder(const std::string& File);
    // The bytes Source hands out in order (a pipe); with Plain, bytes of no
    // compressor, handed out as they are. Raises as the other, and what
    // Source raised.
    TLibarchiveDecoder(TBlockSource Source, bool Plain);
    ~TLibarchiveDecoder();
    TLibarchiveDecoder(const TLibarchiveDecoder&) = delete;
    TLibarchiveDecoder& operator=(const TLibarchiveDecoder&) = delete;

    // The next decoded bytes: Block points at them, 0 at the end. Raises
    // ELibarchiveError for a stream damaged or cut short.
    size_t Read(const void*& Block);
    // Bytes already taken by Read, handed out again first (a reader peeked
    // at them).
    void PutBack(std::vector<uint8_t> Bytes);
    // The compressed bytes taken from the file so far.
    int64_t CompressedRead() const;
    // The compressor's name ("lzip", "lz4", "lzma").
    std::string Compressor() const;
    // Whether a failure with libarchive's Text means the stream ended before
    // its data did, rather than damaged data: an lzip file tells by its
    // members' trailers, the others by the text.
    bool CutShort(const std::string& Text) const;

private:
    // Opens Handle through OpenHandle and reads to the stream's data;
    // raises as the constructors do (Handle let go).
    void Open(const std::function<int()>& OpenHandle, bool AllowPlain);

    ::archive* Handle;
    std::unique_ptr<TBlockSourceState> FSource;
    // For lzip: whether the file ends in whole members.
    bool MembersWhole = false;
    // Read from a stream: the members' trailers cannot be looked at.
    bool FromStream = false;
    std::vector<uint8_t> FPutBack;
    bool FPutBackPending = false;
};

// Whether libarchive's text for a failed decoding says the stream ended
// before its data did (rather than that its data is damaged).
bool SaysCutShort(const std::string& Text);

}  // namespace dz::libarchive
