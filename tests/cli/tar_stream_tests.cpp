// SPDX-License-Identifier: LGPL-2.1-or-later
// The tar read in one pass through dozidevo-cli: sparse members of every kind,
// plain and inside each compressor, come out as the files they are; damage to
// a compressed tarball names every file it may have touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "unpack/unpack_request.h"
#include "support/test_support.h"

using namespace dz;
using dz::test::CliResult;
using dz::test::RunCli;
using dz::test::Quoted;
using dz::test::TempDir;

namespace {

struct stat StatOf(const std::string& Path)
{
    struct stat St {};
    EXPECT_EQ(::lstat(Path.c_str(), &St), 0) << Path;
    return St;
}

// A tree of sparse files: data between holes, a hole at the end, nothing but
// a hole; beside them a plain file, a link and a hard link.
void MakeSparseTree(const std::string& Root)
{
    test::MustRun("mkdir -p " + Quoted(Root) +
                      " && cd " + Quoted(Root) +
                      " && python3 -c \"f=open('middle.bin','wb'); f.seek(3<<20); f.write(b'middle'*900);"
                      " f.seek((9<<20)-5); f.write(b'tail!')\""
                      " && python3 -c \"f=open('endhole.bin','wb'); f.write(b'start'*2000); f.truncate(7<<20)\""
                      " && truncate -s 5M allhole.bin && echo plain >plain.txt && chmod 640 endhole.bin"
                      " && ln -s middle.bin link && ln middle.bin hard.bin");
}

// Whether files made with holes keep them in Folder's file system.
bool KeepsHoles(const std::string& Folder)
{
    test::MustRun("truncate -s 4M probe.bin", Folder);
    const bool Holes = StatOf(Folder + "/probe.bin").st_blocks == 0;
    test::fs::remove(Folder + "/probe.bin");
    return Holes;
}

}  // namespace

TEST(TarStream, SparseMembersComeOutAsTheFilesTheyAre)
{
    TempDir Dir;
    MakeSparseTree(Dir / "src/tree");
    const auto Source = test::Snapshot(Dir / "src/tree");
    const bool Holes = KeepsHoles(Dir.Path().string());
    const struct {
        const char* Label;
        const char* TarOptions;
    } Kinds[] = {
        {"gnu", "--format=gnu"},
        {"pax00", "--format=posix --sparse-version=0.0"},
        {"pax01", "--format=posix --sparse-version=0.1"},
        {"pax10", "--format=posix --sparse-version=1.0"},
    };
    const struct {
        const char* Extension;
        const char* Compress;
    } Compressors[] = {{".tar", "cat"}, {".tar.gz", "gzip -c"}, {".tar.zst", "zstd -qc"}, {".tar.xz", "xz -c"},
                       {".tar.bz2", "bzip2 -c"}};
    for (const auto& Kind : Kinds) {
        for (const auto& Compressor : Compressors) {
            const std::string Archive = Dir / (std::string(Kind.Label) + Compressor.Extension);
            test::MustRun(std::string("tar -S ") + Kind.TarOptions + " -cf - tree | " + Compressor.Compress + " >" +
                              Quoted(Archive),
                          Dir / "src");
            for (const char* Jobs : {"1", "4"}) {
                SCOPED_TRACE(Archive + " -j " + Jobs);
                TempDir Target;
                const CliResult R =
                    RunCli(Dir, std::string("-q -j ") + Jobs + " " + Quoted(Archive) + " " + Quoted(Target.Path()));
                ASSERT_EQ(R.Exit, 0) << R.Err;
                EXPECT_EQ(R.Err, "");
                // The archive's lone folder, under its own name.
                const std::string Tree = Target / "tree";
                EXPECT_EQ(R.Out, Tree + "\n");
                EXPECT_EQ(test::Snapshot(Tree), Source);
                EXPECT_EQ(StatOf(Tree + "/middle.bin").st_size, (9 << 20));
                EXPECT_EQ(StatOf(Tree + "/endhole.bin").st_size, (7 << 20));
                EXPECT_EQ(StatOf(Tree + "/endhole.bin").st_mode & 07777, 0640u);
                EXPECT_EQ(StatOf(Tree + "/hard.bin").st_nlink, 2u);
                EXPECT_TRUE(S_ISLNK(StatOf(Tree + "/link").st_mode));
                if (Holes) {
                    EXPECT_EQ(StatOf(Tree + "/allhole.bin").st_blocks, 0);
                    EXPECT_LT(StatOf(Tree + "/middle.bin").st_blocks * 512, 1 << 20);
                }
            }
            // The listing names the members as an unpack writes them.
            TempDir Target;
            const CliResult L = RunCli(Dir, "-l " + Quoted(Archive));
            EXPECT_EQ(L.Exit, 0) << L.Err;
            EXPECT_NE(L.Out.find(" 9437184  tree/middle.bin\n"), std::string::npos) << L.Out;
            EXPECT_EQ(L.Out.find("GNUSparseFile"), std::string::npos) << L.Out;
        }
    }
}

