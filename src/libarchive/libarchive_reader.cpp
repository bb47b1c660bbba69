// SPDX-License-Identifier: LGPL-2.1-or-later
#include "libarchive/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace dz::libarchive {

namespace {

// libarchive's own error numbers, which its header names without values: on
// Linux a damaged or unknown format is EILSEQ, a misuse of the library
// EINVAL, and a failure it does not classify -1.
constexpr int FileFormatErrno = EILSEQ;
constexpr int ProgrammerErrno = EINVAL;

// Large enough blocks for few calls, small enough for prompt cancel and progress.
constexpr size_t ReadBlockSize = 64 * 1024;

// libarchive gives null when it has no text, and a std::string must not be built from null. The
// result may point into the handle's memory, so callers copy it before freeing the handle.
const char* TextOr(const char* Text, const char* Fallback)
{
    return Text != nullptr ? Text : Fallback;
}

// Whether File is a sequence of whole lzip members: from its end back, each
// member's trailer gives the member's size, and the member starts with the
// magic.
bool LzipMembersWhole(const std::string& File)
{
    std::FILE* In = std::fopen(File.c_str(), "rb");
    if (In == nullptr)
        return false;
    // Becomes true only when the walk back lands exactly on offset 0. Members of 100 and 60 bytes
    // take End from 160 to 100 to 0; an empty file, or 1 to 35 bytes left at the front, ends the
    // loop with false.
    bool Whole = false;
    if (std::fseek(In, 0, SEEK_END) == 0) {
        long End = std::ftell(In);
        constexpr long Smallest = 36;  // header, end of stream, trailer
        while (End >= Smallest) {
            unsigned char Size[8];
            char Magic[4];
            if (std::fseek(In, End - 8, SEEK_SET) != 0 || std::fread(Size, 1, 8, In) != 8)
                break;
            // The size is stored little-endian, so the bytes are taken from the highest down: 2C
            // 01 followed by zeros gives 300.
            uint64_t Member = 0;
            for (int I = 7; I >= 0; --I)
                Member = (Member << 8) | Size[I];
            // The lower bound makes each round move back by at least 36 bytes, so the loop ends;
            // the upper one keeps End from going negative and the cast to long in range.
            if (Member < static_cast<uint64_t>(Smallest) || Member > static_cast<uint64_t>(End))
                break;
            End -= static_cast<long>(Member);
            if (std::fseek(In, End, SEEK_SET) != 0 || std::fread(Magic, 1, 4, In) != 4 ||
                std::memcmp(Magic, "LZIP", 4) != 0)
                break;
            Whole = End == 0;
        }
    }
    std::fclose(In);
    return Whole;
}

}  // namespace

// Carries a C++ block source through libarchive's C callback. The state's address is what
// libarchive hands back as Self, so it lives on the heap behind FSource and must last as long as
// the handle.
struct TBlockSourceState {
    TBlockSource Source;
    std::exception_ptr Error;

    static la_ssize_t Read(::archive* Handle, void* Self, const void** Block)
    {
        auto* State = static_cast<TBlockSourceState*>(Self);
        try {
            return static_cast<la_ssize_t>(State->Source(*Block));
        } catch (...) {
            // An exception must not unwind through libarchive's C frames. It is kept here, the
            // call reports a fatal error, and the C++ caller rethrows the original once libarchive
            // has returned.
            State->Error = std::current_exception();
            archive_set_error(Handle, EIO, "Cannot read the archive");
            return ARCHIVE_FATAL;
        }
    }
};

// Must run before the handle is opened, as libarchive picks the format among those enabled by
// then. With a single one enabled, input of another format is refused; no decompression filter is
// turned on, so a compressed tar is not unpacked here.
void TLibarchiveReader::SupportFormat(TReadFormat Format)
{
    switch (Format) {
    case TReadFormat::Rar4:
        archive_read_support_format_rar(Handle);
        break;
    case TReadFormat::Rar5:
        archive_read_support_format_rar5(Handle);
        break;
    case TReadFormat::Cpio:
        archive_read_support_format_cpio(Handle);
        break;
    case TReadFormat::Tar:
        archive_read_support_format_tar(Handle);
        break;
    }
}

