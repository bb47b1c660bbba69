// SPDX-License-Identifier: LGPL-2.1-or-later
// The copy of a large stored zip item apart from the codec library: which
// local headers let it happen, and the copy itself (bytes, the CRC of what
// landed, a cancel, a source that ends early). Also under ThreadSanitizer:
// the CRC is computed by a second thread.
#include "archive/zip_stored_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libarchive/crc32.h"
#include "support/test_support.h"

using dz::StoredDataStart;
using dz::test::TempDir;

namespace {

// Stores the low 16 bits of Value low byte first, whatever the host's byte order. Higher bits are
// dropped, which Put32 relies on for its lower half. Both bytes must already exist in Bytes, as
// nothing here grows it.
void Put16(std::string& Bytes, size_t At, uint32_t Value)
{
    Bytes[At] = static_cast<char>(Value);
    Bytes[At + 1] = static_cast<char>(Value >> 8);
}

void Put32(std::string& Bytes, size_t At, uint32_t Value)
{
    Put16(Bytes, At, Value);
    Put16(Bytes, At + 2, Value >> 16);
}

std::string Le32(uint32_t Value)
{
    std::string Bytes(4, '\0');
    Put32(Bytes, 0, Value);
    return Bytes;
}

// The low half goes first, so the eight bytes are little-endian as a whole: 100 gives 64 00 00 00
// 00 00 00 00 in hex.
std::string Le64(uint64_t Value)
{
    return Le32(static_cast<uint32_t>(Value)) + Le32(static_cast<uint32_t>(Value >> 32));
}

// Crc and Size play the directory's values, which StartIn passes on every call; a case disagrees
// with them by changing its header or descriptor. Crc is a fixed number and is not computed from
// the zeros in the item.
constexpr uint32_t Crc = 0x12345678;
constexpr uint32_t Size = 100;
const std::string Name = "item.bin";

// A local header of a stored item of Size bytes, its data (zeros) and what
// follows it; Change alters the header before the extra field is added.
struct Header {
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint32_t HeaderCrc = Crc;
    uint32_t Packed = Size;
    uint32_t Original = Size;
    std::string Extra;
    std::string After;  // a data descriptor, say

    // Lays out the 30 fixed bytes, then name, extra field, data and After. The name and extra
    // lengths are taken from the strings, so they stay true when a case adds an extra field. The
    // data is Size bytes even when Packed claims otherwise, so such a case differs in the stated
    // field alone.
    std::string Bytes() const
    {
        std::string Out(30, '\0');
        Put32(Out, 0, 0x04034B50);
        Put16(Out, 6, Flags);
        Put16(Out, 8, Method);
        Put32(Out, 14, HeaderCrc);
        Put32(Out, 18, Packed);
        Put32(Out, 22, Original);
        Put16(Out, 26, static_cast<uint32_t>(Name.size()));
        Put16(Out, 28, static_cast<uint32_t>(Extra.size()));
        return Out + Name + Extra + std::string(Size, '\0') + After;
    }
};

// Tag 1 marks the zip64 record. Its length counts the two sizes but not the four bytes of tag and
// length, so it is 16 here and the whole field takes 20 bytes. The original size comes before the
// packed one, the reverse of the fixed header.
std::string Zip64Extra(uint64_t Original, uint64_t Packed)
{
    std::string Record = Le64(Original) + Le64(Packed);
    std::string Out(4, '\0');
    Put16(Out, 0, 1);
    Put16(Out, 2, static_cast<uint32_t>(Record.size()));
    return Out + Record;
}

struct StartCase {
    const char* Label;
    Header Local;
    bool Taken;
};

std::optional<int64_t> StartIn(const std::string& File, int64_t Offset = 0)
{
    // Reads like pread: a short count near the end and 0 at or past it, so a header cut short
    // shows up as missing bytes.
    const auto ReadAt = [&File](int64_t At, uint8_t* Buffer, size_t Count) -> size_t {
        if (Count == 0 || At < 0 || static_cast<size_t>(At) >= File.size())
            return 0;
        const size_t Got = std::min(Count, File.size() - static_cast<size_t>(At));
        std::memcpy(Buffer, File.data() + At, Got);
        return Got;
    };
    return StoredDataStart(ReadAt, static_cast<int64_t>(File.size()), Offset, Size, Crc);
}

}  // namespace

