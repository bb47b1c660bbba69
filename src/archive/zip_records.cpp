// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/zip_records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sevenzip/compression_error.h"

namespace dz {

namespace {

constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr size_t LocalSize = 30;
constexpr size_t CentralSize = 46;
constexpr size_t EndSize = 22;
constexpr size_t Zip64LocatorSize = 20;
constexpr int64_t MaxComment = 65535;
// A directory larger than this is left to the library alone.
constexpr int64_t MaxDirectory = int64_t{256} << 20;
// How far into the file a stub may reach: as far as the library looks for
// the start of an archive.
constexpr int64_t MaxStub = 4194304;
constexpr uint16_t Zip64RecordId = 0x0001;
constexpr uint32_t Escaped32 = 0xFFFFFFFF;
constexpr uint16_t Escaped16 = 0xFFFF;

using ZipBytes::U16;
using ZipBytes::U32;

void Put16(uint8_t* At, uint32_t Value)
{
    At[0] = static_cast<uint8_t>(Value);
    At[1] = static_cast<uint8_t>(Value >> 8);
}

void Put32(uint8_t* At, uint32_t Value)
{
    Put16(At, Value);
    Put16(At + 2, Value >> 16);
}

bool ReadWhole(const TZipReadAt& ReadAt, int64_t Offset, uint8_t* Buffer, size_t Count)
{
    return Offset >= 0 && ReadAt(Offset, Buffer, Count) == Count;
}

// How an extra field ends.
enum class TExtraEnd : uint8_t {
    Whole,          // in whole records, or in fewer bytes than a record's header (padding)
    RunsPast,       // in a record whose length runs past the field
    Zip64RunsPast,  // the same, and that record is the zip64 one
};

TExtraEnd ExtraEnd(const uint8_t* Field, size_t Size)
{
    size_t At = 0;
    while (Size - At >= 4) {
        const uint16_t Id = U16(Field + At);
        const size_t Length = U16(Field + At + 2);
        if (Length > Size - At - 4)
            return Id == Zip64RecordId ? TExtraEnd::Zip64RunsPast : TExtraEnd::RunsPast;
        At += 4 + Length;
    }
    return TExtraEnd::Whole;
}

// What the extra fields seen so far say together.
struct TExtraTally {
    bool RunsPast = false;
    bool Zip64RunsPast = false;