TLibarchiveReader::TLibarchiveReader(const std::vector<std::string>& VolumeFiles, TReadFormat Format)
    : Handle(archive_read_new())
{
    if (Handle == nullptr)
        throw ELibarchiveError("Out of memory");
    SupportFormat(Format);
    std::vector<const char*> Names;
    // Only pointers are collected, so the strings must stay unchanged until the open call is done;
    // the null added afterwards marks the end of the list.
    for (const auto& File : VolumeFiles)
        Names.push_back(File.c_str());
    Names.push_back(nullptr);
    if (const int Status = archive_read_open_filenames(Handle, Names.data(), ReadBlockSize); Status != ARCHIVE_OK) {
        // Text and number are copied first because they belong to the handle. It has to be freed
        // here: the destructor does not run for an object whose constructor throws.
        const std::string Text = TextOr(archive_error_string(Handle), "Cannot open the archive");
        const int Errno = archive_errno(Handle);
        archive_read_free(Handle);
        throw ELibarchiveError(Text, Status, Errno);
    }
}

TLibarchiveReader::TLibarchiveReader(TBlockSource Source, TReadFormat Format)
    : Handle(archive_read_new()), FSource(std::make_unique<TBlockSourceState>())
{
    if (Handle == nullptr)
        throw ELibarchiveError("Out of memory");
    FSource->Source = std::move(Source);
    SupportFormat(Format);
    if (const int Status = archive_read_open(Handle, FSource.get(), nullptr, &TBlockSourceState::Read, nullptr);
        Status != ARCHIVE_OK) {
        // When the source itself threw during opening, its own exception goes to the caller
        // instead of libarchive's general text about it.
        const std::exception_ptr Error = FSource->Error;
        const std::string Text = TextOr(archive_error_string(Handle), "Cannot open the archive");
        const int Errno = archive_errno(Handle);
        archive_read_free(Handle);
        if (Error)
            std::rethrow_exception(Error);
        throw ELibarchiveError(Text, Status, Errno);
    }
}

TLibarchiveReader::~TLibarchiveReader()
{
    archive_read_free(Handle);
}

// Does not return: both ways out throw, and NextEntry and ReadBlock rely on that after a bad
// status. The source's exception comes first and stays stored, so a later failing call raises it
// again.
void TLibarchiveReader::RaiseLastError(const char* Fallback, int Status) const
{
    if (FSource && FSource->Error)
        std::rethrow_exception(FSource->Error);
    throw ELibarchiveError(TextOr(archive_error_string(Handle), Fallback), Status, archive_errno(Handle));
}

bool TLibarchiveReader::NextEntry(TEntry& Entry)
{
    archive_entry* Raw = nullptr;
    // Raw belongs to the handle and is reused for the next header, so all that is needed is copied
    // into Entry. Data of the previous entry left unread is skipped by this call.
    const int Result = archive_read_next_header(Handle, &Raw);
    if (Result == ARCHIVE_EOF)
        return false;
    // A warning still comes with a usable header.
    if (Result != ARCHIVE_OK && Result != ARCHIVE_WARN)
        RaiseLastError("Damaged header", Result);
    // Clears what an earlier entry left in the caller's object, since Size and the link target
    // below are assigned only under a condition.
    Entry = TEntry{};
    // The name as stored, never a lossy conversion: a format without a
    // declared character set gives its bytes as they are (to be decoded with
    // the archive's code page), one that declares it gives them converted.
    const char* Path = archive_entry_pathname(Raw);
    if (Path == nullptr)
        Path = archive_entry_pathname_utf8(Raw);
    Entry.Path = TextOr(Path, "");
    if (archive_entry_size_is_set(Raw) != 0)
        Entry.Size = archive_entry_size(Raw);
    Entry.Mode = archive_entry_mode(Raw);
    // Keeps "no time stored" apart from a stored time of zero: an unset time gives nullopt, a set
    // one at the epoch gives {0, 0}.
    const auto Time = [](bool Set, time_t Seconds, long Nanoseconds) -> std::optional<TEntryTime> {
        if (!Set)
            return std::nullopt;
        return TEntryTime{static_cast<int64_t>(Seconds), Nanoseconds};
    };
    Entry.LastWrite = Time(archive_entry_mtime_is_set(Raw) != 0, archive_entry_mtime(Raw),
                           archive_entry_mtime_nsec(Raw));
    Entry.LastAccess = Time(archive_entry_atime_is_set(Raw) != 0, archive_entry_atime(Raw),
                            archive_entry_atime_nsec(Raw));
    Entry.Change = Time(archive_entry_ctime_is_set(Raw) != 0, archive_entry_ctime(Raw),
                        archive_entry_ctime_nsec(Raw));
    Entry.Birth = Time(archive_entry_birthtime_is_set(Raw) != 0, archive_entry_birthtime(Raw),
                       archive_entry_birthtime_nsec(Raw));
    const char* Symlink = archive_entry_symlink(Raw);
    if (Symlink == nullptr)
        Symlink = archive_entry_symlink_utf8(Raw);
    if (archive_entry_filetype(Raw) == AE_IFLNK)
        Entry.SymbolicLinkTarget = TextOr(Symlink, "");
    const char* Hardlink = archive_entry_hardlink(Raw);
    if (Hardlink == nullptr)
        Hardlink = archive_entry_hardlink_utf8(Raw);
    // Empty text means that the entry is not a hard link.
    Entry.HardLinkTarget = TextOr(Hardlink, "");
    Entry.DataEncrypted = archive_entry_is_data_encrypted(Raw) != 0;
    return true;
}

