// SPDX-License-Identifier: LGPL-2.1-or-later
#include "libarchive/rar_data_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "libarchive/crc32.h"

namespace dz::libarchive {

namespace {

// Joins the file headers of a RAR volume set into entries, matches them with what libarchive
// lists, and verifies the data of stored entries by CRC32 and BLAKE2sp. Joining yields the parts
// that TRarStoredDataCheck follows. Blocks reach that check through Add, either from a caller or
// from RarStoredDataPasses, which reads the parts out of the volume files itself. Within the check
// Add turns gaps into zeros, Take splits bytes at part boundaries, Settle closes finished parts
// and Passed gives the verdict after the last byte.
std::string WithSlashes(std::string Path)
{
    std::replace(Path.begin(), Path.end(), '\\', '/');
    return Path;
}

bool Ascii(const std::string& Text)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed and pass as
    // ASCII.
    return std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

}  // namespace

std::vector<TRarFileEntry> JoinRarFileHeaders(const std::vector<TRarVolumeFacts>& Volumes)
{
    std::vector<TRarFileEntry> Entries;
    bool LastSplitAfter = false;
    for (size_t Volume = 0; Volume < Volumes.size(); ++Volume) {
        for (const TRarFileHeader& Header : Volumes[Volume].FileHeaders) {
            const TRarDataPart Part{Volume, Header.DataOffset, Header.PackedSize, Header.DataCrc,
                                    Header.DataBlake2sp};
            // Entries.back() exists here, since LastSplitAfter starts false and turns true only
            // after an entry was added. A continuation whose beginning is not just before it
            // becomes an entry of its own.
            if (Header.SplitBefore && LastSplitAfter && Entries.back().Header.Name == Header.Name) {
                Entries.back().Parts.push_back(Part);
                Entries.back().Stored = Entries.back().Stored && Header.Stored;
            } else {
                Entries.push_back({Header, {Part}, Header.Stored});
            }
            LastSplitAfter = Header.SplitAfter;
        }
        if (Volumes[Volume].FileHeadersCut)
            break;
    }
    return Entries;
}

bool RarHeadersDescribe(const TRarFileEntry& Headers, const TEntry& Entry, bool Rar5)
{
    // Only a file's data is checked here; what else libarchive makes of a
    // header (a folder, a link) follows the attributes too.
    if ((Entry.Mode & 0170000) != 0100000)
        return true;
    if (Headers.Header.Directory)
        return false;
    // A size missing on either side rules nothing out.
    if (Entry.Size && Headers.Header.UnpackedSize && static_cast<uint64_t>(*Entry.Size) != *Headers.Header.UnpackedSize)
        return false;
    // A RAR 2.9/4 name in Unicode, or in a legacy code page, reaches libarchive's
    // list converted.
    if (!Rar5 && (Headers.Header.NameInUnicode || !Ascii(Headers.Header.Name)))
        return true;
    return WithSlashes(Headers.Header.Name) == WithSlashes(Entry.Path);
}

bool RarDataHasCheck(const TRarFileEntry& Headers)
{
    return !Headers.Parts.empty() && (Headers.Parts.back().Crc || Headers.Parts.back().Blake2sp);
}

// FParts refers to the caller's vector, which must outlive this object.
TRarStoredDataCheck::TRarStoredDataCheck(const std::vector<TRarDataPart>& Parts) : FParts(Parts)
{
    if (std::any_of(Parts.begin(), Parts.end(), [](const TRarDataPart& Part) { return Part.Blake2sp.has_value(); })) {
        FWholeHash.emplace();
        // Settle uses FOwnHash only for parts before the last, so a single part never needs it.
        if (Parts.size() > 1)
            FOwnHash.emplace();
    }
    // Passes leading parts of size 0, which no byte would ever complete.
    Settle();
}

void TRarStoredDataCheck::Add(int64_t Offset, const void* Data, size_t Size)
{
    // Bytes already hashed cannot be taken back, so a block that starts before FEnd fails the
    // check for good.
    if (Offset < 0 || static_cast<uint64_t>(Offset) < FEnd) {
        FFailed = true;
        return;
    }
    static constexpr std::array<unsigned char, 4096> Zeros{};
    // With FEnd 100 and Offset 10100, the gap of 10000 goes in as 4096, 4096 and 1808 zeros.
    for (uint64_t Gap = static_cast<uint64_t>(Offset) - FEnd; Gap > 0 && !FFailed;) {
        const size_t Count = static_cast<size_t>(std::min<uint64_t>(Gap, Zeros.size()));
        Take(Zeros.data(), Count);
        Gap -= Count;
    }
    Take(static_cast<const unsigned char*>(Data), Size);
}

void TRarStoredDataCheck::Take(const unsigned char* Bytes, size_t Size)
{
    FEnd += Size;
    while (Size > 0 && !FFailed) {
        if (FPart >= FParts.size()) {
            FFailed = true;  // more data than the headers give
            return;
        }
        // With parts of 100 and 50 bytes, a block of 120 gives 100 to the first and 20 to the
        // second. Settle has moved past full parts before the last, so Left is above 0 for them
        // and each turn makes progress.
        const uint64_t Left = FParts[FPart].Size - FInPart;
        // The last part takes what comes; its size is checked at the end.
        const size_t Count = FPart + 1 == FParts.size() ? Size : static_cast<size_t>(std::min<uint64_t>(Left, Size));
        FWhole = UpdateCrc32(FWhole, Bytes, Count);
        FOwn = UpdateCrc32(FOwn, Bytes, Count);
        if (FWholeHash)
            FWholeHash->Update(Bytes, Count);
        if (FOwnHash)
            FOwnHash->Update(Bytes, Count);
        FInPart += Count;
        Bytes += Count;
        Size -= Count;
        Settle();
    }
}

void TRarStoredDataCheck::Settle()
{
    // The last part is never passed here: its check may cover the whole file, which is for Passed
    // to decide.
    while (!FFailed && FPart + 1 < FParts.size() && FInPart == FParts[FPart].Size) {
        const TRarDataPart& Part = FParts[FPart];
        if (Part.Crc && *Part.Crc != FOwn)
            FFailed = true;
        if (Part.Blake2sp && *Part.Blake2sp != FOwnHash->Final())
            FFailed = true;
        ++FPart;
        // Only the part's own sums start over; FWhole and FWholeHash run on across all parts.
        FInPart = 0;
        FOwn = 0;
        if (FOwnHash)
            FOwnHash.emplace();
    }
}

bool TRarStoredDataCheck::Passed()
{
    Settle();
    if (FFailed || FParts.empty() || FPart + 1 != FParts.size())
        return false;
    const TRarDataPart& Last = FParts.back();
    // A last part without any check fails too, as nothing would vouch for the whole.
    if (FInPart != Last.Size || (!Last.Crc && !Last.Blake2sp))
        return false;
    // The part's own CRC32 is accepted as well only in a split file, where every earlier part has
    // met its own check, if it gives one.
    if (Last.Crc && *Last.Crc != FWhole && !(FParts.size() > 1 && *Last.Crc == FOwn))
        return false;
    if (Last.Blake2sp) {
        const TBlake2sDigest Whole = FWholeHash->Final();
        if (*Last.Blake2sp != Whole && !(FOwnHash && *Last.Blake2sp == FOwnHash->Final()))
            return false;
    }
    return true;
}

bool RarStoredDataPasses(const std::vector<std::string>& VolumeFiles, const std::vector<TRarDataPart>& Parts,
                         uint64_t Limit)
{
    // The sum is held against Limit before any file is opened, because each part is read into
    // memory whole.
    uint64_t Total = 0;
    for (const TRarDataPart& Part : Parts) {
        if (Part.Volume >= VolumeFiles.size())
            return false;
        Total += Part.Size;
    }
    if (Total > Limit)
        return false;
    TRarStoredDataCheck Check(Parts);
    std::vector<unsigned char> Bytes;
    int64_t At = 0;
    for (const TRarDataPart& Part : Parts) {
        const int Fd = ::open(VolumeFiles[Part.Volume].c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0)
            return false;
        Bytes.resize(static_cast<size_t>(Part.Size));
        size_t Got = 0;
        // pread may return less than asked, so it is repeated until the part is full, the file
        // ends or an error comes.
        while (Got < Bytes.size()) {
            const ssize_t Read = ::pread(Fd, Bytes.data() + Got, Bytes.size() - Got,
                                         static_cast<off_t>(Part.Offset + Got));
            if (Read <= 0)
                break;
            Got += static_cast<size_t>(Read);
        }
        ::close(Fd);
        if (Got != Bytes.size())
            return false;
        // At grows by exactly the bytes read, so Add sees no gaps here.
        Check.Add(At, Bytes.data(), Bytes.size());
        At += static_cast<int64_t>(Bytes.size());
    }
    return Check.Passed();
}

}  // namespace dz::libarchive
