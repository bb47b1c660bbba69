// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/zip_stored_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "libarchive/crc32.h"

namespace dz {

using ZipBytes::U16;
using ZipBytes::U32;
using ZipBytes::U64;

namespace {

// Decides whether a zip item stored without compression can be copied byte for byte, and copies it
// while a second thread checksums what landed. StoredDataStart holds the item's local header
// against the expected size and checksum, turning to the data descriptor or the zip64 record when
// the header leaves them there, and gives the offset to copy from. CopyStoredBytes then moves the
// bytes on the calling thread and publishes its running total through a TCopiedSoFar, and the
// checker thread reads the target no further than that total. The checksum is handed back without
// being compared here.
constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t DescriptorSignature = 0x08074B50;
constexpr int64_t LocalSize = 30;
// Bit 0 marks an encrypted item, bit 6 strong encryption and bit 13 masked header values; one of
// them is enough to rule out the copy.
constexpr uint16_t EncryptedFlags = 0x0001 | 0x0040 | 0x2000;
constexpr uint16_t DescriptorFlag = 0x0008;
constexpr uint16_t Zip64RecordId = 0x0001;
constexpr uint32_t Escaped32 = 0xFFFFFFFF;

// The zip64 record's sizes in a local header: the original size, then the
// compressed one, each present where the header's field is escaped.
bool Zip64SizesMatch(const std::vector<uint8_t>& Extra, bool OriginalEscaped, bool PackedEscaped, uint64_t Size)
{
    size_t At = 0;
    // The subtraction cannot wrap: Length is held against what is left before At moves, so At
    // never passes the end.
    while (Extra.size() - At >= 4) {
        const uint16_t Id = U16(Extra.data() + At);
        const size_t Length = U16(Extra.data() + At + 2);
        if (Length > Extra.size() - At - 4)
            return false;
        if (Id == Zip64RecordId) {
            const uint8_t* Field = Extra.data() + At + 4;
            // With both sizes escaped the record needs 16 bytes, original first. With the
            // compressed size alone it needs 8, and that size then stands at offset 0, not 8.
            const size_t Needed = (OriginalEscaped ? 8 : 0) + (PackedEscaped ? 8 : 0);
            if (Length < Needed)
                return false;
            if (OriginalEscaped && U64(Field) != Size)
                return false;
            return !PackedEscaped || U64(Field + (OriginalEscaped ? 8 : 0)) == Size;
        }
        At += 4 + Length;
    }
    return false;
}

// The data descriptor after the data: an optional signature, the CRC, then
// the two sizes in 32 or 64 bits.
bool DescriptorMatches(const TZipReadAt& ReadAt, int64_t FileSize, int64_t At, uint64_t Size, uint32_t Crc)
{
    // 24 bytes hold the longest form: signature 4, CRC 4, two 64-bit sizes 16. Near the end of the
    // file fewer are read, and the length checks below decide which forms still fit.
    uint8_t Bytes[24] = {};
    const auto Count = static_cast<size_t>(std::clamp<int64_t>(FileSize - At, 0, sizeof Bytes));
    if (ReadAt(At, Bytes, Count) != Count)
        return false;
    // The form without a signature is tried first, since a CRC may happen to equal the signature's
    // value.
    for (const size_t Skip : {size_t{0}, size_t{4}}) {
        if (Skip == 4 && (Count < 4 || U32(Bytes) != DescriptorSignature))
            break;
        const uint8_t* Fields = Bytes + Skip;
        const size_t Left = Count - Skip;
        if (Left < 12 || U32(Fields) != Crc)
            continue;
        // Size keeps its 64 bits in this comparison, so an item of 4 GiB or more can match only
        // the long form below.
        if (U32(Fields + 4) == Size && U32(Fields + 8) == Size)
            return true;
        if (Left >= 20 && U64(Fields + 4) == Size && U64(Fields + 12) == Size)
            return true;
    }
    return false;
}

}  // namespace

std::optional<int64_t> StoredDataStart(const TZipReadAt& ReadAt, int64_t FileSize, int64_t HeaderOffset,
                                       uint64_t Size, uint32_t Crc)
{
    uint8_t Header[LocalSize];
    // Subtracting from FileSize keeps a huge offset from overflowing, and a file under 30 bytes
    // gives a negative limit that no offset meets.
    if (HeaderOffset < 0 || HeaderOffset > FileSize - LocalSize ||
        ReadAt(HeaderOffset, Header, sizeof Header) != sizeof Header || U32(Header) != LocalSignature)
        return std::nullopt;
    const uint16_t Flags = U16(Header + 6);
    if ((Flags & EncryptedFlags) != 0 || U16(Header + 8) != 0)
        return std::nullopt;
    const int64_t ExtraLength = U16(Header + 28);
    // The name and extra lengths are the local header's own, which may differ from the
    // directory's. A header at 100 with an 8-byte name and 20 extra bytes puts the data at 158.
    const int64_t Start = HeaderOffset + LocalSize + U16(Header + 26) + ExtraLength;
    // The first test must come first: it bounds Size so that the cast to a signed type keeps its
    // value.
    if (Size > static_cast<uint64_t>(FileSize) || Start > FileSize - static_cast<int64_t>(Size))
        return std::nullopt;
    // With this flag the header's own CRC and sizes are not consulted; the descriptor alone
    // decides.
    if ((Flags & DescriptorFlag) != 0)
        return DescriptorMatches(ReadAt, FileSize, Start + static_cast<int64_t>(Size), Size, Crc)
                   ? std::optional<int64_t>(Start)
                   : std::nullopt;
    if (U32(Header + 14) != Crc)
        return std::nullopt;
    const uint32_t Packed = U32(Header + 18);
    const uint32_t Original = U32(Header + 22);
    if (Packed != Escaped32 && Original != Escaped32)
        return Packed == Size && Original == Size ? std::optional<int64_t>(Start) : std::nullopt;
    // Escaped sizes stand in a zip64 record of the extra field.
    if (ExtraLength == 0 || (Packed != Escaped32 && Packed != Size) || (Original != Escaped32 && Original != Size))
        return std::nullopt;
    std::vector<uint8_t> Extra(static_cast<size_t>(ExtraLength));
    if (ReadAt(Start - ExtraLength, Extra.data(), Extra.size()) != Extra.size())
        return std::nullopt;
    return Zip64SizesMatch(Extra, Original == Escaped32, Packed == Escaped32, Size) ? std::optional<int64_t>(Start)
                                                                                    : std::nullopt;
}

namespace {

// The bytes the copy has put into the target so far, handed to the thread
// that reads them back.
class TCopiedSoFar {
public:
    // Count is the total so far, not the last step.
    void Reach(int64_t Count)
    {
        {
            std::lock_guard Guard(FLock);
            FCount = Count;
        }
        FChanged.notify_one();
    }
    void End()
    {
        {
            std::lock_guard Guard(FLock);
            FEnded = true;
        }
        FChanged.notify_one();
    }
    // Waits until more than Seen bytes are there or the copy has ended;
    // returns how many are there.
    int64_t WaitBeyond(int64_t Seen, bool& Ended)
    {
        std::unique_lock Guard(FLock);
        // The condition is tested under the lock before sleeping, so a notification sent before
        // the wait began is not lost.
        FChanged.wait(Guard, [&] { return FCount > Seen || FEnded; });
        Ended = FEnded;
        return FCount;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    int64_t FCount = 0;
    bool FEnded = false;
};

// The copy goes in steps of this size: progress and a cancel are heard
// between them, and the reading back follows one step behind.
constexpr int64_t CopyStep = 8 << 20;
constexpr size_t ReadBackBuffer = 1 << 20;

}  // namespace

// A 20 MiB item goes in steps of 8, 8 and 4 MiB. A Size of zero makes no step and no Progress
// call, and gives a CRC of 0.
TStoredCopy CopyStoredBytes(int Source, int64_t Start, int64_t Size, TFileStream& Target,
                            const std::function<bool(int64_t Done)>& Progress)
{
    TStoredCopy Result;
    const int64_t Base = Target.Seek(0, soCurrent);
    if (Base < 0) {
        Result.Error = errno;
        return Result;
    }
    TCopiedSoFar Copied;
    // The checker writes these two without a lock; they may be read here only after the join.
    uint32_t Crc = 0;
    int ReadBackError = 0;
    std::thread Checker([&] {
        std::vector<uint8_t> Buffer(ReadBackBuffer);
        int64_t Checked = 0;
        for (;;) {
            bool Ended = false;
            const int64_t Have = Copied.WaitBeyond(Checked, Ended);
            while (Checked < Have) {
                const auto Want = static_cast<size_t>(std::min<int64_t>(Have - Checked, ReadBackBuffer));
                const size_t Got = Target.ReadAt(Base + Checked, Buffer.data(), Want);
                if (Got != Want) {
                    // A read that ends early need not set errno, so EIO stands in to keep the
                    // failure from looking like success.
                    ReadBackError = errno != 0 ? errno : EIO;
                    return;
                }
                Crc = libarchive::UpdateCrc32(Crc, Buffer.data(), Got);
                Checked += static_cast<int64_t>(Got);
            }
            // The end is announced after the last total, so a total seen together with Ended is
            // final.
            if (Ended && Checked >= Have)
                return;
        }
    });
    while (Result.Copied < Size) {
        const int64_t Step = std::min(CopyStep, Size - Result.Copied);
        const int64_t Done = Target.CopyFrom(Source, Start + Result.Copied, Step);
        if (Done < 0) {
            Result.Error = Target.LastWriteError();
            break;
        }
        Result.Copied += Done;
        Copied.Reach(Result.Copied);
        if (Done < Step)
            break;
        // A refusal after the last step still sets Cancelled, although Copied then equals Size.
        if (!Progress(Result.Copied)) {
            Result.Cancelled = true;
            break;
        }
    }
    // This must precede the join, or the checker would wait for bytes that never come.
    Copied.End();
    Checker.join();
    // A write error takes precedence over one from reading back. After a failed read-back, Crc
    // covers only the bytes before it.
    if (Result.Error == 0 && ReadBackError != 0)
        Result.Error = ReadBackError;
    Result.Crc = Crc;
    return Result;
}

}  // namespace dz
