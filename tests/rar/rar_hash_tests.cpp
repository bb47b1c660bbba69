// SPDX-License-Identifier: LGPL-2.1-or-later
// RAR 5 stored items whose headers give a BLAKE2sp hash in place of a CRC32,
// which libarchive hands out unchecked. The archives are made at test time
// by make-rar5 beside this file, and every expected hash comes from Python's
// BLAKE2s tree mode, never from the code under test: the hash itself, the
// made archives as libarchive reads them, the hash as the headers give it,
// and whole and damaged archives through dozidevo-cli on one thread and four.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libarchive/blake2sp.h"
#include "libarchive/libarchive_reader.h"
#include "libarchive/rar_data_check.h"
#include "libarchive/rar_headers.h"
#include "sevenzip/sevenzip_codecs.h"
#include "support/test_support.h"

using namespace dz;
using libarchive::TBlake2sDigest;
using test::Quoted;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string Maker = std::string(DOZIDEVO_SOURCE_DIR) + "/tests/rar/make-rar5";

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Out.push_back(Line);
    return Out;
}

// Runs make-rar5 with Arguments (quoted already) in Folder; the volume
// files it made, in order.
std::vector<std::string> MakeRar5(const std::string& Folder, const std::string& Arguments)
{
    int Status = -1;
    const std::string Out = test::Capture("cd " + Quoted(Folder) + " && " + Quoted(Maker) + " " + Arguments, &Status);
    EXPECT_EQ(Status, 0) << "make-rar5 " << Arguments;
    std::vector<std::string> Files;
    for (const std::string& Name : Lines(Out))
        Files.push_back((fs::path(Folder) / Name).string());
    return Files;
}

// Python's BLAKE2sp of each byte string, in hex.
std::vector<std::string> PythonBlake2sp(const TempDir& Dir, const std::vector<std::string>& Data)
{
    std::string Files;
    for (size_t I = 0; I < Data.size(); ++I) {
        const std::string File = Dir / ("hashed-" + std::to_string(I));
        test::WriteFile(File, Data[I]);
        Files += " " + Quoted(File);
    }
    int Status = -1;
    const std::vector<std::string> Out = Lines(test::Capture(Quoted(Maker) + " --blake2sp" + Files, &Status));
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(Out.size(), Data.size());
    return Out;
}

std::string Hex(const TBlake2sDigest& Digest)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Out;
    for (const unsigned char Byte : Digest) {
        Out += Digits[Byte >> 4];
        Out += Digits[Byte & 0x0F];
    }
    return Out;
}

std::string Hex(const std::optional<TBlake2sDigest>& Digest)
{
    return Digest ? Hex(*Digest) : "none";
}

// Three items, second.bin between two of about 1 KB: made from files in
// Dir, they keep every volume of a set above the 500 bytes or so that
// libarchive 3.6 needs to read one (it reports a header CRC error below).
const std::string FirstText = [] {
    std::string Text;
    for (int I = 0; I < 91; ++I)
        Text += "first file\n";
    return Text;
}();
const std::string ThirdText = [] {
    std::string Text;
    for (int I = 0; I < 91; ++I)
        Text += "third file\n";
    return Text;
}();

std::string Items(const TempDir& Dir, const std::string& Second)
{
    test::WriteFile(Dir / "src/first.txt", FirstText);
    test::WriteFile(Dir / "src/second.bin", Second);
    test::WriteFile(Dir / "src/third.txt", ThirdText);
    return "first.txt=" + Quoted(Dir / "src/first.txt") + " second.bin=" + Quoted(Dir / "src/second.bin") +
           " third.txt=" + Quoted(Dir / "src/third.txt");
}

// Where second.bin of Size bytes lies in each volume of a layout.
struct TLayout {
    const char* What;
    std::string Options;                       // of make-rar5
    std::vector<std::pair<size_t, size_t>> Parts;  // second.bin's start and length in each volume
};

