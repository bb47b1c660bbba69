// SPDX-License-Identifier: LGPL-2.1-or-later
#include "names/lha_names.h"

#include <cstring>

namespace dz {

namespace {

// Walks an LHA archive from header to header and collects the file and folder names stored in
// UTF-16. ReadLhaDeclaredNames reads the start of a header, finds by its level where the chain of
// extended headers begins, follows that chain and hands the two name kinds to FromUtf16 and
// FolderFromUtf16, then skips the packed data to the next header. A header that breaks the walk
// discards all names gathered so far, so the caller gets either one element per header or nothing.
// A name that does not decode only leaves its own field unset.
constexpr uint8_t kUtf16Name = 0x44;
constexpr uint8_t kUtf16Folder = 0x45;
// More headers than this, or extended headers larger, are no archive a
// maker wrote: the walk gives up rather than read on.
constexpr size_t kMostHeaders = 1u << 24;
constexpr uint64_t kLargestExtendedHeader = 1u << 20;

// Reads Width bytes, lowest first, by folding them in from the last: 34 12 gives 0x1234. The
// result has 32 bits, so Width must not exceed 4.
uint32_t Little(const uint8_t* Bytes, size_t Width)
{
    uint32_t Value = 0;
    for (size_t I = Width; I > 0; --I)
        Value = (Value << 8) | Bytes[I - 1];
    return Value;
}

// Little-endian UTF-16, surrogate pairs joined; nothing for a lone surrogate
// or a NUL, which no name holds.
std::optional<std::wstring> FromUtf16(const uint8_t* Bytes, size_t Size)
{
    if (Size % 2 != 0)
        return std::nullopt;
    std::wstring Text;
    for (size_t I = 0; I < Size; I += 2) {
        uint32_t Unit = Little(Bytes + I, 2);
        if (Unit >= 0xDC00 && Unit <= 0xDFFF)
            return std::nullopt;
        if (Unit >= 0xD800 && Unit <= 0xDBFF) {
            if (I + 4 > Size)
                return std::nullopt;
            const uint32_t Low = Little(Bytes + I + 2, 2);
            if (Low < 0xDC00 || Low > 0xDFFF)
                return std::nullopt;
            // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            Unit = 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00);
            I += 2;
        }
        if (Unit == 0)
            return std::nullopt;
        Text.push_back(static_cast<wchar_t>(Unit));
    }
    return Text;
}

// A folder's parts are parted by U+FFFF (as the code-page folder's are by
// 0xFF), by some makers by a backslash: joined by '/', empty parts dropped.
std::optional<std::wstring> FolderFromUtf16(const uint8_t* Bytes, size_t Size)
{
    // U+FFFF is no surrogate, so the separators survive the decoding and can be split on
    // afterwards.
    std::optional<std::wstring> Text = FromUtf16(Bytes, Size);
    if (!Text)
        return std::nullopt;
    std::wstring Folder;
    std::wstring Part;
    const auto EndPart = [&] {
        if (!Part.empty())
            Folder += (Folder.empty() ? L"" : L"/") + Part;
        Part.clear();
    };
    for (const wchar_t C : *Text) {
        if (C == 0xFFFF || C == L'\\' || C == L'/')
            EndPart();
        else
            Part.push_back(C);
    }
    // The last part needs no separator after it; without this call a, U+FFFF, b would give "a"
    // instead of "a/b".
    EndPart();
    return Folder;
}

}  // namespace

std::vector<TLhaDeclaredName> ReadLhaDeclaredNames(const TLhaReadAt& ReadAt, int64_t Size)
{
    std::vector<TLhaDeclaredName> Names;
    int64_t Position = 0;
    while (Position < Size) {
        uint8_t Base[32] = {};
        const size_t Got = ReadAt(Position, Base, sizeof Base);
        // Tested before the length, because the mark may be the file's last byte, and then Got is
        // only 1.
        if (Got >= 1 && Base[0] == 0)
            return Names;  // the end mark
        if (Got < 22 || Names.size() >= kMostHeaders || Base[2] != '-' || Base[6] != '-')
            return {};
        const unsigned Level = Base[20];
        const uint64_t Packed = Little(Base + 7, 4);
        TLhaDeclaredName Name;
        Name.IsFolder = std::memcmp(Base + 2, "-lhd-", 5) == 0;
        // Where the extended headers start, the width of their sizes, and
        // where the header (level 1: the header before them) ends.
        uint64_t Extended = 0;
        uint64_t NextSize = 0;
        size_t SizeWidth = 2;
        uint64_t HeaderEnd = 0;
        switch (Level) {
        case 0:
            HeaderEnd = uint64_t{Base[0]} + 2;
            break;
        case 1: {
            HeaderEnd = uint64_t{Base[0]} + 2;
            // The last two bytes of this header hold the size of the first extended header; with
            // the 25 bytes before them, 27 is the least.
            if (HeaderEnd < 2 + 25u)
                return {};
            uint8_t Size2[2];
            if (ReadAt(Position + static_cast<int64_t>(HeaderEnd) - 2, Size2, 2) != 2)
                return {};
            Extended = static_cast<uint64_t>(Position) + HeaderEnd;
            NextSize = Little(Size2, 2);
            break;
        }
        case 2:
            if (Got < 26)
                return {};
            HeaderEnd = Little(Base, 2);
            Extended = static_cast<uint64_t>(Position) + 26;
            NextSize = Little(Base + 24, 2);
            break;
        case 3:
            if (Got < 32)
                return {};
            SizeWidth = 4;
            HeaderEnd = Little(Base + 24, 4);
            Extended = static_cast<uint64_t>(Position) + 32;
            NextSize = Little(Base + 28, 4);
            break;
        default:
            return {};
        }
        // Level 1 counts its extended headers in the packed size.
        uint64_t ExtendedBytes = 0;
        std::vector<uint8_t> Header;
        while (NextSize != 0) {
            // A size counts the type byte, the data and the next size field, so it is at least 3,
            // or 5 at level 3; anything less would make DataSize wrap around.
            if (NextSize < 1 + SizeWidth || NextSize > kLargestExtendedHeader ||
                Extended + NextSize > static_cast<uint64_t>(Size))
                return {};
            Header.resize(NextSize);
            if (ReadAt(static_cast<int64_t>(Extended), Header.data(), Header.size()) != Header.size())
                return {};
            const uint8_t* Data = Header.data() + 1;
            const size_t DataSize = NextSize - 1 - SizeWidth;
            if (Header[0] == kUtf16Name)
                Name.Name = FromUtf16(Data, DataSize);
            else if (Header[0] == kUtf16Folder)
                Name.Folder = FolderFromUtf16(Data, DataSize);
            Extended += NextSize;
            ExtendedBytes += NextSize;
            NextSize = Little(Header.data() + NextSize - SizeWidth, SizeWidth);
        }
        // At level 1 Packed already covers the extended headers: with HeaderEnd 40, 30 bytes of
        // them and Packed 130, the next header is 170 bytes on, not 200.
        uint64_t Next = static_cast<uint64_t>(Position) + HeaderEnd + Packed;
        if (Level == 2 || Level == 3) {
            if (Extended > static_cast<uint64_t>(Position) + HeaderEnd)
                return {};
        } else if (Level == 1 && ExtendedBytes > Packed) {
            return {};
        }
        // Next may equal Size: an archive without an end mark then leaves the loop and keeps its
        // names.
        if (HeaderEnd < 22 || Next <= static_cast<uint64_t>(Position) || Next > static_cast<uint64_t>(Size))
            return {};
        Names.push_back(std::move(Name));
        Position = static_cast<int64_t>(Next);
    }
    return Names;
}

}  // namespace dz