TEST(StoredDataStart, TakesOnlyAHeaderThatAgreesWithTheDirectory)
{
    const std::string Descriptor = Le32(Crc) + Le32(Size) + Le32(Size);
    const auto With = [](const std::function<void(Header&)>& Change) {
        Header H;
        Change(H);
        return H;
    };
    // Flag bit 3 (value 8) says that the CRC and sizes follow the data, so the header's own fields
    // are zero and After has to supply them.
    const auto Described = [&](const std::string& After) {
        return With([&](Header& H) {
            H.Flags = 8;
            H.HeaderCrc = H.Packed = H.Original = 0;
            H.After = After;
        });
    };
    // 0xFFFFFFFF in a 32-bit size field sends the reader to the zip64 record. The original size
    // there stays right, so Packed alone decides the case.
    const auto Zip64 = [&](uint64_t Packed) {
        return With([&](Header& H) {
            H.Packed = H.Original = 0xFFFFFFFF;
            H.Extra = Zip64Extra(Size, Packed);
        });
    };
    const StartCase Cases[] = {
        {"sizes and CRC in the header", Header{}, true},
        {"another CRC", With([](Header& H) { H.HeaderCrc = Crc ^ 1; }), false},
        {"another stored size", With([](Header& H) { H.Packed = Size + 1; }), false},
        {"another original size", With([](Header& H) { H.Original = Size - 1; }), false},
        {"deflated", With([](Header& H) { H.Method = 8; }), false},
        {"encrypted", With([](Header& H) { H.Flags = 1; }), false},
        {"strongly encrypted", With([](Header& H) { H.Flags = 0x40; }), false},
        {"a descriptor with its signature", Described(Le32(0x08074B50) + Descriptor), true},
        {"a descriptor without one", Described(Descriptor), true},
        {"a zip64 descriptor", Described(Le32(0x08074B50) + Le32(Crc) + Le64(Size) + Le64(Size)), true},
        {"a descriptor of another CRC", Described(Le32(Crc ^ 1) + Le32(Size) + Le32(Size)), false},
        {"a descriptor of another size", Described(Le32(Crc) + Le32(Size + 1) + Le32(Size + 1)), false},
        {"no descriptor where one is said", Described(""), false},
        {"zip64 sizes", Zip64(Size), true},
        {"zip64 sizes of another item", Zip64(Size + 1), false},
        {"escaped sizes without a zip64 record", With([](Header& H) { H.Packed = H.Original = 0xFFFFFFFF; }), false},
    };
    for (const StartCase& C : Cases) {
        const std::string File = C.Local.Bytes();
        const auto Start = StartIn(File);
        EXPECT_EQ(Start.has_value(), C.Taken) << C.Label;
        // EXPECT_EQ lets the test go on after a mismatch, so an empty result must not be
        // dereferenced. The start is 30 + 8 = 38 for a plain header and 58 with the 20-byte zip64
        // field.
        if (Start) {
            EXPECT_EQ(*Start, static_cast<int64_t>(30 + Name.size() + C.Local.Extra.size())) << C.Label;
        }
    }
}

TEST(StoredDataStart, TakesNoHeaderElsewhereOrCutShort)
{
    // Four bytes ahead of the header, as in an archive with a stub, move the data start to 4 + 30
    // + 8 = 42. At offset 0 the reader meets "stub" instead of the signature.
    const std::string File = "stub" + Header{}.Bytes();
    EXPECT_EQ(StartIn(File, 4), std::optional<int64_t>(4 + 30 + static_cast<int64_t>(Name.size())));
    EXPECT_FALSE(StartIn(File, 0));
    EXPECT_FALSE(StartIn(File, -1));
    // The data runs past the end of the file.
    EXPECT_FALSE(StartIn(File.substr(0, File.size() - 1), 4));
}

namespace {

class StoredCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        Source = dz::test::BinaryBytes(Bytes, 5);
        // The payload begins at offset 4, after "head", so a copy that ignored its start offset
        // would give other bytes and another CRC.
        dz::test::WriteFile(Dir / "source", "head" + Source);
        SourceFile = std::make_unique<dz::TFileStream>(Dir / "source", O_RDONLY);
        Target = std::make_unique<dz::TFileStream>(Dir / "target", O_RDWR | O_CREAT | O_EXCL);
    }

    // Not a multiple of the 8 MiB between progress calls, so the last step is a short one of 4 MiB
    // + 3 bytes.
    static constexpr size_t Bytes = (20 << 20) + 3;
    TempDir Dir;
    std::string Source;
    std::unique_ptr<dz::TFileStream> SourceFile;
    std::unique_ptr<dz::TFileStream> Target;
};

}  // namespace

TEST_F(StoredCopy, CopiesTheBytesAndComputesTheCrcOfWhatLanded)
{
    std::vector<int64_t> Steps;
    const dz::TStoredCopy Copy = dz::CopyStoredBytes(SourceFile->Handle(), 4, Bytes, *Target, [&](int64_t Done) {
        Steps.push_back(Done);
        return true;
    });
    EXPECT_EQ(Copy.Copied, static_cast<int64_t>(Bytes));
    EXPECT_EQ(Copy.Error, 0);
    EXPECT_FALSE(Copy.Cancelled);
    EXPECT_EQ(Copy.Crc, dz::libarchive::UpdateCrc32(0, Source.data(), Source.size()));
    EXPECT_TRUE(dz::test::ReadFile(Dir / "target") == Source);
    // Progress gets the running total, not the size of the step: 8388608, 16777216, then 20971523
    // at the end.
    EXPECT_EQ(Steps, (std::vector<int64_t>{8 << 20, 16 << 20, static_cast<int64_t>(Bytes)}));
}

TEST_F(StoredCopy, StopsWhenProgressSaysSo)
{
    // The first progress call comes after 8 MiB, so refusing there leaves exactly that much
    // counted as copied. A cancel is told by its own flag and leaves Error at 0.
    const dz::TStoredCopy Copy =
        dz::CopyStoredBytes(SourceFile->Handle(), 4, Bytes, *Target, [](int64_t) { return false; });
    EXPECT_TRUE(Copy.Cancelled);
    EXPECT_EQ(Copy.Copied, 8 << 20);
    EXPECT_EQ(Copy.Error, 0);
}

TEST_F(StoredCopy, ASourceThatEndsEarlyGivesFewerBytes)
{
    // Starting 100 bytes into the payload while still asking for all of Bytes leaves the source
    // 100 short. That is not reported as an error, so a caller has to compare Copied with what it
    // asked for; the CRC covers just the bytes that were there.
    const dz::TStoredCopy Copy =
        dz::CopyStoredBytes(SourceFile->Handle(), 4 + 100, Bytes, *Target, [](int64_t) { return true; });
    EXPECT_EQ(Copy.Copied, static_cast<int64_t>(Bytes) - 100);
    EXPECT_EQ(Copy.Error, 0);
    EXPECT_EQ(Copy.Crc, dz::libarchive::UpdateCrc32(0, Source.data() + 100, Source.size() - 100));
}