// second.bin of 40 bytes: in one volume, and split in two halves, first.txt
// before it and third.txt after it (1,001 + 20 and 20 + 1,001 data bytes).
const TLayout Small[] = {{"one volume", "", {{0, 40}}}, {"two volumes", "--volume-data 1021", {{0, 20}, {20, 20}}}};
// second.bin of 2,000 bytes over three volumes: 499 bytes, 1,500, then 1.
const TLayout Three = {"three volumes", "--volume-data 1500", {{0, 499}, {499, 1500}, {1999, 1}}};

struct TRun {
    int Exit = -1;
    std::string Err;
    std::string Folder;  // the destination it printed
};

// dozidevo-cli -j Threads on the set whose first volume is First, into Target.
TRun Extract(const TempDir& Dir, const std::string& First, const std::string& Target, const char* Threads)
{
    fs::remove_all(Target);
    fs::create_directories(Target);
    const test::CliResult Cli =
        test::RunCli(Dir, std::string("-q --folder -j ") + Threads + " " + Quoted(First) + " " + Quoted(Target));
    TRun Run{Cli.Exit, Cli.Err, Cli.Out};
    if (!Run.Folder.empty() && Run.Folder.back() == '\n')
        Run.Folder.pop_back();
    return Run;
}

// The tests run through libarchive only where the codec library has no RAR
// 5 decoder of its own, as on Debian.
bool CodecLibraryDecodesRar5()
{
    return sevenzip::SevenzipHasDecoders({L"Rar5"});
}

}  // namespace

// BLAKE2sp against Python's BLAKE2s in tree mode (eight leaves of fan-out 8,
// depth 2, under one root), at the lengths where a block, a stripe of eight
// blocks and the held-back last block begin and end, and over a few MiB;
// whole and in pieces of every kind of size.
TEST(Blake2sp, MatchesPythonsTreeMode)
{
    TempDir Dir;
    const size_t Lengths[] = {0, 1, 63, 64, 65, 511, 512, 513, 960, 961, 3 * 1024 * 1024 + 77};
    std::vector<std::string> Data;
    for (const size_t Length : Lengths)
        Data.push_back(test::BinaryBytes(Length, static_cast<uint32_t>(Length + 1)));
    const std::vector<std::string> Expected = PythonBlake2sp(Dir, Data);
    ASSERT_EQ(Expected.size(), Data.size());
    // The published BLAKE2sp of no bytes: the tree parameters are the right ones.
    EXPECT_EQ(Expected[0], "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f");
    for (size_t I = 0; I < Data.size(); ++I) {
        SCOPED_TRACE(std::to_string(Data[I].size()) + " bytes");
        for (const size_t Piece : {Data[I].size() + 1, size_t{1}, size_t{7}, size_t{64}, size_t{449}, size_t{4096}}) {
            SCOPED_TRACE("pieces of " + std::to_string(Piece));
            libarchive::TBlake2sp Hash;
            for (size_t At = 0; At < Data[I].size(); At += Piece)
                Hash.Update(Data[I].data() + At, std::min(Piece, Data[I].size() - At));
            EXPECT_EQ(Hex(Hash.Final()), Expected[I]);
        }
    }
}

// What make-rar5 writes is a RAR 5 archive as libarchive reads it: the
// items' names and bytes, from one volume and from sets of two and three.
TEST(Rar5Maker, LibarchiveReadsWhatItMakes)
{
    for (const TLayout& Layout : {Small[0], Small[1], Three}) {
        SCOPED_TRACE(Layout.What);
        TempDir Dir;
        const std::string Second = test::BinaryBytes(Layout.Parts.back().first + Layout.Parts.back().second, 5);
        const std::vector<std::string> Volumes = MakeRar5(Dir.Path(), Layout.Options + " x.rar " + Items(Dir, Second));
        ASSERT_EQ(Volumes.size(), Layout.Parts.size());
        libarchive::TLibarchiveReader Reader(Volumes, libarchive::TReadFormat::Rar5);
        std::map<std::string, std::string> Read;
        libarchive::TEntry Entry;
        while (Reader.NextEntry(Entry)) {
            std::string& Bytes = Read[Entry.Path];
            const void* Block = nullptr;
            size_t Size = 0;
            int64_t Offset = 0;
            while (Reader.ReadBlock(Block, Size, Offset)) {
                ASSERT_EQ(Offset, static_cast<int64_t>(Bytes.size()));
                Bytes.append(static_cast<const char*>(Block), Size);
            }
        }
        EXPECT_EQ(Read, (std::map<std::string, std::string>{
                            {"first.txt", FirstText}, {"second.bin", Second}, {"third.txt", ThirdText}}));
    }
}

