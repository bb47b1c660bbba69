// SPDX-License-Identifier: LGPL-2.1-or-later
// Large stored zip items, which are copied into their files apart from the
// codec library and checked as read back. Zips made by zip (with sizes, with
// data descriptors written to a pipe, with zip64 records, behind a stub) and
// by 7z, then damaged one bit at a time in every byte of the large items'
// local headers and at random places in their data. Whatever the damage, a
// run that exits 0 has every file whole, and a run that fails leaves no file
// that differs from the original; a flipped data bit fails the item it is in
// by its CRC and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

using dz::test::Quoted;
using dz::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct StoredZipCase {
    const char* Label;
    // Run in the tree of files; writes ../s.zip.
    const char* MakeCommand;
    const char* Options = "";
};

void PrintTo(const StoredZipCase& C, std::ostream* Out)
{
    *Out << C.Label;
}

// Two items past the size copied apart, one beside them the library decodes.
const std::map<std::string, std::string> Originals = {
    {"big-one.bin", dz::test::BinaryBytes((17 << 20) + 5, 3)},
    {"big-two.bin", dz::test::BinaryBytes((18 << 20) + 11, 4)},
    {"small.txt", "the small file beside them\n"},
};

class StoredZip : public ::testing::TestWithParam<StoredZipCase> {
protected:
    void SetUp() override
    {
        if (!dz::test::ToolExists("zip") || !dz::test::ToolExists("7z"))
            GTEST_SKIP() << "zip or 7z is not installed";
        for (const auto& [Name, Bytes] : Originals)
            dz::test::WriteFile(Dir / "tree/" + Name, Bytes);
        dz::test::MustRun(GetParam().MakeCommand, Dir / "tree");
        Zip = dz::test::ReadFile(Dir / "s.zip");
    }

    // Unpacks the zip with the byte at At (when given) changed to Byte;
    // checks the promise every run keeps and returns the outcome.
    dz::test::CliResult Unpack(const std::string& What, std::optional<size_t> At = std::nullopt, char Byte = 0)
    {
        const std::string Archive = Dir / "run.zip";
        if (!fs::exists(Archive))
            dz::test::WriteFile(Archive, Zip);
        if (At)
            PutByte(Archive, *At, Byte);
        fs::remove_all(Dir / "out");
        const dz::test::CliResult Run = dz::test::RunCli(
            Dir, std::string("-q --folder ") + GetParam().Options + " " + Quoted(Archive) + " " + Quoted(Dir / "out"));
        if (At)
            PutByte(Archive, *At, Zip[*At]);
        const std::string Out = Dir / "out/run";
        for (const auto& [Name, Original] : Originals) {
            const std::string Path = Out + "/" + Name;
            if (!fs::exists(Path)) {
                EXPECT_NE(Run.Exit, 0) << What << ": " << Name << " missing after exit 0";
                continue;
            }
            EXPECT_TRUE(dz::test::ReadFile(Path) == Original) << What << ": " << Name << " differs (exit " << Run.Exit
                                                               << ")";
        }
        if (Run.Exit != 0) {
            EXPECT_NE(Run.Err, "") << What << ": a failure without a word";
        }
        return Run;
    }

    // A flipped copy of the byte at At, bit chosen by its place.
    char Flipped(size_t At) const { return static_cast<char>(Zip[At] ^ (1 << (At % 8))); }

    static void PutByte(const std::string& Path, size_t At, char Byte)
    {
        std::fstream File(Path, std::ios::in | std::ios::out | std::ios::binary);
        File.seekp(static_cast<std::streamoff>(At));
        File.put(Byte);
        ASSERT_TRUE(File.good()) << Path;
    }

    // Where Name's bytes start in the zip.
    size_t DataOf(const std::string& Name) const
    {
        const size_t At = Zip.find(Originals.at(Name).substr(0, 64));
        EXPECT_NE(At, std::string::npos) << Name;
        return At;
    }

    TempDir Dir;
    std::string Zip;
};

TEST_P(StoredZip, ComesOutWhole)
{
    const dz::test::CliResult Run = Unpack("intact");
    EXPECT_EQ(Run.Exit, 0);
    EXPECT_EQ(Run.Err, "");
    EXPECT_EQ(dz::test::ListTree(Dir / "out/run"),
              (std::vector<std::string>{"big-one.bin", "big-two.bin", "small.txt"}));
}

TEST_P(StoredZip, AFlippedDataBitFailsItsItemByItsCrc)
{
    std::mt19937 Random(7);
    for (const std::string Name : {"big-one.bin", "big-two.bin"}) {
        const size_t Start = DataOf(Name);
        const size_t Size = Originals.at(Name).size();
        // The first byte, the last, and places between.
        for (const size_t Offset : {size_t{0}, Size - 1, Random() % Size, Random() % Size}) {
            const std::string What = Name + " data byte " + std::to_string(Offset);
            const dz::test::CliResult Run = Unpack(What, Start + Offset, Flipped(Start + Offset));
            EXPECT_EQ(Run.Exit, 4) << What;
            EXPECT_EQ(Run.Err, "dozidevo-cli: " + Name + ": CRC error\n") << What;
            EXPECT_FALSE(fs::exists(Dir / "out/run/" + Name)) << What;
            for (const auto& [Other, Original] : Originals) {
                if (Other != Name) {
                    EXPECT_TRUE(fs::exists(Dir / "out/run/" + Other)) << What << ": " << Other;
                }
            }
        }
    }
}

TEST_P(StoredZip, AFlippedLocalHeaderBitNeverLeavesAWrongFile)
{
    // The item after another, whose place the directory must give right:
    // its fixed fields, name and extra field, each byte once.
    const size_t Data = DataOf("big-two.bin");
    const size_t Header = Zip.rfind("PK\3\4", Data);
    ASSERT_NE(Header, std::string::npos);
    for (size_t At = Header; At < Data; ++At)
        Unpack("local header byte " + std::to_string(At - Header), At, Flipped(At));
}

const StoredZipCase Cases[] = {
    {"zip", "zip -q -0 ../s.zip big-one.bin small.txt big-two.bin"},
    {"zip to a pipe, with data descriptors", "zip -q -0 - big-one.bin small.txt big-two.bin | cat >../s.zip"},
    {"zip with zip64 records", "zip -q -0 -fz ../s.zip big-one.bin small.txt big-two.bin"},
    {"zip behind a stub", "printf 'a stub in front of the zip\\n' >../stub && zip -q -0 ../a.zip big-one.bin "
                          "small.txt big-two.bin && cat ../stub ../a.zip >../s.zip && zip -q -A ../s.zip"},
    {"7z", "7z a -bd -tzip -mx=0 ../s.zip big-one.bin small.txt big-two.bin >/dev/null"},
    {"zip on two threads", "zip -q -0 ../s.zip big-one.bin small.txt big-two.bin", "-j 2"},
};

INSTANTIATE_TEST_SUITE_P(Makers, StoredZip, ::testing::ValuesIn(Cases),
                         [](const auto& Info) { return dz::test::TestNameOf(Info.param.Label); });

}  // namespace
