// SPDX-License-Identifier: LGPL-2.1-or-later
// A zip item of 4 GiB and 100 bytes whose size a maker without zip64 stored
// as 100 (the true size modulo 2^32), made by make-hostile-samples: it comes
// out whole, checked over every byte, into a file, through --test and through
// --stdout; the same item with a bit of its data flipped fails as it always
// did. Slow: each good run decodes 4 GiB twice, and the extraction writes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

using dz::test::Quoted;
using dz::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t BigSize = (uint64_t{1} << 32) + 100;
// What make-hostile-samples writes after the zeros, and as after.txt.
const std::string Tail = [] {
    std::string Text = "the end of a file 4 GiB and 100 bytes long, written after zeros\n";
    Text.resize(100, '.');
    return Text;
}();
const std::string Payload = "written by a hostile archive\n";

std::string MakeSample(const TempDir& Dir, const std::string& Case)
{
    int Status = -1;
    std::string Path = dz::test::Capture(Quoted(std::string(DOZIDEVO_SOURCE_DIR) + "/tests/hostile/make-hostile-samples") +
                                             " " + Quoted(Dir / "made") + " " + Case,
                                         &Status);
    EXPECT_EQ(Status, 0) << Case;
    while (!Path.empty() && Path.back() == '\n')
        Path.pop_back();
    return Path;
}

std::string LastBytes(const std::string& Path, size_t Count)
{
    std::ifstream In(Path, std::ios::binary);
    In.seekg(-static_cast<std::streamoff>(Count), std::ios::end);
    std::string Bytes(Count, '\0');
    In.read(Bytes.data(), static_cast<std::streamsize>(Count));
    return Bytes;
}

class LongerThanStored : public ::testing::Test {
protected:
    TempDir Dir;
};

}  // namespace

TEST_F(LongerThanStored, TestsWholeOnOneThreadAndFour)
{
    const std::string Zip = MakeSample(Dir, "zip-size-past-4gib");
    for (const char* Threads : {"1", "4"}) {
        const dz::test::CliResult Run = dz::test::RunCli(Dir, std::string("-q -t -j ") + Threads + " " + Quoted(Zip));
        EXPECT_EQ(Run.Exit, 0) << "-j " << Threads;
        EXPECT_EQ(Run.Err, "") << "-j " << Threads;
    }
}

TEST_F(LongerThanStored, ComesOutWholeIntoAFile)
{
    const std::string Zip = MakeSample(Dir, "zip-size-past-4gib");
    const dz::test::CliResult Run = dz::test::RunCli(Dir, "-q --folder " + Quoted(Zip) + " " + Quoted(Dir / "out"));
    EXPECT_EQ(Run.Exit, 0);
    EXPECT_EQ(Run.Err, "");
    const std::string Big = Dir / "out/long/big.bin";
    ASSERT_TRUE(fs::exists(Big));
    EXPECT_EQ(fs::file_size(Big), BigSize);
    EXPECT_EQ(LastBytes(Big, Tail.size()), Tail);
    EXPECT_EQ(dz::test::ReadFile(Dir / "out/long/after.txt"), Payload);
    EXPECT_EQ(dz::test::ListTree(Dir / "out"), (std::vector<std::string>{"long", "long/after.txt", "long/big.bin"}));
    fs::remove(Big);
}

// Standard output keeps the bytes the first, stopped decoding gave it: the
// rest follows them, none comes twice.
TEST_F(LongerThanStored, GoesToStandardOutputOnce)
{
    const std::string Zip = MakeSample(Dir, "zip-size-past-4gib");
    const std::string Counter = "python3 -c 'import sys\n"
                                "n, t = 0, b\"\"\n"
                                "for b in iter(lambda: sys.stdin.buffer.read(1 << 20), b\"\"):\n"
                                "    n, t = n + len(b), (t + b)[-100:]\n"
                                "sys.stdout.buffer.write(b\"%d \" % n + t)'";
    int Status = -1;
    const std::string Out =
        dz::test::Capture("{ setsid -w " + Quoted(dz::test::CliPath()) + " -q --stdout --only big.bin " + Quoted(Zip) +
                              " </dev/null 2>" + Quoted(Dir / "err") + "; echo $? >" + Quoted(Dir / "status") +
                              "; } | " + Counter,
                          &Status);
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(dz::test::ReadFile(Dir / "status"), "0\n");
    EXPECT_EQ(dz::test::ReadFile(Dir / "err"), "");
    EXPECT_EQ(Out, std::to_string(BigSize) + " " + Tail);
}

// Damage in the part past the stored size: the item fails as it did before
// the second decoding existed, and leaves no file.
TEST_F(LongerThanStored, DamagedStillFails)
{
    const std::string Zip = MakeSample(Dir, "zip-size-past-4gib-damaged");
    const dz::test::CliResult Tested = dz::test::RunCli(Dir, "-q -t " + Quoted(Zip));
    EXPECT_EQ(Tested.Exit, 4);
    EXPECT_EQ(Tested.Err, "dozidevo-cli: big.bin: Data error\n");
    const dz::test::CliResult Run = dz::test::RunCli(Dir, "-q --folder " + Quoted(Zip) + " " + Quoted(Dir / "out"));
    EXPECT_EQ(Run.Exit, 4);
    EXPECT_EQ(Run.Err, "dozidevo-cli: big.bin: Data error\n");
    EXPECT_EQ(dz::test::ListTree(Dir / "out"), (std::vector<std::string>{"long-damaged", "long-damaged/after.txt"}));
    EXPECT_EQ(dz::test::ReadFile(Dir / "out/long-damaged/after.txt"), Payload);
}