// One bit flipped in the compressed data: the compressed stream's check fails
// after some files were written from it; none of them may pass for whole.
TEST(TarStream, AFailedCheckNamesEveryFileWrittenSinceTheLastVerifiedPoint)
{
    TempDir Dir;
    test::MustRun("mkdir -p src && cd src && seq 1 20000 >a.txt && seq 5 90000 >b.txt && echo last >c.txt"
                  " && tar -cf ../x.tar a.txt b.txt c.txt",
                  Dir.Path().string());
    const struct {
        const char* Extension;
        const char* Compress;
    } Compressors[] = {{".tar.gz", "gzip -c"}, {".tar.zst", "zstd -qc"}, {".tar.xz", "xz -c"},
                       {".tar.bz2", "bzip2 -c"}};
    for (const auto& Compressor : Compressors) {
        const std::string Archive = Dir / (std::string("x") + Compressor.Extension);
        test::MustRun(std::string(Compressor.Compress) + " x.tar >" + Quoted(Archive), Dir.Path().string());
        std::string Bytes = test::ReadFile(Archive);
        // Near the end: the files before the damage have been written by then.
        Bytes[Bytes.size() - 60] = static_cast<char>(Bytes[Bytes.size() - 60] ^ 0x10);
        test::WriteFile(Archive, Bytes);
        SCOPED_TRACE(Archive);
        TempDir Target;
        const CliResult R = RunCli(Dir, "-q -j 1 " + Quoted(Archive) + " " + Quoted(Target.Path()));
        EXPECT_EQ(R.Exit, 4) << R.Err;
        for (const char* Name : {"a.txt", "b.txt", "c.txt"}) {
            const std::string Written = Target / (std::string("x/") + Name);
            const bool Named = R.Err.find(std::string("dozidevo-cli: ") + Name + ": ") != std::string::npos;
            EXPECT_TRUE(!test::fs::exists(Written) || Named) << Name << " kept unnamed:\n" << R.Err;
        }
        // A gzip member is checked as a whole, at its end: the files before
        // the damage came from unverified bytes too.
        if (std::string(Compressor.Extension) == ".tar.gz") {
            EXPECT_EQ(R.Err.rfind("dozidevo-cli: CRC error in the archive\n"
                                  "dozidevo-cli: a.txt: may be damaged: the archive's check failed\n"
                                  "dozidevo-cli: b.txt: may be damaged: the archive's check failed\n",
                                  0),
                      0u)
                << R.Err;
        }
    }
}

// Inside a compressor, a tar or a cpio is known by its bytes, whatever the
// names say; anything else is the one file it is.
TEST(TarStream, ArchivesInsideACompressorAreKnownByTheirContent)
{
    TempDir Dir;
    test::MustRun("mkdir -p src/d && echo hi >src/a.txt && echo there >src/d/b.txt && cd src"
                  " && tar cf ../split.taraa . && gzip -c ../split.taraa >../t.tgz"
                  " && tar --format=posix -cf - . | compress -c >../x.pax.Z"
                  " && find . -mindepth 1 | cpio -o -H newc --quiet | gzip -c >../initrd.cpio.gz"
                  " && find . -mindepth 1 | cpio -o -H bin --quiet | xz -c >../old.xz"
                  " && echo notes | gzip -c >../notes.txt.gz",
                  Dir.Path().string());
    const std::map<std::string, std::string> Tree{{"a.txt", "hi\n"}, {"d", "<dir>"}, {"d/b.txt", "there\n"}};
    const struct {
        const char* Archive;
        const char* Folder;
    } Cases[] = {{"t.tgz", "t"}, {"x.pax.Z", "x.pax"}, {"initrd.cpio.gz", "initrd.cpio"}, {"old.xz", "old"}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Archive);
        TempDir Target;
        const CliResult R = RunCli(Dir, "-q " + Quoted(Dir / Case.Archive) + " " + Quoted(Target.Path()));
        ASSERT_EQ(R.Exit, 0) << R.Err;
        EXPECT_EQ(R.Out, Target / Case.Folder + "\n");
        EXPECT_EQ(test::Snapshot(Target / Case.Folder), Tree);
    }
    TempDir Target;
    const CliResult R = RunCli(Dir, "-q " + Quoted(Dir / "notes.txt.gz") + " " + Quoted(Target.Path()));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(test::ReadFile(Target / "notes.txt"), "notes\n");
}

