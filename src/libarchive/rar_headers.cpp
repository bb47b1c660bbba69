// SPDX-License-Identifier: LGPL-2.1-or-later
#include "libarchive/rar_headers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "libarchive/crc32.h"

namespace dz::libarchive {

namespace {

// Reads the headers of one RAR volume file directly and gathers what they tell about the volume
// and its files. ReadRarVolumeFacts opens the file, finds the signature and hands the position
// behind it to the walker for RAR 2.9/4 or RAR 5. Each walker goes from header to header, stepping
// over packed data by its declared size, and fills the same TRarVolumeFacts. TFile reads at
// absolute offsets and TCursor takes fields from a header already in memory, so a false size ends
// in a failed read and not in an access out of bounds.
constexpr unsigned char Rar4Signature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
// Both signatures share six bytes and differ in the seventh, so one position cannot match both.
constexpr unsigned char Rar5Signature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
// An archive may follow a self-extracting stub; libarchive looks this far too.
constexpr size_t SignatureSearchLimit = 1024 * 1024;
// No valid header is larger (RAR 5 caps them at 2 MiB).
constexpr uint64_t HeaderSizeLimit = 2 * 1024 * 1024;

// Owns a read-only descriptor, hence no copies: two owners would close it twice. Fd is negative
// when the file could not be opened, which the user of the class has to test.
class TFile {
public:
    explicit TFile(const std::string& Name) : Fd(::open(Name.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat St {};
        if (Fd >= 0 && ::fstat(Fd, &St) == 0)
            Length = static_cast<uint64_t>(St.st_size);
    }
    ~TFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    // Exactly Size bytes at Offset, or false.
    bool ReadAt(uint64_t Offset, void* Buffer, size_t Size) const
    {
        auto* Into = static_cast<unsigned char*>(Buffer);
        while (Size > 0) {
            // pread may give fewer bytes than asked, so the loop goes on behind them. 0 means the
            // file ended early and fails like an error; Buffer may then be partly filled. The
            // descriptor's own position is never used.
            const ssize_t Got = ::pread(Fd, Into, Size, static_cast<off_t>(Offset));
            if (Got <= 0)
                return false;
            Into += Got;
            Offset += static_cast<uint64_t>(Got);
            Size -= static_cast<size_t>(Got);
        }
        return true;
    }
    int Fd;
    uint64_t Length = 0;  // of the file, in bytes
};

// A bounded little-endian reader over one header.
class TCursor {
public:
    // The bytes are borrowed and must outlive the cursor.
    TCursor(const unsigned char* Bytes, size_t Length) : FData(Bytes), FSize(Length) {}
    bool Fixed(unsigned Bytes, uint64_t& Value)
    {
        // FAt never passes FSize, so this subtraction cannot wrap, while FAt + Bytes could with a
        // huge length from the file. Skip and Text rely on the same form.
        if (FSize - FAt < Bytes)
            return false;
        Value = 0;
        // The bytes 34 12 (hex) give 0x1234.
        for (unsigned I = 0; I < Bytes; ++I)
            Value |= static_cast<uint64_t>(FData[FAt + I]) << (8 * I);
        FAt += Bytes;
        return true;
    }
    // RAR 5's variable-length integer: 7 bits per byte, high bit = more.
    bool Vint(uint64_t& Value)
    {
        Value = 0;
        // The bytes AC 02 (hex) give 0x2C + (2 << 7) = 300. At most ten bytes are taken. On
        // failure the bytes read stay consumed, unlike in the other methods, which leave the
        // position alone.
        for (unsigned Shift = 0; Shift < 64 && FAt < FSize; Shift += 7) {
            const unsigned char Byte = FData[FAt++];
            Value |= static_cast<uint64_t>(Byte & 0x7F) << Shift;
            if ((Byte & 0x80) == 0)
                return true;
        }
        return false;
    }
    bool Skip(uint64_t Bytes)
    {
        if (FSize - FAt < Bytes)
            return false;
        FAt += static_cast<size_t>(Bytes);
        return true;
    }
    bool Text(uint64_t Bytes, std::string& Value)
    {
        if (FSize - FAt < Bytes)
            return false;
        Value.assign(reinterpret_cast<const char*>(FData + FAt), static_cast<size_t>(Bytes));
        FAt += static_cast<size_t>(Bytes);
        return true;
    }
    size_t Position() const { return FAt; }

private:
    const unsigned char* FData;
    size_t FSize;
    size_t FAt = 0;
};

// The earlier of the two signatures, with the position just after it. Most
// archives start with theirs; only others are searched further.
struct TSignatureFound {
    bool Rar5;
    // Offset in the file of the first header, also when a stub comes before the signature.
    uint64_t After;
};

std::optional<TSignatureFound> FindSignature(const TFile& File)
{
    std::vector<unsigned char> Start(sizeof Rar5Signature);
    // The first round reads only 8 bytes, enough for either signature at the start of the file;
    // the second reads up to the search limit.
    for (size_t Limit : {sizeof Rar5Signature, SignatureSearchLimit}) {
        Start.resize(Limit);
        const ssize_t Got = ::pread(File.Fd, Start.data(), Start.size(), 0);
        // A failed read, which gives -1, ends here too; the cast keeps the comparison signed.
        if (Got < static_cast<ssize_t>(sizeof Rar4Signature))
            return std::nullopt;
        const auto End = Start.begin() + Got;
        const auto At5 = std::search(Start.begin(), End, std::begin(Rar5Signature), std::end(Rar5Signature));
        const auto At4 = std::search(Start.begin(), End, std::begin(Rar4Signature), std::end(Rar4Signature));
        // The earlier match wins. A RAR 5 signature at offset 5000 gives After = 5008.
        if (At5 != End && (At4 == End || At5 < At4))
            return TSignatureFound{true, static_cast<uint64_t>(At5 - Start.begin()) + sizeof Rar5Signature};
        if (At4 != End)
            return TSignatureFound{false, static_cast<uint64_t>(At4 - Start.begin()) + sizeof Rar4Signature};
    }
    return std::nullopt;
}

// Adds the RAR 2.9/4 file header Header, whose data starts at DataOffset;
// false when it fails its CRC (the low half of the CRC32 of all but the
// field) or is too short for its fields. The headers behind such a one are
// not added: libarchive's list ends there too.
bool AddRar4FileHeader(const std::vector<unsigned char>& Header, uint64_t DataOffset, uint64_t DataSize,
                       TRarVolumeFacts& Facts)
{
    // 32 bytes are the fixed fields of a file header: 7 common to all headers and 25 of its own.
    if (Facts.FileHeadersCut || Header.size() < 32)
        return false;
    const uint32_t HeaderCrc = static_cast<uint32_t>(Header[0] | (Header[1] << 8));
    // The sum starts at byte 2, behind the CRC field itself.
    if ((UpdateCrc32(0, Header.data() + 2, Header.size() - 2) & 0xFFFF) != HeaderCrc)
        return false;
    TCursor C(Header.data(), Header.size());
    uint64_t Flags = 0, UnpackedLow = 0, DataCrc = 0, Method = 0, NameSize = 0, UnpackedHigh = 0;
    TRarFileHeader Added;
    // Fields are taken strictly in stored order, so each Skip keeps the next one aligned. The high
    // size halves are there only with flag 0x0100 and move the name from byte 32 to byte 40. The
    // packed size is skipped, as the caller has read it into DataSize.
    const bool Read = C.Skip(3) && C.Fixed(2, Flags) && C.Skip(2 + 4) && C.Fixed(4, UnpackedLow) && C.Skip(1) &&
                      C.Fixed(4, DataCrc) && C.Skip(4 + 1) && C.Fixed(1, Method) && C.Fixed(2, NameSize) &&
                      C.Skip(4) && ((Flags & 0x0100) == 0 || (C.Skip(4) && C.Fixed(4, UnpackedHigh))) &&
                      C.Text(NameSize, Added.Name);
    if (!Read)
        return false;
    Added.NameInUnicode = (Flags & 0x0200) != 0;
    Added.DataOffset = DataOffset;
    Added.PackedSize = DataSize;
    // A high half of 1 and a low half of 0 make 4 GiB.
    Added.UnpackedSize = UnpackedLow | (UnpackedHigh << 32);
    Added.DataCrc = static_cast<uint32_t>(DataCrc);
    // 0x30 is the method for data stored without compression.
    Added.Stored = Method == 0x30;
    // All three bits must be set; the other patterns stand for dictionary sizes of ordinary files.
    Added.Directory = (Flags & 0x00E0) == 0x00E0;
    Added.Encrypted = (Flags & 0x0004) != 0;
    Added.SplitBefore = (Flags & 0x0001) != 0;
    Added.SplitAfter = (Flags & 0x0002) != 0;
    Facts.FileHeaders.push_back(std::move(Added));
    return true;
}

// Position is that of the first header. The walk goes on behind a damaged file header, because
// later headers still tell whether the volume is complete and whether another follows.
void ReadRar4Headers(const TFile& File, uint64_t Position, TRarVolumeFacts& Facts)
{
    constexpr unsigned MainHead = 0x73, FileHead = 0x74, EndHead = 0x7B;
    bool LastFileSplitAfter = false;
    bool EndSeen = false;
    std::vector<unsigned char> Header;
    for (;;) {
        unsigned char Fixed[11] = {};
        // These 7 bytes begin every header: CRC (2), type (1), flags (2) and header size (2).
        if (!File.ReadAt(Position, Fixed, 7)) {
            // Ending exactly at the end of the file is no cut; a few bytes left over, too few for
            // a header, are.
            Facts.CutShort = Position < File.Length;
            break;
        }
        const unsigned Type = Fixed[2];
        const unsigned Flags = Fixed[3] | (Fixed[4] << 8);
        const unsigned HeadSize = Fixed[5] | (Fixed[6] << 8);
        // A size below these 7 bytes cannot be true, and a size of 0 without data would keep the
        // loop on the same spot forever.
        if (HeadSize < 7)
            break;
        uint64_t DataSize = 0;
        // File headers have a data size whatever their flags say; others have one only with flag
        // 0x8000.
        if ((Flags & 0x8000) != 0 || Type == FileHead) {
            if (HeadSize < 11)
                break;
            if (!File.ReadAt(Position + 7, Fixed + 7, 4)) {
                Facts.CutShort = true;
                break;
            }
            // The top byte is widened before the shift, since in a plain int a value from 0x80 up
            // would reach the sign bit.
            DataSize = Fixed[7] | (Fixed[8] << 8) | (Fixed[9] << 16) | (static_cast<uint64_t>(Fixed[10]) << 24);
        }
        if (Type == MainHead) {
            Facts.IsVolume = (Flags & 0x0001) != 0;
            Facts.NewNumbering = (Flags & 0x0010) != 0;
            // Every header after this one is encrypted, so the walk stops without judging the end
            // of the volume.
            if ((Flags & 0x0080) != 0) {
                Facts.HeadersEncrypted = true;
                return;
            }
        } else if (Type == FileHead) {
            // Noted before the header's CRC is checked, as the fallback for a volume without an
            // end header.
            LastFileSplitAfter = (Flags & 0x0002) != 0;
            Header.resize(HeadSize);
            const bool Read = File.ReadAt(Position, Header.data(), Header.size());
            // Sizes above 4 GiB keep their high half after the fixed fields.
            if (Read && (Flags & 0x0100) != 0 && HeadSize >= 40)
                DataSize |= static_cast<uint64_t>(Header[32] | (Header[33] << 8) | (Header[34] << 16) |
                                                  (static_cast<uint32_t>(Header[35]) << 24))
                            << 32;
            // The cut is remembered in Facts, and AddRar4FileHeader then refuses all later headers
            // of this volume.
            if (!Read || !AddRar4FileHeader(Header, Position + HeadSize, DataSize, Facts))
                Facts.FileHeadersCut = true;
        } else if (Type == EndHead) {
            EndSeen = true;
            Facts.MoreVolumesFollow = (Flags & 0x0001) != 0;
            break;
        }
        // A header of 50 bytes at 7 with 1000 bytes of data puts the next one at 1057.
        Position += HeadSize + DataSize;
        // Equal to the length is fine: the data then ends with the file, and the next read ends
        // the loop.
        if (Position > File.Length) {
            Facts.CutShort = true;
            break;
        }
    }
    // Without an end header, the last file's split flag is the only sign of a further volume.
    if (!EndSeen)
        Facts.MoreVolumesFollow = LastFileSplitAfter;
}

void ReadRar5Headers(const TFile& File, uint64_t Position, TRarVolumeFacts& Facts)
{
    constexpr uint64_t MainHead = 1, FileHead = 2, EncryptionHead = 4, EndHead = 5;
    constexpr uint64_t HasExtra = 0x0001, HasData = 0x0002, SplitBefore = 0x0008, SplitAfter = 0x0010;
    constexpr uint64_t FileEncryptionRecord = 0x01, FileHashRecord = 0x02;
    constexpr uint64_t TweakedChecksFlag = 0x0002;  // of the file encryption record
    constexpr uint64_t Blake2spHash = 0;            // the file hash record's only type
    // RAR 5 has only the newer scheme of volume names, so no flag is looked up.
    Facts.NewNumbering = true;
    bool LastFileSplitAfter = false;
    bool EndSeen = false;
    std::vector<unsigned char> Header;
    for (;;) {
        // CRC32, then the header size as a variable-length integer of at most 3 bytes.
        unsigned char Start[7];
        // The fifth byte is the first of the header size; even the shortest header has it.
        if (!File.ReadAt(Position, Start, 4 + 1)) {
            Facts.CutShort = Position < File.Length;
            break;
        }
        size_t Available = 5;
        // Further size bytes are read one at a time, and only after a byte with its high bit set,
        // so as not to ask for bytes behind the end of the file.
        for (size_t More = 5; More < 7 && (Start[More - 1] & 0x80) != 0; ++More)
            if (File.ReadAt(Position + More, Start + More, 1))
                Available = More + 1;
        TCursor SizeCursor(Start + 4, Available - 4);
        uint64_t HeaderSize = 0;
        // The limit is tested before the buffer is sized, so a false size cannot demand a huge
        // allocation.
        if (!SizeCursor.Vint(HeaderSize) || HeaderSize == 0 || HeaderSize > HeaderSizeLimit)
            break;
        // The size counts from behind its own bytes: with a size stored in two bytes the header
        // starts at Position + 6.
        const uint64_t HeaderStart = Position + 4 + SizeCursor.Position();
        Header.resize(static_cast<size_t>(HeaderSize));
        if (!File.ReadAt(HeaderStart, Header.data(), Header.size())) {
            Facts.CutShort = true;
            break;
        }
        TCursor C(Header.data(), Header.size());
        uint64_t Type = 0, Flags = 0, ExtraSize = 0, DataSize = 0;
        if (!C.Vint(Type) || !C.Vint(Flags))
            break;
        // The extra size is stored before the data size, and each only with its flag, so the order
        // of these two reads is fixed.
        if ((Flags & HasExtra) != 0 && !C.Vint(ExtraSize))
            break;
        if ((Flags & HasData) != 0 && !C.Vint(DataSize))
            break;
        // What follows is encrypted. Returning here also skips the verdict on a missing end
        // header, which could not be recognised.
        if (Type == EncryptionHead) {
            Facts.HeadersEncrypted = true;
            return;
        }
        if (Type == MainHead) {
            uint64_t ArchiveFlags = 0;
            if (C.Vint(ArchiveFlags))
                Facts.IsVolume = (ArchiveFlags & 0x0001) != 0;
        } else if (Type == FileHead) {
            LastFileSplitAfter = (Flags & SplitAfter) != 0;
            uint64_t FileFlags = 0, Unpacked = 0, Attributes = 0, DataCrc = 0, Compression = 0, Ignored = 0,
                     NameLength = 0;
            TRarFileHeader Added;
            // The order is that of the format: the 4-byte time and the CRC32 are there only with
            // their flags, and the name comes last. One field read wrongly would shift all behind
            // it.
            const bool Read = C.Vint(FileFlags) && C.Vint(Unpacked) && C.Vint(Attributes) &&
                              ((FileFlags & 0x0002) == 0 || C.Skip(4)) &&
                              ((FileFlags & 0x0004) == 0 || C.Fixed(4, DataCrc)) && C.Vint(Compression) &&
                              C.Vint(Ignored) && C.Vint(NameLength) && C.Text(NameLength, Added.Name);
            // The extra area fills the end of the header: records of size, type, data.
            std::optional<TBlake2sDigest> Hash;
            bool TweakedChecks = false;
            if (Read && ExtraSize > 0 && ExtraSize <= HeaderSize) {
                // The area is located from the header's end and not from the cursor, so fields
                // between the name and the extra area do no harm. The test of ExtraSize above
                // keeps the start inside the buffer.
                TCursor Extra(Header.data() + (Header.size() - ExtraSize), static_cast<size_t>(ExtraSize));
                uint64_t RecordSize = 0, RecordType = 0;
                // RecordSize counts from the type on. A hash record is 34: 1 byte of type, 1 of
                // hash type and 32 of digest.
                while (Extra.Vint(RecordSize) && RecordSize > 0) {
                    const size_t RecordStart = Extra.Position();
                    if (!Extra.Vint(RecordType))
                        break;
                    uint64_t Version = 0, EncryptionFlags = 0, HashType = 0;
                    std::string Digest;
                    if (RecordType == FileEncryptionRecord) {
                        Added.Encrypted = true;
                        if (Extra.Vint(Version) && Extra.Vint(EncryptionFlags) &&
                            (EncryptionFlags & TweakedChecksFlag) != 0)
                            TweakedChecks = true;
                    } else if (RecordType == FileHashRecord && Extra.Vint(HashType) && HashType == Blake2spHash) {
                        Extra.Text(std::tuple_size_v<TBlake2sDigest>, Digest);
                    }
                    // A record is read only within its own size.
                    const size_t Used = Extra.Position() - RecordStart;
                    // A record whose fields run past its size is malformed. Leaving before the
                    // digest is copied keeps bytes of the next record out of Hash.
                    if (Used > RecordSize)
                        break;
                    // Digest stays empty for other records and when too few bytes were left, and
                    // then Hash is not set.
                    if (Digest.size() == std::tuple_size_v<TBlake2sDigest>)
                        std::copy(Digest.begin(), Digest.end(), Hash.emplace().begin());
                    // Steps over what was not read, such as the rest of an encryption record or a
                    // record of another type.
                    if (!Extra.Skip(RecordSize - Used))
                        break;
                }
            }
            // Recorded before the CRC32 is compared, so the path is listed even if the header is
            // then dropped.
            if (Added.Encrypted)
                Facts.EncryptedPaths.push_back(Added.Name);
            // The header's CRC32 covers it from its size on.
            const uint32_t HeaderCrc = static_cast<uint32_t>(Start[0] | (Start[1] << 8) | (Start[2] << 16)) |
                                       (static_cast<uint32_t>(Start[3]) << 24);
            // The second call continues the sum of the first, covering the size bytes and the
            // header as one run.
            const uint32_t Computed =
                UpdateCrc32(UpdateCrc32(0, Start + 4, SizeCursor.Position()), Header.data(), Header.size());
            // Never reset, so a single bad header keeps all later files of the volume out of
            // FileHeaders, while the walk goes on to the end header.
            if (!Read || Computed != HeaderCrc)
                Facts.FileHeadersCut = true;
            if (!Facts.FileHeadersCut) {
                Added.DataOffset = HeaderStart + HeaderSize;
                Added.PackedSize = DataSize;
                // Flag 0x0008 marks the unpacked size as unknown; leaving the field unset makes
                // RarHeadersDescribe skip its size comparison.
                if ((FileFlags & 0x0008) == 0)
                    Added.UnpackedSize = Unpacked;
                if ((FileFlags & 0x0004) != 0)
                    Added.DataCrc = static_cast<uint32_t>(DataCrc);
                // With "tweaked checksums" an encrypted file's hash is keyed
                // by the password, so that it tells nothing of the data to
                // one without it; it cannot be checked here. (Its data is not
                // written anyway: libarchive does not decrypt.)
                if (!TweakedChecks)
                    Added.DataBlake2sp = Hash;
                // The method is in bits 7 to 9: 0x80 gives method 1, which is compressed, and 0
                // means stored.
                Added.Stored = ((Compression >> 7) & 0x07) == 0;
                Added.Directory = (FileFlags & 0x0001) != 0;
                Added.SplitBefore = (Flags & SplitBefore) != 0;
                Added.SplitAfter = (Flags & SplitAfter) != 0;
                Facts.FileHeaders.push_back(std::move(Added));
            }
        } else if (Type == EndHead) {
            uint64_t EndFlags = 0;
            EndSeen = true;
            // Flags that cannot be read count as no further volume.
            Facts.MoreVolumesFollow = C.Vint(EndFlags) && (EndFlags & 0x0001) != 0;
            break;
        }
        const uint64_t Next = HeaderStart + HeaderSize + DataSize;
        // DataSize may be any 64-bit value, so the sum can wrap around; without this test the walk
        // could go back and loop forever.
        if (Next <= Position)
            break;
        if (Next > File.Length) {
            Facts.CutShort = true;
            break;
        }
        Position = Next;
    }
    if (!EndSeen) {
        // This holds for every way out of the loop but the end header, so a malformed header also
        // counts as a volume cut short.
        Facts.MoreVolumesFollow = LastFileSplitAfter;
        // Every RAR 5 volume ends with its end header.
        Facts.CutShort = true;
    }
}

}  // namespace

// Never raises for a file that cannot be opened or has no signature: the facts come back as
// constructed, and IsRar is set only once a signature is found. Trouble further in shows through
// CutShort, FileHeadersCut and HeadersEncrypted, next to whatever was read before it.
TRarVolumeFacts ReadRarVolumeFacts(const std::string& FileName)
{
    TRarVolumeFacts Facts;
    TFile File(FileName);
    if (File.Fd < 0)
        return Facts;
    const auto Found = FindSignature(File);
    if (!Found)
        return Facts;
    Facts.IsRar = true;
    Facts.IsRar5 = Found->Rar5;
    if (Found->Rar5)
        ReadRar5Headers(File, Found->After, Facts);
    else
        ReadRar4Headers(File, Found->After, Facts);
    return Facts;
}

}  // namespace dz::libarchive