    void Add(const uint8_t* Field, size_t Size)
    {
        const TExtraEnd End = ExtraEnd(Field, Size);
        RunsPast = RunsPast || End == TExtraEnd::RunsPast;
        Zip64RunsPast = Zip64RunsPast || End == TExtraEnd::Zip64RunsPast;
    }
};

// The central directory read from Start up to the end record at End: its
// entries' places in Directory; empty when it does not run entry by entry,
// all on the first disk and without zip64 values, exactly up to End.
std::vector<size_t> WalkDirectory(const TZipReadAt& ReadAt, int64_t Start, int64_t End,
                                  std::vector<uint8_t>& Directory)
{
    if (Start < 0 || Start > End || End - Start > MaxDirectory)
        return {};
    Directory.resize(static_cast<size_t>(End - Start));
    if (!ReadWhole(ReadAt, Start, Directory.data(), Directory.size()))
        return {};
    std::vector<size_t> Entries;
    size_t At = 0;
    while (At < Directory.size()) {
        if (Directory.size() - At < CentralSize)
            return {};
        const uint8_t* Entry = Directory.data() + At;
        if (U32(Entry) != CentralSignature || U16(Entry + 34) != 0)
            return {};
        if (U32(Entry + 20) == Escaped32 || U32(Entry + 24) == Escaped32 || U32(Entry + 42) == Escaped32)
            return {};
        const size_t Length = CentralSize + U16(Entry + 28) + U16(Entry + 30) + U16(Entry + 32);
        if (Directory.size() - At < Length)
            return {};
        Entries.push_back(At);
        At += Length;
    }
    return Entries;
}

// Whether every entry's local header stands at its offset plus Shift, before
// the directory, under the entry's name; tallies the local extra fields.
bool LocalHeadersAgree(const TZipReadAt& ReadAt, const std::vector<uint8_t>& Directory,
                       const std::vector<size_t>& Entries, int64_t Shift, int64_t DirectoryStart,
                       TExtraTally& Tally)
{
    std::vector<uint8_t> Header;
    for (const size_t At : Entries) {
        const uint8_t* Entry = Directory.data() + At;
        const size_t NameLength = U16(Entry + 28);
        const int64_t Place = static_cast<int64_t>(U32(Entry + 42)) + Shift;
        Header.resize(LocalSize);
        if (!ReadWhole(ReadAt, Place, Header.data(), LocalSize) || U32(Header.data()) != LocalSignature ||
            U16(Header.data() + 26) != NameLength)
            return false;
        const size_t ExtraLength = U16(Header.data() + 28);
        const size_t Length = LocalSize + NameLength + ExtraLength;
        if (Place + static_cast<int64_t>(Length) > DirectoryStart)
            return false;
        Header.resize(Length);
        if (!ReadWhole(ReadAt, Place + static_cast<int64_t>(LocalSize), Header.data() + LocalSize,
                       Length - LocalSize) ||
            std::memcmp(Header.data() + LocalSize, Entry + CentralSize, NameLength) != 0)
            return false;
        Tally.Add(Header.data() + LocalSize + NameLength, ExtraLength);
    }
    return true;
}

// How the local records lie, in the order of their offsets (plus Shift),
// from First, the file's first local header: header, name, extra field,
// data, and a data descriptor where the entry announces one.
struct TLocalTiling {
    // Each follows the one before without a gap, the last ending before the
    // directory at Start.
    bool Tiles = false;
    // And the last ends where the directory starts: the directory leaves out
    // no record of the file.
    bool ReachesDirectory = false;
};

TLocalTiling LocalRecordsTile(const TZipReadAt& ReadAt, const std::vector<uint8_t>& Directory,
                              const std::vector<size_t>& Entries, int64_t Shift, int64_t First, int64_t Start)
{
    constexpr uint16_t HasDescriptor = 0x0008;
    std::vector<std::pair<int64_t, size_t>> Places;
    for (const size_t At : Entries)
        Places.emplace_back(static_cast<int64_t>(U32(Directory.data() + At + 42)) + Shift, At);
    std::sort(Places.begin(), Places.end());
    // Where the record before may end; several where a descriptor may follow.
    // Nothing comes before the file's first local header (or, without
    // entries, the directory).
    std::vector<int64_t> Ends{Places.empty() ? Start : First};
    int64_t Last = -1;
    for (const auto& [Place, At] : Places) {
        if (Place == Last)
            continue;  // entries that share one record
        if (std::find(Ends.begin(), Ends.end(), Place) == Ends.end())
            return {};
        uint8_t Header[LocalSize];
        if (!ReadWhole(ReadAt, Place, Header, LocalSize))
            return {};
        const uint8_t* Entry = Directory.data() + At;
        const int64_t DataEnd = Place + static_cast<int64_t>(LocalSize + U16(Header + 26) + U16(Header + 28)) +
                                static_cast<int64_t>(U32(Entry + 20));
        Ends = {DataEnd};
        if ((U16(Entry + 8) & HasDescriptor) != 0)
            Ends.insert(Ends.end(), {DataEnd + 12, DataEnd + 16});
        Last = Place;
    }
    TLocalTiling Tiling;
    Tiling.Tiles = Ends.front() <= Start;
    Tiling.ReachesDirectory = std::find(Ends.begin(), Ends.end(), Start) != Ends.end();
    return Tiling;
}

// Where the first local header of the file starts, within the stub's
// reach; -1 when none does.
int64_t FirstLocalHeader(const TZipReadAt& ReadAt, int64_t Limit)
{
    constexpr size_t Chunk = 65536;
    std::vector<uint8_t> Bytes(Chunk + 3);
    for (int64_t Start = 0; Start < Limit; Start += Chunk) {
        const size_t Got = ReadAt(Start, Bytes.data(), Bytes.size());
        for (size_t I = 0; I + 4 <= Got && Start + static_cast<int64_t>(I) < Limit; ++I)
            if (U32(Bytes.data() + I) == LocalSignature)
                return Start + static_cast<int64_t>(I);
        if (Got < Bytes.size())
            break;
    }
    return -1;
}

}  // namespace

TZipRecords ReadZipRecords(const TZipReadAt& ReadAt, int64_t FileSize)
{
    TZipRecords Records;
    if (FileSize < static_cast<int64_t>(EndSize))
        return Records;
    // The end record is the last one whose comment reaches the end of the file.
    const int64_t TailSize = std::min<int64_t>(FileSize, static_cast<int64_t>(EndSize) + MaxComment);
    std::vector<uint8_t> Tail(static_cast<size_t>(TailSize));
    if (!ReadWhole(ReadAt, FileSize - TailSize, Tail.data(), Tail.size()))
        return Records;
    const uint8_t* End = nullptr;
    for (size_t I = Tail.size() - EndSize + 1; I-- > 0;) {
        if (U32(Tail.data() + I) == EndSignature && I + EndSize + U16(Tail.data() + I + 20) == Tail.size()) {
            End = Tail.data() + I;
            Records.EndRecord = FileSize - TailSize + static_cast<int64_t>(I);
            break;
        }
    }
    if (End == nullptr)
        return Records;
    // A zip64 archive keeps its true values elsewhere: left to the library.
    uint8_t Locator[4];
    if (Records.EndRecord >= static_cast<int64_t>(Zip64LocatorSize) &&
        ReadWhole(ReadAt, Records.EndRecord - static_cast<int64_t>(Zip64LocatorSize), Locator, 4) &&
        U32(Locator) == Zip64LocatorSignature)
        return Records;
    if (U16(End + 8) == Escaped16 || U16(End + 10) == Escaped16 || U32(End + 12) == Escaped32 ||
        U32(End + 16) == Escaped32)
        return Records;

    // The directory starts where the end record says, or as far before it
    // as the end record says it is long: one of the two may be wrong. Of
    // two that walk, the earlier holds more entries.
    const int64_t StatedOffset = U32(End + 16);
    const int64_t StatedSize = U32(End + 12);
    std::vector<uint8_t> Directory;
    std::vector<size_t> Entries;
    int64_t Start = -1;
    for (const int64_t Candidate : {std::min(StatedOffset, Records.EndRecord - StatedSize),
                                    std::max(StatedOffset, Records.EndRecord - StatedSize)}) {
        Entries = WalkDirectory(ReadAt, Candidate, Records.EndRecord, Directory);
        if (!Entries.empty() || Candidate == Records.EndRecord) {
            Start = Candidate;
            break;
        }
    }
    if (Start < 0)
        return Records;

    TExtraTally Tally;
    for (const size_t At : Entries) {
        const uint8_t* Entry = Directory.data() + At;
        Tally.Add(Entry + CentralSize + U16(Entry + 28), U16(Entry + 30));
    }
    // The local headers stand at the offsets the entries give, or all of
    // them further by the length of a stub put in front after the zip was
    // made. The first local header of the file starts the records.
    int64_t Shift = 0;
    int64_t First = -1;
    if (Entries.empty()) {
        // No entry, and no local header that one could have named.
        if (FirstLocalHeader(ReadAt, std::min<int64_t>(Start, MaxStub)) >= 0)
            return Records;
    } else {
        uint32_t Lowest = Escaped32;
        for (const size_t At : Entries)
            Lowest = std::min(Lowest, U32(Directory.data() + At + 42));
        First = FirstLocalHeader(ReadAt, std::min<int64_t>(Start, MaxStub + Lowest));
        TExtraTally Local;
        bool Agree = LocalHeadersAgree(ReadAt, Directory, Entries, 0, Start, Local);
        if (!Agree && First >= 0 && First != Lowest) {
            Shift = First - static_cast<int64_t>(Lowest);
            Local = TExtraTally();
            Agree = LocalHeadersAgree(ReadAt, Directory, Entries, Shift, Start, Local);
        }
        if (!Agree)
            return Records;
        Tally.RunsPast = Tally.RunsPast || Local.RunsPast;
        Tally.Zip64RunsPast = Tally.Zip64RunsPast || Local.Zip64RunsPast;
    }
    Records.Sound = true;
    // A header whose extra field reaches into the next record is damage, not
    // a record that runs past its field.
    const TLocalTiling Tiling = LocalRecordsTile(ReadAt, Directory, Entries, Shift, First, Start);
    Records.ExtraRunsPast = Tally.RunsPast && !Tally.Zip64RunsPast && Tiling.Tiles;

    // The end record this directory calls for: one disk, its entry count,
    // its size, and its offset as the entries count (before any stub).
    const int64_t Offset = Start - Shift;
    const size_t Count = Entries.size();
    if (Count >= Escaped16 || Offset < 0 || Offset >= Escaped32)
        return Records;
    TZipEndFields Fields{};
    Put16(Fields.data() + 4, static_cast<uint32_t>(Count));
    Put16(Fields.data() + 6, static_cast<uint32_t>(Count));
    Put32(Fields.data() + 8, static_cast<uint32_t>(Records.EndRecord - Start));
    Put32(Fields.data() + 12, static_cast<uint32_t>(Offset));
    if (std::memcmp(Fields.data(), End + 4, Fields.size()) != 0 && Tiling.ReachesDirectory)
        Records.EndFix = Fields;
    return Records;
}

void TPatchedStream::SetSize(int64_t)
{
    throw EDzCompressionError("Stream is read-only");
}

int32_t TPatchedStream::Write(const void*, int32_t)
{
    return 0;
}

int64_t TPatchedStream::Seek(int64_t Offset, uint16_t Origin)
{
    const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : GetSize();
    if (Base + Offset < 0)
        return -1;
    FPosition = Base + Offset;
    return FPosition;
}

int32_t TPatchedStream::Read(void* Buffer, int32_t Count)
{
    if (Count <= 0 || FBase.Seek(FPosition, soBeginning) != FPosition)
        return 0;
    const int32_t Got = FBase.Read(Buffer, Count);
    if (Got <= 0)
        return Got;
    // The part of the patch this read covers.
    const int64_t From = std::max(FPosition, FAt);
    const int64_t To = std::min(FPosition + Got, FAt + static_cast<int64_t>(FPatch.size()));
    if (From < To)
        std::memcpy(static_cast<uint8_t*>(Buffer) + (From - FPosition), FPatch.data() + (From - FAt),
                    static_cast<size_t>(To - From));
    FPosition += Got;
    return Got;
}

}  // namespace dz
