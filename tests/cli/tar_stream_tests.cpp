// SPDX-License-Identifier: LGPL-2.1-or-later
// The tar read in one pass through dozidevo-cli: sparse members of every kind,
// plain and inside each compressor, come out as the files they are; damage to
// a compressed tarball names every file it may have touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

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
                const std::string Tree = Target / (std::string(Kind.Label) + "/tree");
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