// Hands out libarchive's own buffer, which is valid only until the next read on this handle.
// Offset is the block's place in the item and may jump ahead in a sparse one, so blocks are to be
// placed by it, not just appended. At the end of the data Offset is left as it was.
bool TLibarchiveReader::ReadBlock(const void*& Data, size_t& Size, int64_t& Offset)
{
    la_int64_t At = 0;
    const int Result = archive_read_data_block(Handle, &Data, &Size, &At);
    if (Result == ARCHIVE_EOF)
        return false;
    if (Result != ARCHIVE_OK && Result != ARCHIVE_WARN)
        RaiseLastError("Damaged data", Result);
    Offset = At;
    return true;
}

// Only a positive system number counts: EIO gives true, while EILSEQ, EINVAL, 0 and -1 give false.
bool ELibarchiveError::InputUnreadable() const
{
    // libarchive's own numbers (a damaged format, a misuse, a failure it has
    // no number for) say nothing of the input's readability.
    return Errno > 0 && Errno != FileFormatErrno && Errno != ProgrammerErrno;
}

bool ELibarchiveError::ChecksumFailed() const
{
    if (InputUnreadable())
        return false;
    // libarchive has no number for a failed checksum: its formats report one
    // as damaged format or with no number at all, and only the text tells it
    // apart from other damage.
    std::string Lower = what();
    // The texts vary in case, so "CRC" and "Checksum" both have to match. Taking unsigned char
    // matters: tolower is undefined for negative values other than EOF.
    std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char C) { return std::tolower(C); });
    return Lower.find("crc") != std::string::npos || Lower.find("checksum") != std::string::npos;
}

// libarchive answers with a negative number when it cannot tell or the format has no such notion,
// so false also covers "not known".
bool TLibarchiveReader::HasEncryptedEntries() const
{
    return archive_read_has_encrypted_entries(Handle) > 0;
}

TLibarchiveDecoder::TLibarchiveDecoder(const std::string& File) : Handle(archive_read_new())
{
    if (Handle == nullptr)
        throw ELibarchiveError("Out of memory");
    archive_read_support_filter_lzip(Handle);
    archive_read_support_filter_lz4(Handle);
    archive_read_support_filter_lzma(Handle);
    // Passed as a function because Open must enable the formats before the handle is opened. Plain
    // input is refused for files.
    Open([&] { return archive_read_open_filename(Handle, File.c_str(), ReadBlockSize); }, false);
    // Checked once here, for CutShort to use later; it reads the file a second time through its
    // own handle.
    if (archive_filter_code(Handle, 0) == ARCHIVE_FILTER_LZIP)
        MembersWhole = LzipMembersWhole(File);
}

TLibarchiveDecoder::TLibarchiveDecoder(TBlockSource Source, bool Plain)
    : Handle(archive_read_new()), FSource(std::make_unique<TBlockSourceState>()), FromStream(true)
{
    if (Handle == nullptr)
        throw ELibarchiveError("Out of memory");
    FSource->Source = std::move(Source);
    // Plain bytes are not decoded, whatever they hold.
    if (!Plain) {
        archive_read_support_filter_lzip(Handle);
        archive_read_support_filter_lz4(Handle);
        archive_read_support_filter_lzma(Handle);
    }
    Open([this] { return archive_read_open(Handle, FSource.get(), nullptr, &TBlockSourceState::Read, nullptr); },
         Plain);
}

