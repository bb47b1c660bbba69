// SPDX-License-Identifier: LGPL-2.1-or-later
// The RAR volume set and header reader through their own calls, on the real
// archives of the fixtures, copies named otherwise, and copies with bytes
// flipped or cut off.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "libarchive/rar_headers.h"
#include "libarchive/rar_volume_set.h"
#include "support/test_support.h"

using namespace dz::libarchive;
using namespace dz::test;

namespace {

// The folder is fixed when the test is compiled, so the build must define the macro. The tests
// read fixtures in place and do every rename, removal or damage on copies in a TempDir.
const fs::path Fixtures = DOZIDEVO_RAR_FIXTURES;

// Copies fixture From into Dir as To.
void CopyFixture(const TempDir& Dir, const std::string& From, const std::string& To)
{
    // Without options copy_file raises when the source is missing or the target exists, so a
    // mistyped fixture or two copies under one name fail the test at once.
    fs::copy_file(Fixtures / From, Dir / To);
}

// What the set is, with names below Dir: "a b c" and "missing: x".
std::string SetText(const TempDir& Dir, const TRarVolumeSet& Set)
{
    // The closing slash makes the prefix end at a folder boundary. A path that doesn't start with
    // it is shown whole, so a volume reported from elsewhere stands out in the comparison.
    const std::string Prefix = Dir.Path().string() + "/";
    std::string Text;
    // rfind with position 0 tests only the start of the string. The names are joined in the order
    // of Files, so comparing the text checks the order of the volumes too.
    for (const std::string& File : Set.Files)
        Text += (Text.empty() ? "" : " ") + (File.rfind(Prefix, 0) == 0 ? File.substr(Prefix.size()) : File);
    // The missing volume comes after the files found. With no file found the text starts with
    // "missing: ", as the case without its first volume expects.
    if (!Set.MissingVolume.empty()) {
        const std::string& Missing = Set.MissingVolume;
        Text += (Text.empty() ? "" : " ") + std::string("missing: ") + (Missing.rfind(Prefix, 0) == 0 ? Missing.substr(Prefix.size()) : Missing);
    }
    return Text;
}

// The first volume is found from any volume named, in either naming scheme,
// a set renamed to the other scheme included; a volume that should be there
// and is not is named.
TEST(RarVolumeSet, FromAnyVolumeToTheFirstMissingOne)
{
    // The order counts: OldNamed derives each new name from the index here, so these must stay in
    // volume order.
    const std::vector<std::string> Old = {"rar5_multiarchive.rar", "rar5_multiarchive.r00", "rar5_multiarchive.r01",
                                          "rar5_multiarchive.r02", "rar5_multiarchive.r03", "rar5_multiarchive.r04",
                                          "rar5_multiarchive.r05", "rar5_multiarchive.r06"};
    const std::vector<std::string> Parts = {"rar_multivolume_single_file.part1.rar",
                                            "rar_multivolume_single_file.part2.rar",
                                            "rar_multivolume_single_file.part3.rar"};
    // Index 0 takes the Rar extension and index V the number V - 1: with "o.", "rar" and "r",
    // Old[3] becomes "o.r02". The fixed "0" gives two digits only up to number 9, so a set of more
    // than eleven volumes would need other padding.
    const auto OldNamed = [&](const std::string& Stem, const std::string& Rar, const std::string& R) {
        std::vector<std::pair<std::string, std::string>> Copies;
        for (size_t V = 0; V < Old.size(); ++V)
            Copies.emplace_back(Old[V], Stem + (V == 0 ? Rar : R + "0" + std::to_string(V - 1)));
        return Copies;
    };
    const auto Same = [](const std::vector<std::string>& Names) {
        std::vector<std::pair<std::string, std::string>> Copies;
        for (const std::string& Name : Names)
            Copies.emplace_back(Name, Name);
        return Copies;
    };
    const std::string OldSet = "o.rar o.r00 o.r01 o.r02 o.r03 o.r04 o.r05 o.r06";
    const std::string PartSet =
        "rar_multivolume_single_file.part1.rar rar_multivolume_single_file.part2.rar "
        "rar_multivolume_single_file.part3.rar";
    // Set holds the text SetText is to give. Removed is applied after the copying, and Named need
    // not be the first volume.
    const struct {
        const char* Label;
        std::vector<std::pair<std::string, std::string>> Copies;  // fixture, name in the folder
        std::vector<std::string> Removed;
        std::string Named;
        std::string Set;
    } Cases[] = {
        {"old style, the first named", OldNamed("o.", "rar", "r"), {}, "o.rar", OldSet},
        {"old style, a middle one named", OldNamed("o.", "rar", "r"), {}, "o.r03", OldSet},
        {"old style, the last named", OldNamed("o.", "rar", "r"), {}, "o.r06", OldSet},
        {"old style in capitals", OldNamed("U.", "RAR", "R"), {}, "U.R01",
         "U.RAR U.R00 U.R01 U.R02 U.R03 U.R04 U.R05 U.R06"},
        {"parts, the first named", Same(Parts), {}, Parts[0], PartSet},
        {"parts, the last named", Same(Parts), {}, Parts[2], PartSet},
        {"parts renamed in the old style",
         {{Parts[0], "s.rar"}, {Parts[1], "s.r00"}, {Parts[2], "s.r01"}},
         {},
         "s.r00",
         "s.rar s.r00 s.r01"},
        {"the last volume missing", OldNamed("o.", "rar", "r"), {"o.r06"}, "o.r02",
         "o.rar o.r00 o.r01 o.r02 o.r03 o.r04 o.r05 missing: o.r06"},
        {"a middle volume missing, a later one named", OldNamed("o.", "rar", "r"), {"o.r02"}, "o.r04",
         "o.rar o.r00 o.r01 missing: o.r02"},
        {"a middle volume missing, the first named", Same(Parts), {Parts[1]}, Parts[0],
         "rar_multivolume_single_file.part1.rar missing: rar_multivolume_single_file.part2.rar"},
        {"the first volume missing", Same(Parts), {Parts[0]}, Parts[2],
         "missing: rar_multivolume_single_file.part1.rar"},
        {"no volume: itself", {{"rar5_stored.rar", "one.part1.rar"}}, {}, "one.part1.rar", "one.part1.rar"},
        {"no RAR at all: itself", {}, {}, "text.part2.rar", "text.part2.rar"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Label);
        // A new folder for each case keeps volumes of an earlier one, many of which are also
        // called o.rar and so on, from being found as part of this set.
        TempDir Dir;
        for (const auto& [From, To] : C.Copies)
            CopyFixture(Dir, From, To);
        for (const std::string& Name : C.Removed)
            fs::remove(Dir / Name);
        // Empty Copies marks the case without an archive. Its file has a name like a second part
        // and a text that begins like a RAR signature, yet the result must be the file alone, with
        // no first part reported missing.
        if (C.Copies.empty())
            WriteFile(Dir / C.Named, "Rar! but no RAR");
        EXPECT_EQ(SetText(Dir, FindRarVolumeSet(Dir / C.Named)), C.Set);
    }
}

// A bitwise CRC-32, apart from the reader's own.
uint32_t Crc32Of(const std::string& Bytes)
{
    // Starting from all ones and inverting at the end are part of the usual CRC-32; no bytes at
    // all give 0.
    uint32_t Crc = 0xFFFFFFFFu;
    for (const char Byte : Bytes) {
        // Where char is signed, a byte such as 0x80 would widen to 0xFFFFFF80 and disturb the
        // upper 24 bits, hence the cast.
        Crc ^= static_cast<uint8_t>(Byte);
        // 0u - (Crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch. It is the bit-reversed form, which goes with
        // shifting right.
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    return ~Crc;
}

// The facts of a volume in one line, then each file header in one line.
std::vector<std::string> FactLines(const TRarVolumeFacts& Facts)
{
    std::string Head;
    const auto Flag = [&Head](bool Set, const char* Name) {
        if (Set)
            Head += (Head.empty() ? "" : " ") + std::string(Name);
    };
    // The order of these calls is the order of the words in every expected line, so a new flag has
    // to be placed to match the tables below.
    Flag(Facts.IsRar, "rar");
    Flag(Facts.IsRar5, "rar5");
    Flag(Facts.HeadersEncrypted, "headers-encrypted");
    Flag(Facts.IsVolume, "volume");
    Flag(Facts.NewNumbering, "parts");
    Flag(Facts.MoreVolumesFollow, "more");
    Flag(Facts.CutShort, "cut-short");
    Flag(Facts.FileHeadersCut, "headers-cut");
    for (const std::string& Path : Facts.EncryptedPaths)
        Head += " encrypted:" + Path;
    // The head goes in even when it is empty. Input that is no RAR therefore gives one empty line,
    // {""}, and not an empty list.
    std::vector<std::string> Lines{Head};
    for (const TRarFileHeader& H : Facts.FileHeaders) {
        // Packed size comes before unpacked size, with "?" when the header gives no unpacked size.
        std::string Line = H.Name + " " + std::to_string(H.PackedSize) + "/" +
                           (H.UnpackedSize ? std::to_string(*H.UnpackedSize) : std::string("?"));
        Line += H.Stored ? " stored" : "";
        Line += H.Directory ? " dir" : "";
        Line += H.Encrypted ? " encrypted" : "";
        Line += H.SplitBefore ? " <split" : "";
        Line += H.SplitAfter ? " split>" : "";
        // Only a lacking check is written out, so each expected line without "no-crc" also asserts
        // that the header has one.
        Line += H.DataCrc ? "" : " no-crc";
        Lines.push_back(Line);
    }
    return Lines;
}

// What the headers say of each fixture: the names, sizes and kinds its
// manifest lists, which entries are encrypted, and where the set goes on.
TEST(RarHeaders, EachFixtureReadsAsItsManifestSays)
{
    using L = std::vector<std::string>;
    // In a split file the packed size is that of the part in this volume and the unpacked size
    // that of the whole: bsdcat_test is 15106/144608 in the first volume and 8701/144608 in .r01.
    // So "stored" does not imply equal sizes. "parts" appears for the RAR5 fixtures whether or not
    // they are volumes, and whatever their file names.
    const struct {
        const char* File;
        L Lines;
    } Cases[] = {
        {"rar.rar",
         {"rar", "test.txt 20/20 stored", "testlink 8/8 stored", "testdir\\test.txt 20/20 stored",
          "testdir 0/0 stored dir", "testemptydir 0/0 stored dir"}},
        {"rar4_encrypted.rar",
         {"rar", "a.txt 18/18 stored", "b.txt 32/18 encrypted", "c.txt 18/18 stored", "d.txt 32/18 encrypted"}},
        {"rar5_encrypted.rar",
         {"rar rar5 parts encrypted:b.txt encrypted:d.txt", "a.txt 18/18 stored", "b.txt 48/18 encrypted",
          "c.txt 18/18 stored", "d.txt 32/18 encrypted"}},
        {"rar5_solid.rar",
         {"rar rar5 parts", "test.bin 423/1200", "test1.bin 129/4096", "test2.bin 24/4096", "test3.bin 41/4096",
          "test4.bin 24/4096", "test5.bin 46/4096", "test6.bin 24/4096"}},
        {"rar5_unicode.rar",
         {"rar rar5 parts", "\xF0\x9F\x91\x8B\xF0\x9F\x8C\x8E.txt 13/13 stored",
          "\xE2\x92\xBD\xE2\x93\x90\xE2\x93\xA1\xE2\x93\x93 \xE2\x93\x81\xE2\x93\x98\xE2\x93\x9D\xE2\x93\x9A.txt "
          "0/13 stored",
          "\xF0\x9D\x92\xAE\xF0\x9D\x93\x8E\xF0\x9D\x93\x82\xF0\x9D\x92\xB7\xF0\x9D\x91\x9C\xF0\x9D\x93\x81\xF0\x9D"
          "\x92\xBE\xF0\x9D\x92\xB8 \xF0\x9D\x90\xBF\xF0\x9D\x92\xBE\xF0\x9D\x93\x83\xF0\x9D\x93\x80.txt 0/0 stored"}},
        {"rar5_multiarchive.rar",
         {"rar rar5 volume parts more", "home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test 15106/144608 split>"}},
        {"rar5_multiarchive.r01",
         {"rar rar5 volume parts more", "home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test 8701/144608 <split",
          "home/antek/temp/build/unrar5/libarchive/bin/bsdtar_test 6204/365672 split>"}},
        {"rar5_multiarchive.r06",
         {"rar rar5 volume parts", "home/antek/temp/build/unrar5/libarchive/bin/bsdtar_test 8962/365672 <split"}},
        {"rar_multivolume_single_file.part2.rar",
         {"rar volume parts more", "LibarchiveAddingTest.html 6893/20111 stored <split split>"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        EXPECT_EQ(FactLines(ReadRarVolumeFacts((Fixtures / C.File).string())), C.Lines);
    }
}

// The data offset and check of a header are those of the bytes in the
// file: a stored file's bytes at its offset give its CRC, and the last part
// of a file split over volumes gives the CRC of the whole.
TEST(RarHeaders, OffsetsAndChecksAreThoseOfTheBytesStored)
{
    // Counts the comparisons made, so that the test can't pass by skipping every entry. The first
    // four archives give 3, 2, 2 and 1, and the two link archives the other 2.
    int Checked = 0;
    for (const char* File : {"rar.rar", "rar4_encrypted.rar", "rar5_encrypted.rar", "rar5_stored.rar",
                             "rar5_symlink.rar", "rar5_hardlink.rar"}) {
        SCOPED_TRACE(File);
        const std::string Bytes = ReadFile((Fixtures / File).string());
        // The range is bound directly to a data member of the returned temporary, which keeps the
        // whole object alive for the loop. An accessor returning a reference would not do so
        // before C++23.
        for (const TRarFileHeader& H : ReadRarVolumeFacts((Fixtures / File).string()).FileHeaders) {
            // The CRC is that of the file's content, so it can be compared only where the archive
            // holds that content unchanged; compressed or encrypted bytes would not match.
            if (!H.Stored || H.Encrypted || H.PackedSize == 0)
                continue;
            // substr shortens a length that runs past the end, which would turn a wrong offset or
            // size into a puzzling CRC mismatch. Checking the range first names the real cause.
            ASSERT_LE(H.DataOffset + H.PackedSize, Bytes.size()) << H.Name;
            ASSERT_TRUE(H.DataCrc) << H.Name;
            EXPECT_EQ(Crc32Of(Bytes.substr(H.DataOffset, H.PackedSize)), *H.DataCrc) << H.Name;
            ++Checked;
        }
    }
    EXPECT_EQ(Checked, 10);
    // Grows by one part per volume, so the volumes must be read in order for the last CRC to
    // match.
    std::string Whole;
    const char* Parts[] = {"rar_multivolume_single_file.part1.rar", "rar_multivolume_single_file.part2.rar",
                           "rar_multivolume_single_file.part3.rar"};
    for (const char* Part : Parts) {
        SCOPED_TRACE(Part);
        const std::string Bytes = ReadFile((Fixtures / Part).string());
        const TRarVolumeFacts Facts = ReadRarVolumeFacts((Fixtures / Part).string());
        // front() needs an entry, and the sums below assume that the volume holds a part of this
        // one file and nothing else.
        ASSERT_EQ(Facts.FileHeaders.size(), 1U);
        const TRarFileHeader& H = Facts.FileHeaders.front();
        ASSERT_LE(H.DataOffset + H.PackedSize, Bytes.size());
        const std::string Data = Bytes.substr(H.DataOffset, H.PackedSize);
        Whole += Data;
        ASSERT_TRUE(H.DataCrc);
        // A part that goes on in the next volume carries the CRC of its own data; the last part
        // carries that of the whole file, complete in Whole by then.
        EXPECT_EQ(*H.DataCrc, Crc32Of(H.SplitAfter ? Data : Whole));
    }
    EXPECT_EQ(Whole.size(), 20111U);
}

// Damaged or foreign input gives what was read before the damage and never
// raises: a header that fails its own CRC ends the list there, a file cut
// short says so, an archive behind a stub is found, anything else is no RAR.
TEST(RarHeaders, DamageEndsTheListWhereItIs)
{
    const std::string Solid = ReadFile((Fixtures / "rar5_solid.rar").string());
    const std::string Stored = ReadFile((Fixtures / "rar5_stored.rar").string());
    // Bytes is taken by value, so Solid and Stored stay intact for the other cases. at() raises
    // when find gave npos, so a name not found in the fixture fails the test instead of writing
    // out of bounds.
    const auto Flipped = [](std::string Bytes, size_t At) {
        Bytes.at(At) = static_cast<char>(Bytes.at(At) ^ 0x01);
        return Bytes;
    };
    using L = std::vector<std::string>;
    // The entries before test3.bin, whose header the cases damage or cut. Nothing from that header
    // on may be listed, although test4.bin to test6.bin still follow in the flipped copies.
    const L FirstThree = {"test.bin 423/1200", "test1.bin 129/4096", "test2.bin 24/4096"};
    const auto With = [](L Head, const L& Tail) {
        Head.insert(Head.end(), Tail.begin(), Tail.end());
        return Head;
    };
    // The two ways of ending differ: a header with a wrong CRC gives "headers-cut", a file that
    // ends too early "cut-short". At 790 bytes the header of test3.bin is whole and only its data
    // is cut, so it is still listed; cut at its name, it is not.
    const struct {
        const char* Label;
        std::string Bytes;  // none: the file is not there
        L Lines;
    } Cases[] = {
        {"a bit of a name flipped", Flipped(Solid, Solid.find("test3.bin")),
         With({"rar rar5 parts headers-cut"}, FirstThree)},
        {"a bit of a size flipped", Flipped(Solid, Solid.find("test3.bin") - 12),
         With({"rar rar5 parts headers-cut"}, FirstThree)},
        {"cut inside a file's data", Solid.substr(0, 790),
         With({"rar rar5 parts cut-short"}, With(FirstThree, {"test3.bin 41/4096"}))},
        {"cut inside a header", Solid.substr(0, Solid.find("test3.bin")),
         With({"rar rar5 parts cut-short"}, FirstThree)},
        {"the signature flipped", Flipped(Stored, 3), {""}},
        {"behind a stub of 1000 bytes", std::string(1000, 'M') + Stored,
         {"rar rar5 parts", "helloworld.txt 29/29 stored"}},
        {"an empty file", "", {""}},
        {"text", "Rar! is not enough", {""}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Label);
        TempDir Dir;
        WriteFile(Dir / "x.rar", C.Bytes);
        EXPECT_EQ(FactLines(ReadRarVolumeFacts(Dir / "x.rar")), C.Lines);
    }
    TempDir Dir;
    EXPECT_EQ(FactLines(ReadRarVolumeFacts(Dir / "missing.rar")), L{""});
    // Behind the stub, offsets are in the file as it is.
    WriteFile(Dir / "stub.rar", std::string(1000, 'M') + Stored);
    // Both archives hold the same bytes, so the offsets must differ by exactly the 1000 bytes of
    // the stub. at(0) raises if no header was read.
    EXPECT_EQ(ReadRarVolumeFacts(Dir / "stub.rar").FileHeaders.at(0).DataOffset,
              ReadRarVolumeFacts((Fixtures / "rar5_stored.rar").string()).FileHeaders.at(0).DataOffset + 1000);
}

}  // namespace