// lzip, lz4 and lzma "alone" streams, which the codec library cannot decode,
// are decoded by libarchive's filters: a tar or cpio inside is unpacked in one
// pass, known by its bytes as inside the other compressors; anything else is
// the one file it is.
TEST(TarStream, CompressorsTheLibraryLacksAreDecodedByLibarchive)
{
    TempDir Dir;
    test::MustRun("mkdir -p src/d && echo hi >src/a.txt && echo there >src/d/b.txt && cd src"
                  " && tar cf ../x.tar . && lzip -c ../x.tar >../x.tar.lz && lz4 -qc ../x.tar >../x.tar.lz4"
                  " && lzma -c ../x.tar >../x.tlz && lzip -c ../x.tar >../y.tlz && lzip -c ../x.tar >../data.bin"
                  " && find . -mindepth 1 | cpio -o -H newc --quiet | lzip >../initrd.cpio.lz"
                  " && find . -mindepth 1 | cpio -o -H bin --quiet | lz4 -q >../old.lz4"
                  " && echo notes | lzip >../notes.txt.lz && echo notes | lz4 -q >../notes.lz4",
                  Dir.Path().string());
    const std::map<std::string, std::string> Tree{{"a.txt", "hi\n"}, {"d", "<dir>"}, {"d/b.txt", "there\n"}};
    const struct {
        const char* Archive;
        const char* Folder;
    } Cases[] = {{"x.tar.lz", "x"},  {"x.tar.lz4", "x"},   {"x.tlz", "x"},
                 {"y.tlz", "y"},     {"data.bin", "data"}, {"initrd.cpio.lz", "initrd.cpio"},
                 {"old.lz4", "old"}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Archive);
        TempDir Target;
        const CliResult R = RunCli(Dir, "-q " + Quoted(Dir / Case.Archive) + " " + Quoted(Target.Path()));
        ASSERT_EQ(R.Exit, 0) << R.Err;
        EXPECT_EQ(R.Out, Target / Case.Folder + "\n");
        EXPECT_EQ(test::Snapshot(Target / Case.Folder), Tree);
    }
    for (const char* Single : {"notes.txt.lz", "notes.lz4"}) {
        SCOPED_TRACE(Single);
        TempDir Target;
        const CliResult R = RunCli(Dir, "-q " + Quoted(Dir / Single) + " " + Quoted(Target.Path()));
        ASSERT_EQ(R.Exit, 0) << R.Err;
        const std::string File = std::string(Single) == "notes.lz4" ? "notes" : "notes.txt";
        EXPECT_EQ(R.Out, Target / File + "\n");
        EXPECT_EQ(test::ReadFile(Target / File), "notes\n");
    }
}