// The header reader takes the BLAKE2sp hash of the file hash record: of
// each part's own bytes, and the whole file's in the last part; beside a
// CRC32 or alone. An encrypted file's hash keyed by the password (tweaked
// checksums) is not taken.
TEST(RarHeaders, ReadTheFileHashRecord)
{
    TempDir Dir;
    const std::string Second = test::BinaryBytes(40, 5);
    const std::string Three = Items(Dir, Second);
    const std::vector<std::string> Hashes = PythonBlake2sp(Dir, {FirstText, Second.substr(0, 20), Second, ThirdText});
    ASSERT_EQ(Hashes.size(), 4U);
    const struct {
        std::string Options;
        std::vector<std::string> Lines;  // per header: name, whether a CRC32 is given, the hash
    } Cases[] = {
        {Small[1].Options,
         {"first.txt no-crc " + Hashes[0], "second.bin no-crc " + Hashes[1], "second.bin no-crc " + Hashes[2],
          "third.txt no-crc " + Hashes[3]}},
        {"--check both", {"first.txt crc " + Hashes[0], "second.bin crc " + Hashes[2], "third.txt crc " + Hashes[3]}},
        {"--check crc", {"first.txt crc none", "second.bin crc none", "third.txt crc none"}},
        {"--tweaked second.bin",
         {"first.txt no-crc " + Hashes[0], "second.bin no-crc none encrypted", "third.txt no-crc " + Hashes[3]}},
    };
    int N = 0;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Options);
        const std::string Folder = Dir / ("case" + std::to_string(++N));
        fs::create_directories(Folder);
        std::vector<std::string> Found;
        for (const std::string& Volume : MakeRar5(Folder, Case.Options + " x.rar " + Three)) {
            const libarchive::TRarVolumeFacts Facts = libarchive::ReadRarVolumeFacts(Volume);
            EXPECT_FALSE(Facts.FileHeadersCut);
            for (const auto& H : Facts.FileHeaders)
                Found.push_back(H.Name + (H.DataCrc ? " crc " : " no-crc ") + Hex(H.DataBlake2sp) +
                                (H.Encrypted ? " encrypted" : ""));
        }
        EXPECT_EQ(Found, Case.Lines);
    }
}