// Shared end of both constructors: opens the handle and moves it to the start of the decoded data,
// or frees it and throws. The filters must be enabled before this call.
void TLibarchiveDecoder::Open(const std::function<int()>& OpenHandle, bool AllowPlain)
{
    // The raw format presents the whole decoded stream as one entry; it does not take a stream
    // without bytes, which the empty format covers.
    archive_read_support_format_raw(Handle);
    archive_read_support_format_empty(Handle);
    archive_entry* Entry = nullptr;
    const int Opened = OpenHandle();
    // The count includes the plain source at the bottom: an lzip file gives 2 with lzip as filter
    // 0, an uncompressed one gives 1 and is not taken unless AllowPlain is set.
    const bool Compressed = Opened == ARCHIVE_OK && archive_filter_count(Handle) > 1 &&
                            archive_filter_code(Handle, 0) != ARCHIVE_FILTER_NONE;
    const bool Taken = Compressed || (AllowPlain && Opened == ARCHIVE_OK);
    // The header must be read before any data can be. An end of archive is accepted too, since it
    // means a valid stream with empty content.
    const int Header = Taken ? archive_read_next_header(Handle, &Entry) : ARCHIVE_FATAL;
    if (!Taken || (Header != ARCHIVE_OK && Header != ARCHIVE_WARN && Header != ARCHIVE_EOF)) {
        const std::string Text = TextOr(archive_error_string(Handle), "Not a compressed stream");
        archive_read_free(Handle);
        Handle = nullptr;
        if (FSource && FSource->Error)
            std::rethrow_exception(FSource->Error);
        // Opened well but with no compression found: its own exception type lets callers tell this
        // from damage.
        if (!Taken && Opened == ARCHIVE_OK)
            throw ENotCompressed("Not a compressed stream");
        throw ELibarchiveError(Text);
    }
}

TLibarchiveDecoder::~TLibarchiveDecoder()
{
    if (Handle != nullptr)
        archive_read_free(Handle);
}

void TLibarchiveDecoder::PutBack(std::vector<uint8_t> Bytes)
{
    FPutBack = std::move(Bytes);
    // Empty bytes are not made pending, because a Read returning 0 would look like the end of the
    // stream. A second PutBack before a Read replaces the first.
    FPutBackPending = !FPutBack.empty();
}

size_t TLibarchiveDecoder::Read(const void*& Block)
{
    if (FPutBackPending) {
        // Only the flag is cleared; the bytes stay in FPutBack so that Block remains valid after
        // the return.
        FPutBackPending = false;
        Block = FPutBack.data();
        return FPutBack.size();
    }
    size_t Size = 0;
    la_int64_t Offset = 0;
    const int Result = archive_read_data_block(Handle, &Block, &Size, &Offset);
    if (Result == ARCHIVE_EOF)
        return 0;
    if (Result != ARCHIVE_OK && Result != ARCHIVE_WARN) {
        // What the source could not read is its own error, not damage.
        if (FSource && FSource->Error)
            std::rethrow_exception(std::exchange(FSource->Error, nullptr));
        throw ELibarchiveError(TextOr(archive_error_string(Handle), "Damaged data"));
    }
    return Size;
}

int64_t TLibarchiveDecoder::CompressedRead() const
{
    // Index -1 asks for the filter nearest the source, so this counts compressed bytes, read-ahead
    // included; put-back bytes do not alter it.
    return archive_filter_bytes(Handle, -1);
}

std::string TLibarchiveDecoder::Compressor() const
{
    return TextOr(archive_filter_name(Handle, 0), "");
}

bool TLibarchiveDecoder::CutShort(const std::string& Text) const
{
    // For an lzip file the walk over its members decides and Text is ignored. A stream cannot be
    // walked from its end, so there, as for the other filters, the error text has to tell.
    if (archive_filter_code(Handle, 0) == ARCHIVE_FILTER_LZIP && !FromStream)
        return !MembersWhole;
    return SaysCutShort(Text);
}

bool SaysCutShort(const std::string& Text)
{
    // A copy is lowered so that "Truncated input" matches "truncated"; text with none of the four
    // phrases counts as other damage.
    std::string Lower = Text;
    std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char C) { return std::tolower(C); });
    return Lower.find("truncated") != std::string::npos || Lower.find("no progress") != std::string::npos ||
           Lower.find("premature") != std::string::npos || Lower.find("unexpected end") != std::string::npos;
}

}  // namespace dz::libarchive