// A stream cut short or damaged: the outcome names the damage as for the
// other compressors, and every file written from bytes that failed the
// stream's check.
TEST(TarStream, DamageToTheStreamsLibarchiveDecodesIsNamed)
{
    TempDir Dir;
    test::MustRun("mkdir -p src && cd src && seq 1 20000 >a.txt && seq 5 90000 >b.txt && echo last >c.txt"
                  " && tar --mtime=@1600000000 --owner=0 --group=0 --numeric-owner -cf ../y.tar a.txt b.txt c.txt"
                  " && lzip -c ../y.tar >../y.tar.lz"
                  " && lz4 -B4 -qc ../y.tar >../y.tar.lz4 && lzma -c ../y.tar >../y.tlz && lzip -c b.txt >../b.txt.lz",
                  Dir.Path().string());
    const std::string CutShort = "dozidevo-cli: Unexpected end of the archive: it is cut short\n";
    const std::string DataError = "dozidevo-cli: Data error in the archive\n";
    const std::string InDoubt = ": may be damaged: the archive's check failed\n";
    const struct {
        const char* Archive;
        bool Cut;  // else one bit flipped near the end
        std::string Err;
    } Cases[] = {
        {"y.tar.lz", true, CutShort + "dozidevo-cli: b.txt: Unexpected end of data: the archive is cut short\n"},
        {"y.tlz", true, CutShort + "dozidevo-cli: b.txt: Unexpected end of data: the archive is cut short\n"},
        {"b.txt.lz", true, CutShort + "dozidevo-cli: b.txt: Unexpected end of data: the archive is cut short\n"},
        {"y.tar.lz", false, DataError + "dozidevo-cli: a.txt" + InDoubt + "dozidevo-cli: b.txt: Data error\n"},
        // lzma "alone" has no check of its own: this flipped bit leaves the
        // decoder wanting more bytes at the file's end, as a cut does.
        {"y.tlz", false, CutShort + "dozidevo-cli: b.txt: Unexpected end of data: the archive is cut short\n"},
        {"y.tar.lz4", false, DataError + "dozidevo-cli: a.txt" + InDoubt + "dozidevo-cli: b.txt" + InDoubt},
        {"b.txt.lz", false, DataError + "dozidevo-cli: b.txt: Data error\n"},
    };
    for (const auto& Case : Cases) {
        std::string Bytes = test::ReadFile(Dir / Case.Archive);
        if (Case.Cut)
            Bytes.resize(Bytes.size() * 2 / 3);
        else
            Bytes[Bytes.size() - 60] = static_cast<char>(Bytes[Bytes.size() - 60] ^ 0x10);
        const std::string Damaged = Dir / (std::string(Case.Cut ? "cut/" : "bad/") + Case.Archive);
        test::fs::create_directories(test::fs::path(Damaged).parent_path());
        test::WriteFile(Damaged, Bytes);
        SCOPED_TRACE(Damaged);
        TempDir Target;
        const CliResult R = RunCli(Dir, "-q -j 1 " + Quoted(Damaged) + " " + Quoted(Target.Path()));
        EXPECT_EQ(R.Exit, 4);
        EXPECT_EQ(R.Err, Case.Err);
    }
    // An lz4 stream is decoded a block ahead: cut inside its first block, it
    // fails at once.
    test::MustRun("lz4 -qc y.tar >y1.tar.lz4", Dir.Path().string());
    std::string Bytes = test::ReadFile(Dir / "y1.tar.lz4");
    Bytes.resize(Bytes.size() * 2 / 3);
    test::WriteFile(Dir / "cut.tar.lz4", Bytes);
    TempDir Target;
    const CliResult R = RunCli(Dir, "-q " + Quoted(Dir / "cut.tar.lz4") + " " + Quoted(Target.Path()));
    EXPECT_EQ(R.Exit, 3);
    EXPECT_EQ(R.Err, "dozidevo-cli: " + std::string(TextOpenFailed) + "\n" + CutShort);
}

// The progress of a tarball decoded by libarchive counts its compressed bytes
// to the file's end.
TEST(TarStream, TheProgressOfALibarchiveStreamReachesTheFileSize)
{
    TempDir Dir;
    test::WriteFile(Dir / "src/big.bin", test::BinaryBytes(6 << 20, 7));
    test::MustRun("tar -cf - big.bin | lzip -0 >../big.tar.lz", Dir / "src");
    const std::string Archive = Dir / "big.tar.lz";
    const auto Size = static_cast<int64_t>(test::fs::file_size(Archive));
    test::fs::create_directories(Dir / "out");
    auto Opened = OpenArchiveByTrial(Archive);
    ASSERT_TRUE(Opened);
    std::atomic<bool> Cancel{false};
    std::vector<std::pair<int64_t, int64_t>> Reports;
    const TRunOutcome Result =
        RunExtraction(*Opened, Archive, Dir / "out", L"", Cancel,
                      [&](int64_t Position, int64_t Maximum) { Reports.emplace_back(Position, Maximum); }, {}, false, 1);
    EXPECT_EQ(Result.Error, "");
    // A lone file is placed under its own name.
    EXPECT_EQ(test::ReadFile(Dir / "out/big.bin"), test::BinaryBytes(6 << 20, 7));
    ASSERT_GT(Reports.size(), 2u);
    for (size_t I = 1; I < Reports.size(); ++I)
        EXPECT_LE(Reports[I - 1].first, Reports[I].first);
    EXPECT_EQ(Reports.back(), std::make_pair(Size, Size));
}