// The check of stored data against a BLAKE2sp hash: each part but the last
// against its own, the last against the whole file's or its own; with a
// CRC32 beside it, both must hold.
TEST(RarStoredDataCheck, HoldsTheHeadersHashes)
{
    using libarchive::TRarDataPart;
    TempDir Dir;
    const std::string Data = test::BinaryBytes(10000, 9);
    std::string Flipped = Data;
    Flipped[7000] = static_cast<char>(Flipped[7000] ^ 0x01);
    const std::vector<std::string> Hex = PythonBlake2sp(
        Dir, {Data, Data.substr(0, 4000), Data.substr(4000, 4000), Data.substr(8000), Data.substr(0, 9999)});
    ASSERT_EQ(Hex.size(), 5U);
    std::vector<TBlake2sDigest> H(Hex.size());
    for (size_t I = 0; I < Hex.size(); ++I)
        for (size_t B = 0; B < H[I].size(); ++B)
            H[I][B] = static_cast<unsigned char>(std::stoi(Hex[I].substr(2 * B, 2), nullptr, 16));
    const std::optional<uint32_t> NoCrc;
    // The CRC32 of Data (zlib's), and one that is not.
    const uint32_t Crc = static_cast<uint32_t>(
        std::stoul(test::Capture("python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], \"rb\").read()))' " +
                                 Quoted(Dir / "hashed-0"))));
    const auto Part = [](uint64_t Size, std::optional<uint32_t> PartCrc, std::optional<TBlake2sDigest> Hash) {
        return TRarDataPart{0, 0, Size, PartCrc, Hash};
    };
    const struct {
        const char* What;
        std::vector<TRarDataPart> Parts;
        std::string Given;
        size_t Block;
        bool Passes;
    } Cases[] = {
        {"one part", {Part(10000, NoCrc, H[0])}, Data, 65536, true},
        {"one part, blocks of 3", {Part(10000, NoCrc, H[0])}, Data, 3, true},
        {"one part, a bit flipped", {Part(10000, NoCrc, H[0])}, Flipped, 4096, false},
        {"one part, a byte short", {Part(10000, NoCrc, H[0])}, Data.substr(0, 9999), 4096, false},
        {"one part, a byte short, sized so", {Part(9999, NoCrc, H[0])}, Data.substr(0, 9999), 4096, false},
        {"one part, a byte more", {Part(10000, NoCrc, H[0])}, Data + "x", 4096, false},
        {"three parts, the last with the whole hash",
         {Part(4000, NoCrc, H[1]), Part(4000, NoCrc, H[2]), Part(2000, NoCrc, H[0])},
         Data,
         3000,
         true},
        {"three parts, the last with its own hash",
         {Part(4000, NoCrc, H[1]), Part(4000, NoCrc, H[2]), Part(2000, NoCrc, H[3])},
         Data,
         1,
         true},
        {"three parts, a bit flipped in the second",
         {Part(4000, NoCrc, H[1]), Part(4000, NoCrc, H[2]), Part(2000, NoCrc, H[0])},
         Flipped,
         3000,
         false},
        {"three parts, the first's hash another's",
         {Part(4000, NoCrc, H[2]), Part(4000, NoCrc, H[2]), Part(2000, NoCrc, H[0])},
         Data,
         3000,
         false},
        {"three parts, the last's hash another's",
         {Part(4000, NoCrc, H[1]), Part(4000, NoCrc, H[2]), Part(2000, NoCrc, H[4])},
         Data,
         3000,
         false},
        {"CRC32 and hash, both right", {Part(10000, Crc, H[0])}, Data, 4096, true},
        {"CRC32 right, hash wrong", {Part(10000, Crc, H[4])}, Data, 4096, false},
        {"CRC32 wrong, hash right", {Part(10000, Crc ^ 1, H[0])}, Data, 4096, false},
        {"no check at all", {Part(10000, NoCrc, std::nullopt)}, Data, 4096, false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        libarchive::TRarStoredDataCheck Check(Case.Parts);
        for (size_t At = 0; At < Case.Given.size(); At += Case.Block)
            Check.Add(static_cast<int64_t>(At), Case.Given.data() + At, std::min(Case.Block, Case.Given.size() - At));
        EXPECT_EQ(Check.Passed(), Case.Passes);
    }
}

// A whole archive gives exit 0 and exactly its items' bytes, on one thread
// and four: 3 MiB in one volume and over three, and a set whose last part
// of second.bin is one byte.
TEST(Rar5Blake2sp, WholeArchiveGivesItsBytes)
{
    if (CodecLibraryDecodesRar5())
        GTEST_SKIP() << "the codec library decodes RAR 5 itself here";
    const size_t Large = 3 * 1024 * 1024 + 5;
    const TLayout Cases[] = {
        {"3 MiB, one volume", "", {{0, Large}}},
        {"3 MiB, three volumes", "--volume-data 1200000", {{0, 1198999}, {1198999, 1200000}, {2398999, 746734}}},
        Three,
    };
    for (const TLayout& Layout : Cases) {
        TempDir Dir;
        const std::string Second = test::BinaryBytes(Layout.Parts.back().first + Layout.Parts.back().second, 11);
        const std::vector<std::string> Volumes = MakeRar5(Dir.Path(), Layout.Options + " x.rar " + Items(Dir, Second));
        ASSERT_EQ(Volumes.size(), Layout.Parts.size()) << Layout.What;
        for (const char* Threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(Layout.What) + ", -j " + Threads);
            const TRun Run = Extract(Dir, Volumes.front(), Dir / "target", Threads);
            EXPECT_EQ(Run.Exit, 0);
            EXPECT_EQ(Run.Err, "");
            EXPECT_EQ(test::ListTree(Run.Folder), (std::vector<std::string>{"first.txt", "second.bin", "third.txt"}));
            EXPECT_EQ(test::ReadFile(Run.Folder + "/first.txt"), FirstText);
            EXPECT_TRUE(test::ReadFile(Run.Folder + "/second.bin") == Second);
            EXPECT_EQ(test::ReadFile(Run.Folder + "/third.txt"), ThirdText);
        }
    }
}

// Every single bit of second.bin's stored data flipped in turn, in one
// volume and in each of two: that item fails with the stored-data failure,
// exit 4, and leaves no file; the items around it are written whole. One
// thread and four.
TEST(Rar5Blake2sp, EveryFlippedBitFailsItsItem)
{
    if (CodecLibraryDecodesRar5())
        GTEST_SKIP() << "the codec library decodes RAR 5 itself here";
    TempDir Dir;
    const std::string Second = test::BinaryBytes(40, 5);
    const std::string Three = Items(Dir, Second);
    int Runs = 0;
    for (const TLayout& Layout : Small) {
        SCOPED_TRACE(Layout.What);
        const std::string Folder = Dir / Layout.What;
        fs::create_directories(Folder);
        const std::vector<std::string> Volumes = MakeRar5(Folder, Layout.Options + " x.rar " + Three);
        ASSERT_EQ(Volumes.size(), Layout.Parts.size());
        for (size_t V = 0; V < Volumes.size(); ++V) {
            const std::string Whole = test::ReadFile(Volumes[V]);
            // The part the maker put there, found by its bytes.
            const auto [PartStart, PartSize] = Layout.Parts[V];
            const size_t Start = Whole.find(Second.substr(PartStart, PartSize));
            ASSERT_NE(Start, std::string::npos);
            for (size_t Bit = 0; Bit < 8 * PartSize; ++Bit) {
                std::string Damaged = Whole;
                Damaged[Start + Bit / 8] = static_cast<char>(Damaged[Start + Bit / 8] ^ (1 << (Bit % 8)));
                test::WriteFile(Volumes[V], Damaged);
                for (const char* Threads : {"1", "4"}) {
                    SCOPED_TRACE(fs::path(Volumes[V]).filename().string() + ", bit " + std::to_string(Bit) +
                                 " of second.bin's part, -j " + Threads);
                    const TRun Run = Extract(Dir, Volumes.front(), Dir / "target", Threads);
                    ++Runs;
                    EXPECT_EQ(Run.Exit, 4);
                    EXPECT_EQ(Run.Err, "dozidevo-cli: second.bin: CRC error\n");
                    EXPECT_EQ(test::ListTree(Run.Folder), (std::vector<std::string>{"first.txt", "third.txt"}));
                    EXPECT_EQ(test::ReadFile(Run.Folder + "/first.txt"), FirstText);
                    EXPECT_EQ(test::ReadFile(Run.Folder + "/third.txt"), ThirdText);
                    // One fault tends to repeat at every bit: the first tells it.
                    if (HasFailure())
                        return;
                }
            }
            test::WriteFile(Volumes[V], Whole);
        }
    }
    EXPECT_EQ(Runs, 2 * 2 * 8 * 40);
}
