// SPDX-License-Identifier: LGPL-2.1-or-later
// dozidevo-cli end to end: archives made by real tools at test time, extracted
// by the built program, compared with the tree they were made from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

using namespace dz;
using dz::test::CliPath;
using dz::test::CliResult;
using dz::test::RunCli;
using dz::test::Quoted;
using dz::test::TempDir;

namespace {

// Copy of a snapshot without the entries under or equal to Prefix.
std::map<std::string, std::string> Without(std::map<std::string, std::string> Tree, const std::string& Prefix)
{
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a starts-with test. Tree is the function's own copy, so the caller's snapshot stays as it
    // was.
    std::erase_if(Tree, [&](const auto& Entry) { return Entry.first.rfind(Prefix, 0) == 0; });
    return Tree;
}

// One row makes one instance of the CliFormat test. The rows below fill the members by position,
// so a member added in the middle would shift the values after it.
struct FormatCase {
    const char* Label;
    const char* Tool;         // skipped when absent
    // The archive goes to the parent folder because an archive written inside the tree could be
    // packed into itself and would turn up in the snapshot that the result is compared with.
    const char* MakeCommand;  // run inside the sample tree; writes into ".."
    const char* ArchiveName;  // what the program is given
    // Only the numbered suffix is dropped from a split plain archive: sample.7z.001 gives
    // "sample.7z". A split tarball loses its compound extension as well: sample.tar.gz.001 gives
    // "sample".
    const char* FolderName;   // the expected destination below the target
    // This text is put into the command line as it stands, so a value with a space must bring its
    // own quotes, as in -p 'se same'.
    const char* Options;      // extra command-line options
    // False for the cab row: its find command lists files only, so the empty folder does not get
    // into the archive and has to be taken out of the expected tree too.
    bool KeepsEmptyFolders;
    // False skips the modification time check for that format; names and contents are compared
    // regardless.
    bool KeepsTimes;
};

// Labels become test names, so two labels must still differ after their punctuation is replaced
// with '_'. The split rows hand over just the volume ending in .001, which leaves the program to
// find the following volumes itself.
const FormatCase FormatCases[] = {
    {"zip", "zip", "zip -qr ../sample.zip .", "sample.zip", "sample", "", true, true},
    {"7z", "7z", "7z a -bd ../sample.7z * >/dev/null", "sample.7z", "sample", "", true, true},
    {"tar", "tar", "tar -cf ../sample.tar .", "sample.tar", "sample", "", true, true},
    {"cab", "gcab", "find . -type f -printf '%P\\0' | xargs -0 gcab -c ../sample.cab", "sample.cab", "sample", "",
     false, false},
    {"iso", "genisoimage", "genisoimage -quiet -R -J -o ../sample.iso .", "sample.iso", "sample", "", true, true},
    {"cpio", "cpio", "find . -mindepth 1 | cpio -o -H newc --quiet > ../sample.cpio", "sample.cpio", "sample", "",
     true, true},
    {"wim", "wimcapture", "wimcapture . ../sample.wim >/dev/null", "sample.wim", "sample", "", true, true},
    {"squashfs", "mksquashfs", "mksquashfs . ../sample.squashfs -noappend -quiet >/dev/null", "sample.squashfs",
     "sample", "", true, true},
    {"fat", "mcopy",
     "mkfs.fat -C ../sample.img 4096 >/dev/null && LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mcopy -s -m -i ../sample.img "
     "./* ::/",
     "sample.img", "sample", "", true, false},
    {"split 7z", "7z", "7z a -bd -v20k ../sample.7z * >/dev/null", "sample.7z.001", "sample.7z", "", true, true},
    {"split zip", "7z", "7z a -bd -tzip -v20k ../sample.zip * >/dev/null", "sample.zip.001", "sample.zip", "", true,
     true},
    // Compressed tarballs: the tar's files in one step, the compound extension dropped.
    {"tar.gz", "gzip", "tar -czf ../sample.tar.gz .", "sample.tar.gz", "sample", "", true, true},
    {"tgz", "gzip", "tar -czf ../sample.tgz .", "sample.tgz", "sample", "", true, true},
    {"tar.bz2", "bzip2", "tar -cjf ../sample.tar.bz2 .", "sample.tar.bz2", "sample", "", true, true},
    {"tbz2", "bzip2", "tar -cjf ../sample.tbz2 .", "sample.tbz2", "sample", "", true, true},
    {"tar.xz", "xz", "tar -cJf ../sample.tar.xz .", "sample.tar.xz", "sample", "", true, true},
    {"txz", "xz", "tar -cJf ../sample.txz .", "sample.txz", "sample", "", true, true},
    {"tar.zst", "zstd", "tar --zstd -cf ../sample.tar.zst .", "sample.tar.zst", "sample", "", true, true},
    {"tzst", "zstd", "tar --zstd -cf ../sample.tzst .", "sample.tzst", "sample", "", true, true},
    // compress answers 2 when its output is not smaller: still a valid stream.
    {"tar.Z", "compress", "tar -cf - . | { compress -c >../sample.tar.Z || [ $? = 2 ]; }", "sample.tar.Z", "sample",
     "", true, true},
    {"taz", "compress", "tar -cf - . | { compress -c >../sample.taz || [ $? = 2 ]; }", "sample.taz", "sample", "",
     true, true},
    {"tar.lzma", "xz", "tar -cf - . | xz --format=lzma >../sample.tar.lzma", "sample.tar.lzma", "sample", "", true,
     true},
    {"split tar.gz", "gzip", "tar -czf - . | split -b 20k -a 3 --numeric-suffixes=1 - ../sample.tar.gz.",
     "sample.tar.gz.001", "sample", "", true, true},
    {"header-encrypted 7z", "7z", "7z a -bd -mhe=on '-pse same' ../secret.7z * >/dev/null", "secret.7z", "secret",
     "-p 'se same'", true, true},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of FormatCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const FormatCase& C, std::ostream* Out)
{
    *Out << C.Label;
}

// Holds no state of its own; it exists so that TEST_P can hand a table row to the test body
// through GetParam.
class CliFormat : public ::testing::TestWithParam<FormatCase> {};

}  // namespace

// Packs a fresh sample tree with the row's tool, unpacks the archive with the program, and
// compares the two trees. The tree on disk is the reference, so a change to the sample needs no
// new list of expected files here.
TEST_P(CliFormat, ExtractsIntoTargetSlashArchiveName)
{
    const FormatCase& C = GetParam();
    if (!test::ToolExists(C.Tool))
        GTEST_SKIP() << C.Tool << " is not installed";
    TempDir Dir;
    test::MakeSampleTree(Dir / "tree");
    test::MustRun(C.MakeCommand, Dir / "tree");
    // The target is made beforehand so that these cases do not depend on the program creating it;
    // MissingTargetIsCreatedWithItsParents covers that.
    test::fs::create_directories(Dir / "out");

    // The order is options, archive, target. A row without options merely leaves a leading space,
    // which the shell drops.
    const CliResult R = RunCli(Dir, std::string(C.Options) + " " + Quoted(Dir / C.ArchiveName) + " " +
                                        Quoted(Dir / "out"));
    // Fatal, unlike the checks after it: without a finished extraction the tree comparison would
    // only bury the real message, which is printed from stderr here.
    ASSERT_EQ(R.Exit, 0) << R.Err;
    // A successful run away from a terminal must leave stderr empty, so a stray progress line or
    // warning fails the case.
    EXPECT_EQ(R.Err, "");
    const std::string Destination = Dir / "out/" + C.FolderName;
    // Standard output is the destination path and a newline, nothing more, so that a script can
    // capture it as a path.
    EXPECT_EQ(R.Out, Destination + "\n");

    auto Expected = test::Snapshot(Dir / "tree");
    // For the cab row the folder exists on disk but not in the archive, so the reference is
    // trimmed instead of the result.
    if (!C.KeepsEmptyFolders)
        Expected = Without(Expected, "empty-folder");
    EXPECT_EQ(test::Snapshot(Destination), Expected);
    if (C.KeepsTimes) {
        // 1600000000 seconds is 2020-09-13 12:26:40 UTC, the same moment that the --list test
        // expects for top.txt. An extraction that left the current time on the file would fail
        // here.
        EXPECT_EQ(test::MTime(Destination + "/top.txt"), 1600000000);
    }
}

// Registers one test per table row. The function given as the last argument turns the label into
// the instance's name.
INSTANTIATE_TEST_SUITE_P(Formats, CliFormat, ::testing::ValuesIn(FormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& Info) {
                             // GoogleTest rejects names with spaces, dots or dashes, so such
                             // characters are replaced: "tar.gz" becomes "tar_gz" and
                             // "header-encrypted 7z" becomes "header_encrypted_7z".
                             std::string Name = Info.param.Label;
                             // Iterating by reference edits Name in place. The cast to unsigned
                             // char matters because std::isalnum is undefined for negative values,
                             // which a plain char can hold.
                             for (auto& Ch : Name)
                                 if (!std::isalnum(static_cast<unsigned char>(Ch)))
                                     Ch = '_';
                             return Name;
                         });

// For formats that hold a single stream, the file itself is put into the target, with no folder
// around it. Each format is run twice into the same target to show how a taken name is handled.
TEST(Cli, SingleStreamFormatsGiveTheOneFileInPlaceOfTheFolder)
{
    TempDir Dir;
    test::WriteFile(Dir / "src/notes.txt", "some notes\n");
    struct TCase {
        const char* Tool;
        const char* Make;  // run in src, writes ../<Name>
        const char* Name;
    };
    // The archive name without its last extension is the name expected for the result, and each
    // row yields notes.txt.
    for (const TCase& Case : std::vector<TCase>{
             {"gzip", "gzip -c notes.txt >../notes.txt.gz", "notes.txt.gz"},
             {"bzip2", "bzip2 -c notes.txt >../notes.txt.bz2", "notes.txt.bz2"},
             {"xz", "xz -c notes.txt >../notes.txt.xz", "notes.txt.xz"},
             {"zstd", "zstd -q -c notes.txt >../notes.txt.zst", "notes.txt.zst"},
             {"compress", "compress -c notes.txt >../notes.txt.Z", "notes.txt.Z"},
             {"xz", "xz --format=lzma -c notes.txt >../notes.txt.lzma", "notes.txt.lzma"},
         }) {
        // A missing tool leaves out its own row and lets the others run, where GTEST_SKIP would
        // end the whole test.
        if (!test::ToolExists(Case.Tool))
            continue;
        test::MustRun(Case.Make, Dir / "src");
        // A fresh target for each row is needed because all the rows produce notes.txt; with a
        // shared one the second row would already get "notes.txt (2)".
        TempDir Target;
        CliResult R = RunCli(Dir, Quoted(Dir / Case.Name) + " " + Quoted(Target.Path().string()));
        ASSERT_EQ(R.Exit, 0) << Case.Name << ": " << R.Err;
        // The '/' binds more tightly than '+', so the newline is appended to the finished path.
        // The same form is used throughout these tests.
        EXPECT_EQ(R.Out, Target / "notes.txt" + "\n") << Case.Name;
        // Comparing the whole target, not just the one file, also shows that no folder and no
        // temporary file was left beside it.
        EXPECT_EQ(test::Snapshot(Target.Path().string()),
                  (std::map<std::string, std::string>{{"notes.txt", "some notes\n"}}))
            << Case.Name;
        // A second run finds the name taken and uses the next free one.
        R = RunCli(Dir, Quoted(Dir / Case.Name) + " " + Quoted(Target.Path().string()));
        ASSERT_EQ(R.Exit, 0) << Case.Name << ": " << R.Err;
        // The number follows the whole name, extension included: "notes.txt (2)", not "notes
        // (2).txt".
        EXPECT_EQ(R.Out, Target / "notes.txt (2)" + "\n") << Case.Name;
        EXPECT_EQ(test::ReadFile(Target / "notes.txt (2)"), "some notes\n") << Case.Name;
    }
}

// Follows one target through several runs, each of which adds to what is there. The expected
// numbers therefore depend on the order of the runs, and inserting or moving one changes the names
// that later runs get.
TEST(Cli, ALoneEntryIsPlacedUnderItsOwnNameUnlessAFolderIsAsked)
{
    TempDir Dir;
    test::WriteFile(Dir / "src/proj/a.txt", "alpha\n");
    test::WriteFile(Dir / "src/proj/sub/b.txt", "beta\n");
    test::WriteFile(Dir / "src/other/c.txt", "gamma\n");
    // proj.zip holds proj, so entry and archive agree in name. other.zip holds proj as well and
    // lone.zip holds other, so in those two they differ. The chmod comes first so that the mode
    // 750 is what the archives store.
    test::MustRun("chmod 750 proj/sub && zip -qr ../proj.zip proj && zip -qr ../other.zip proj"
                  " && zip -qr ../lone.zip other",
                  Dir / "src");
    TempDir Target;
    // The one top-level entry bears the destination's name: it takes its place.
    CliResult R = RunCli(Dir, Quoted(Dir / "proj.zip") + " " + Quoted(Target.Path().string()));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, Target / "proj" + "\n");
    EXPECT_EQ(test::Snapshot(Target / "proj"),
              (std::map<std::string, std::string>{{"a.txt", "alpha\n"}, {"sub", "<dir>"}, {"sub/b.txt", "beta\n"}}));
    // The mask can be read through umask only by setting a new one, so it is set to 0 and put back
    // at once. No file may be created between the two calls, or it would get wider permissions.
    const mode_t Umask = ::umask(0);
    ::umask(Umask);
    // The stored mode is expected to be narrowed by the user's mask: 0750 stays 0750 under 022 but
    // becomes 0700 under 077. Computing it keeps the test independent of the environment's mask.
    EXPECT_EQ(test::fs::status(Target / "proj/sub").permissions() & test::fs::perms::all,
              test::fs::perms(0750 & ~Umask));
    // Taken: the next free name, nothing merged into the first.
    R = RunCli(Dir, Quoted(Dir / "proj.zip") + " " + Quoted(Target.Path().string()));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, Target / "proj (2)" + "\n");
    // The complete listing shows that the second copy is whole and stands by itself; a merge into
    // the first folder would have left this one missing.
    EXPECT_EQ(test::ListTree(Target / "proj (2)"), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
    // A lone entry of another name is placed under its own name: what was
    // placed is printed.
    const struct {
        const char* Archive;
        // Put directly before the archive, so a value that is not empty must end with a space, as
        // "--folder " does.
        const char* Options;
        // The name expected in the target after the earlier runs. "proj" and "proj (2)" exist
        // before the first row, so that row gets "proj (3)", and the last row gets "proj (4)".
        const char* Placed;
        // The paths below the placed entry. With --folder the archive's own top-level folder stays
        // as an extra level, so "other (2)" holds proj rather than a.txt.
        std::vector<std::string> Tree;
    } Cases[] = {
        {"other.zip", "", "proj (3)", {"a.txt", "sub", "sub/b.txt"}},
        {"lone.zip", "", "other", {"c.txt"}},
        // --folder: the folder named after the archive, always.
        {"other.zip", "--folder ", "other (2)", {"proj", "proj/a.txt", "proj/sub", "proj/sub/b.txt"}},
        {"proj.zip", "--folder ", "proj (4)", {"proj", "proj/a.txt", "proj/sub", "proj/sub/b.txt"}},
    };
    // The rows share Target and must run in the order of the table. The third row gets "other (2)"
    // because the second one has just placed "other" from lone.zip.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Options) + Case.Archive);
        R = RunCli(Dir, Case.Options + Quoted(Dir / Case.Archive) + " " + Quoted(Target.Path().string()));
        ASSERT_EQ(R.Exit, 0) << R.Err;
        EXPECT_EQ(R.Out, Target / Case.Placed + "\n");
        EXPECT_EQ(test::ListTree(Target / Case.Placed), Case.Tree);
    }
}

// Checks what a tar carries beyond names and contents: modes, a symbolic link and a hard link. The
// same archives are then unpacked one layer deep, where the inner tar has to come out byte for
// byte.
TEST(Cli, TarballsKeepModesAndLinksAndOneLayerKeepsTheTar)
{
    TempDir Dir;
    test::WriteFile(Dir / "src/proj/run.sh", "#!/bin/sh\n");
    test::WriteFile(Dir / "src/proj/sub/data.txt", "data\n");
    // The three archives are made from the same unchanged tree after the links and modes are set,
    // so the plain proj.tar can serve as the reference for the tar inside each compressed one.
    test::MustRun("chmod 750 proj/run.sh && chmod 710 proj/sub && ln -s sub/data.txt proj/link"
                  " && ln proj/sub/data.txt proj/hard && tar -cJf ../proj.tar.xz proj && tar -czf ../proj.tgz proj"
                  " && tar -cf ../proj.tar proj",
                  Dir / "src");
    // The mask is fetched by setting it to 0 and restoring it straight away; the expected modes
    // below are reduced by it.
    const mode_t Umask = ::umask(0);
    ::umask(Umask);
    // Uses lstat so that a link would be judged by itself and not by its target. A failed call
    // gives 07777, which none of the expected modes equals, so a missing file shows up as a
    // mismatch.
    const auto Mode = [](const std::string& Path) {
        struct stat St {};
        return ::lstat(Path.c_str(), &St) == 0 ? (St.st_mode & 07777) : 07777u;
    };
    // The tar holds only proj/: it takes the destination's place.
    TempDir Target;
    CliResult R = RunCli(Dir, Quoted(Dir / "proj.tar.xz") + " " + Quoted(Target.Path().string()));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, Target / "proj" + "\n");
    EXPECT_EQ(test::ListTree(Target.Path().string()),
              (std::vector<std::string>{"proj", "proj/hard", "proj/run.sh", "proj/sub", "proj/sub/data.txt"}));
    // With the common mask 022 the modes 0750 and 0710 pass unchanged; with 077 both become 0700.
    EXPECT_EQ(Mode(Target / "proj/run.sh"), 0750u & ~Umask);
    EXPECT_EQ(Mode(Target / "proj/sub"), 0710u & ~Umask);
    // The link's text must stay relative, as it was stored. A rewritten absolute target would
    // still resolve here but would break once the folder is moved.
    EXPECT_EQ(test::fs::read_symlink(Target / "proj/link"), "sub/data.txt");
    // True only when both names lead to the same file on the same device, so two separate copies
    // with equal contents would not pass.
    EXPECT_TRUE(test::fs::equivalent(Target / "proj/hard", Target / "proj/sub/data.txt"));
    EXPECT_EQ(test::ReadFile(Target / "proj/hard"), "data\n");

    // One layer: the tar itself, named after the archive (a short form gains .tar).
    TempDir OneLayer;
    R = RunCli(Dir, "--one-layer " + Quoted(Dir / "proj.tar.xz") + " " + Quoted(OneLayer.Path().string()));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, OneLayer / "proj.tar" + "\n");
    // Comparing with the plain tar shows that one-layer unpacking removes the compression and
    // leaves the tar's bytes alone.
    EXPECT_EQ(test::ReadFile(OneLayer / "proj.tar"), test::ReadFile(Dir / "proj.tar"));
    // The lone file of another name than the archive's folder is placed
    // under its own, the next free one here.
    R = RunCli(Dir, "--one-layer " + Quoted(Dir / "proj.tgz") + " " + Quoted(OneLayer.Path().string()));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    // proj.tgz also yields proj.tar, since the short extension is turned into .tar. That name is
    // taken by the previous run, so the number is added.
    EXPECT_EQ(R.Out, OneLayer / "proj.tar (2)" + "\n");
    EXPECT_EQ(test::ReadFile(OneLayer / "proj.tar (2)"), test::ReadFile(Dir / "proj.tar"));
}

// The extension promises a tar, but the decompressed bytes are none. The program must then fall
// back to writing the inner file and treat that as a success, not as a broken archive.
TEST(Cli, ACompressedStreamNamedTarThatHoldsNoTarIsWrittenAsItIs)
{
    TempDir Dir;
    test::WriteFile(Dir / "src/fake.tar", "no tar at all\n");
    // Both archives hold the same 14 bytes of text. They differ in the long and the short
    // extension, which lead to the same inner name, fake.tar.
    test::MustRun("gzip -c fake.tar >../fake.tar.gz && gzip -c fake.tar >../fake.tgz", Dir / "src");
    TempDir Target;
    CliResult R = RunCli(Dir, Quoted(Dir / "fake.tar.gz") + " " + Quoted(Target.Path().string()));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, Target / "fake.tar" + "\n");
    EXPECT_EQ(test::ReadFile(Target / "fake.tar"), "no tar at all\n");
    R = RunCli(Dir, Quoted(Dir / "fake.tgz") + " " + Quoted(Target.Path().string()));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    // The file from fake.tar.gz still occupies fake.tar, so the one from fake.tgz gets the next
    // number.
    EXPECT_EQ(R.Out, Target / "fake.tar (2)" + "\n");
    EXPECT_EQ(test::ReadFile(Target / "fake.tar (2)"), "no tar at all\n");
    // Scripts that want the folder named after the archive ask for it.
    R = RunCli(Dir, "--folder " + Quoted(Dir / "fake.tgz") + " " + Quoted(Target.Path().string()));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    // The folder's plain name is still free, because the two runs before took "fake.tar" and
    // "fake.tar (2)", not "fake".
    EXPECT_EQ(R.Out, Target / "fake" + "\n");
    EXPECT_EQ(test::Snapshot(Target / "fake"), (std::map<std::string, std::string>{{"fake.tar", "no tar at all\n"}}));
}

// Damage near the end of a tarball must not cost the files that were complete before it, and the
// incomplete file must not stay behind looking whole.
TEST(Cli, ACutTarballKeepsTheFilesBeforeTheCut)
{
    TempDir Dir;
    test::WriteFile(Dir / "src/a.txt", "first\n");
    // The order a.txt, b.bin puts the small file ahead of the damage. b.bin holds almost 2 MB of
    // numbers, so taking 40000 compressed bytes off the end cuts into its data.
    test::MustRun("seq 1 300000 >b.bin && tar -cf - a.txt b.bin | gzip -1 >../cut.tar.gz"
                  " && truncate -s -40000 ../cut.tar.gz",
                  Dir / "src");
    TempDir Target;
    const CliResult R = RunCli(Dir, Quoted(Dir / "cut.tar.gz") + " " + Quoted(Target.Path().string()));
    // Exit status 4 means the archive opened but not everything could be extracted; 3 would mean
    // that it could not be opened.
    EXPECT_EQ(R.Exit, 4);
    // The destination is still printed after a failure, because part of the archive was kept
    // there.
    EXPECT_EQ(R.Out, Target / "cut" + "\n");
    EXPECT_EQ(test::Snapshot(Target / "cut"), (std::map<std::string, std::string>{{"a.txt", "first\n"}}));
    // Two messages are expected in this order: first what is wrong with the archive as a whole,
    // then the item that it damaged.
    EXPECT_EQ(R.Err, "dozidevo-cli: Unexpected end of the archive: it is cut short\n"
                     "dozidevo-cli: b.bin: Unexpected end of data: the archive is cut short\n");
}

TEST(Cli, ACutOrTrailedStreamNamesWhatIsWrongWithItsFile)
{
    TempDir Dir;
    // Cut: the file is removed and named; trailed: its data is whole, so it is kept and named.
    test::fs::create_directories(Dir / "src");
    // gzip gets -n so that no file name is stored and the result has to be named after the
    // archive. The first 20000 bytes end within the compressed data, while the trailed file holds
    // a complete stream followed by extra bytes.
    test::MustRun("seq 1 200000 >t.bin && gzip -nc t.bin | head -c 20000 >../cut-gzip.bin.gz"
                  " && bzip2 -c t.bin | head -c 20000 >../cut-bzip2.bin.bz2"
                  " && xz -c t.bin | head -c 20000 >../cut-xz.bin.xz"
                  " && zstd -qc t.bin | head -c 20000 >../cut-zstd.bin.zst"
                  " && (gzip -nc t.bin; printf 'stray bytes') >../trailed.bin.gz",
                  Dir / "src");
    const std::string Text = test::ReadFile(Dir / "src/t.bin");
    const std::string CutShort = "dozidevo-cli: Unexpected end of the archive: it is cut short\n";
    // Err is the line about the archive as a whole, expected ahead of the line about the item. It
    // is empty for zstd, where the item's line alone is expected.
    const struct {
        const char* Archive;
        std::string Err;
        bool Kept;
    } Cases[] = {
        {"cut-gzip.bin.gz", CutShort, false},
        {"cut-bzip2.bin.bz2", CutShort, false},
        {"cut-xz.bin.xz", CutShort, false},
        {"cut-zstd.bin.zst", "", false},
        {"trailed.bin.gz", "dozidevo-cli: There is data after the end of the archive\n", true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Archive);
        TempDir Target;
        const CliResult R = RunCli(Dir, Quoted(Dir / Case.Archive) + " " + Quoted(Target.Path().string()));
        // Cutting at the last dot gives the expected output name: "cut-gzip.bin.gz" becomes
        // "cut-gzip.bin".
        const std::string Name = std::string(Case.Archive).substr(0, std::string(Case.Archive).rfind('.'));
        // The trailed stream ends with status 4 too, although its file is kept: extra data counts
        // as an error even when nothing was lost.
        EXPECT_EQ(R.Exit, 4);
        EXPECT_EQ(R.Err, Case.Err + "dozidevo-cli: " + Name +
                             (Case.Kept ? ": Data after the end of the item (the file is kept)\n"
                                        : ": Unexpected end of data: the archive is cut short\n"));
        // The comparison is wrapped in EXPECT_TRUE because EXPECT_EQ would print both texts on a
        // failure, each more than a megabyte long.
        if (Case.Kept)
            EXPECT_TRUE(test::ReadFile(Target / Name) == Text);
        else
            EXPECT_FALSE(test::fs::exists(Target / Name));
    }
}

// The two formats keep their item list in different places, so the same damage is noticed at
// different stages. The message about the cut must be the same even though the exit status
// differs.
TEST(Cli, ACut7zSaysItIsCutShortAsACutZipDoes)
{
    TempDir Dir;
    // The data is large enough that both cut lengths below fall before the end of the archive.
    test::WriteFile(Dir / "src/big.bin", test::BinaryBytes(400000, 3));
    test::MustRun("7z a -bd ../whole.7z big.bin >/dev/null && zip -q ../whole.zip big.bin", Dir / "src");
    const std::string CutShort = "dozidevo-cli: Unexpected end of the archive: it is cut short\n";
    for (const char* Kind : {"7z", "zip"}) {
        const std::string Whole = Dir / ("whole." + std::string(Kind));
        const auto Size = static_cast<size_t>(test::fs::file_size(Whole));
        // 200 bytes leaves little more than the start of the archive, and half the size cuts in
        // the middle. Both must give the same report.
        for (const size_t Kept : {size_t{200}, Size / 2}) {
            SCOPED_TRACE(std::string(Kind) + " cut to " + std::to_string(Kept));
            const std::string Cut = Dir / ("cut." + std::string(Kind));
            // Rewrites the same cut file from the intact archive each time, so a later cut does
            // not start from an already shortened one.
            test::WriteFile(Cut, test::ReadFile(Whole).substr(0, Kept));
            TempDir Target;
            const CliResult R = RunCli(Dir, Quoted(Cut) + " " + Quoted(Target.Path().string()));
            if (std::string(Kind) == "7z") {
                // The item list lies at the end of a 7z: nothing can be listed.
                EXPECT_EQ(R.Exit, 3);
                // Nothing was opened, so the general refusal comes first and the reason follows on
                // the second line.
                EXPECT_EQ(R.Err, "dozidevo-cli: ayeeee...puked on that one...no extraction...\n" + CutShort);
            } else {
                // A zip lists what its local headers show, and fails their data.
                EXPECT_EQ(R.Exit, 4);
                // Only the beginning of stderr is compared, which leaves the wording of any later
                // line about the item open.
                EXPECT_EQ(R.Err.substr(0, CutShort.size()), CutShort);
            }
            EXPECT_FALSE(test::fs::exists(Target / "cut/big.bin"));
        }
    }
}

// A name with a NUL would be shortened by functions that take C strings: "a.txt\0evil.sh" would
// look like a.txt. The entry must be refused and reported under its whole name.
TEST(Cli, ANameHoldingANulIsRefusedAndShownWhole)
{
    TempDir Dir;
    // zipfile cuts a name at a NUL: the name is written with a stand-in byte
    // and that byte turned into a NUL in both headers.
    test::WriteFile(Dir / "make.py", "import zipfile\n"
                                     "with zipfile.ZipFile('nul.zip', 'w') as z:\n"
                                     "    z.writestr('ok.txt', b'fine\\n')\n"
                                     "    z.writestr('a.txtXevil.sh', b'#!/bin/sh\\n')\n"
                                     "d = open('nul.zip', 'rb').read().replace(b'a.txtXevil.sh', b'a.txt\\0evil.sh')\n"
                                     "open('nul.zip', 'wb').write(d)\n");
    // The script replaces one byte by another, so both forms of the name are 13 bytes long. The
    // name lengths and offsets stored in the zip stay right, and the zip remains readable apart
    // from the odd name.
    test::MustRun("python3 make.py", Dir.Path().string());
    // The refusal and its message must be the same with one worker thread and with several.
    for (const char* Threads : {"-j 1", "-j 4"}) {
        SCOPED_TRACE(Threads);
        TempDir Target;
        const CliResult R =
            RunCli(Dir, std::string(Threads) + " " + Quoted(Dir / "nul.zip") + " " + Quoted(Target.Path().string()));
        EXPECT_EQ(R.Exit, 4);
        // The NUL is shown as '?', with the part after it still visible. Printed as it is, it
        // could hide "evil.sh" from the reader.
        EXPECT_EQ(R.Err, "dozidevo-cli: a.txt?evil.sh: The name holds a NUL character: not written\n");
        EXPECT_EQ(R.Out, Target / "nul" + "\n");
        // The good entry beside it is still written. Since the archive lists two entries, it goes
        // into a folder named after the archive.
        EXPECT_EQ(test::Snapshot(Target / "nul"), (std::map<std::string, std::string>{{"ok.txt", "fine\n"}}));
    }
}

// Runs the program with less address space than the decoder asks for. The message must then give
// the amount needed, and no partial file may stay.
TEST(Cli, ADecoderWithoutItsMemorySaysSoAndHowMuch)
{
    TempDir Dir;
    // Dictionaries of 1.5 GiB that tiny inputs keep: xz takes the size as
    // given; 7z shrinks it to the input's size unless that size is unknown
    // (read from a pipe, stored without the pipe's attributes).
    test::MustRun("echo hello >note.txt && xz -k --lzma2=dict=1536MiB note.txt"
                  " && echo hello | 7z a -bd -sinote.txt -mtr=off -m0=PPMd:mem=1536m ppmd.7z >/dev/null"
                  " && 7z a -bd small.7z note.txt >/dev/null",
                  Dir.Path().string());
    // The limit is 1048576 KiB, which is 1 GiB, and applies to the inner bash and the program it
    // starts, not to the test itself. stderr is joined to stdout, so the returned text holds
    // everything the program printed.
    const auto RunLimited = [&](const std::string& Archive, const std::string& Target, int& Exit) {
        const std::string Line = "ulimit -v 1048576 && " + Quoted(CliPath()) + " -q " + Quoted(Dir / Archive) + " " +
                                 Quoted(Target) + " 2>&1";
        return test::Capture("bash -c " + Quoted(Line), &Exit);
    };
    int Exit = -1;
    {
        // A probe with a small archive: if even that fails under the limit, the failures below
        // would say nothing about dictionary memory, so the test is skipped.
        TempDir Target;
        RunLimited("small.7z", Target.Path().string(), Exit);
        if (Exit != 0)
            GTEST_SKIP() << "the program cannot run within 1 GiB of address space here (a sanitizer build)";
    }
    const struct {
        const char* Archive;
        const char* Item;
    } Cases[] = {{"note.txt.xz", "note.txt"}, {"ppmd.7z", "note.txt"}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Archive);
        TempDir Target;
        const std::string Said = RunLimited(Case.Archive, Target.Path().string(), Exit);
        EXPECT_EQ(Exit, 4);
        // 1.5 GiB is 1536 MiB, the size given when the archives were made, so the number must come
        // from the archive's own settings. Matching the whole text also rules out further
        // messages.
        EXPECT_EQ(Said, "dozidevo-cli: " + std::string(Case.Item) + ": Out of memory (decoding needs 1536 MiB)\n");
        EXPECT_TRUE(test::ListTree(Target.Path().string()).empty());
    }
    // With the memory there, the same archives unpack.
    TempDir Target;
    // Run without the limit, so the machine must be able to provide the 1.5 GiB here. This shows
    // that the earlier failure came from the limit and not from a bad archive.
    const CliResult R = RunCli(Dir, Quoted(Dir / "ppmd.7z") + " " + Quoted(Target.Path().string()));
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // The archive's lone file, under its own name.
    EXPECT_EQ(R.Out, Target / "note.txt" + "\n");
    EXPECT_EQ(test::ReadFile(Target / "note.txt"), "hello\n");
}

// A Debian package wraps a control archive and a data archive. By default the program must go
// through to the files of the data archive, and with --one-layer it must stop at the wrapper.
TEST(Cli, PackagesGiveTheirFiles)
{
    TempDir Dir;
    // dpkg-deb refuses to build without a control file holding these basic fields. It also gives
    // the test something that must not appear among the extracted files.
    test::WriteFile(Dir / "pkg/DEBIAN/control",
                    "Package: dz-sample\nVersion: 1.0\nArchitecture: all\nMaintainer: t <t@example.com>\n"
                    "Description: sample\n");
    test::WriteFile(Dir / "pkg/usr/share/doc/dz-sample/readme", "deb payload\n");
    // The files of the data member, for every compression dpkg-deb writes; no control files.
    for (const char* Compression : {"gzip", "xz", "zstd", "none"}) {
        // The compression is part of the file name, so each round builds its own package and
        // expects its own folder, such as sample-xz.
        const std::string Deb = std::string("sample-") + Compression + ".deb";
        test::MustRun(std::string("dpkg-deb --build -Z") + Compression + " pkg " + Deb + " >/dev/null",
                      Dir.Path().string());
        TempDir Target;
        const CliResult R = RunCli(Dir, Quoted(Dir / Deb) + " " + Quoted(Target.Path().string()));
        ASSERT_EQ(R.Exit, 0) << Compression << ": " << R.Err;
        // The folder keeps the package's name here although usr is the only entry at the top of
        // the result.
        const std::string Folder = Target / (std::string("sample-") + Compression);
        EXPECT_EQ(R.Out, Folder + "\n");
        // Besides the payload this lists the parent folders, which makes an unexpected control
        // file or a leftover data.tar show up as a difference.
        EXPECT_EQ(test::Snapshot(Folder), (std::map<std::string, std::string>{
                                              {"usr", "<dir>"},
                                              {"usr/share", "<dir>"},
                                              {"usr/share/doc", "<dir>"},
                                              {"usr/share/doc/dz-sample", "<dir>"},
                                              {"usr/share/doc/dz-sample/readme", "deb payload\n"}}))
            << Compression;
    }
    // One layer: the package's members (the library lists no debian-binary).
    test::MustRun("dpkg-deb --build -Zgzip pkg sample.deb >/dev/null", Dir.Path().string());
    // No target is given, so the result is expected beside the package, in Dir itself.
    CliResult R = RunCli(Dir, "--one-layer " + Quoted(Dir / "sample.deb"));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, Dir / "sample" + "\n");
    // The package was built with -Zgzip, so both members carry the extension .gz.
    EXPECT_EQ(test::ListTree(Dir / "sample"),
              (std::vector<std::string>{"control.tar.gz", "data.tar.gz"}));
    // Reads the payload back with the real tar tool, which shows that the member was written
    // unharmed and not merely under the right name.
    EXPECT_EQ(test::Capture("tar -xzOf " + Quoted(Dir / "sample/data.tar.gz") + " ./usr/share/doc/dz-sample/readme"),
              "deb payload\n");
}

// Builds the same package once per payload compression and expects the same tree each time,
// including modes, link counts and links. The package from the last round is then used for the
// listing and the one-layer run.
TEST(Cli, RpmPackagesGiveTheFilesOfTheirPayload)
{
    if (!test::ToolExists("rpmbuild"))
        GTEST_SKIP() << "rpmbuild is not installed";
    TempDir Dir;
    const std::string Blob = test::BinaryBytes(300000, 7);
    test::WriteFile(Dir / "root/dz/run.sh", "#!/bin/sh\n");
    test::WriteFile(Dir / "root/dz/data/blob.bin", Blob);
    // The folder itself gets its mode here, before rpmbuild copies the tree with cp -a, which
    // keeps modes and links. The modes differ from one another so that a default mode would be
    // noticed.
    test::MustRun("mkdir dz/empty && ln -s data/blob.bin dz/link && ln dz/run.sh dz/hard && chmod 755 dz"
                  " && chmod 750 dz/data dz/run.sh && chmod 710 dz/empty && chmod 640 dz/data/blob.bin",
                  Dir / "root");
    // %files names the folder /dz, which takes in everything below it. The source path is inserted
    // as an absolute one because rpmbuild runs the install step in a directory of its own.
    test::WriteFile(Dir / "dz.recipe", "Name: dz\nVersion: 1.0\nRelease: 1\nSummary: sample\nLicense: MIT\n"
                                       "BuildArch: noarch\n%description\nsample\n%install\n"
                                       "cp -a " + Dir / "root/dz" + " %{buildroot}/dz\n%files\n/dz\n");
    const mode_t Umask = ::umask(0);
    ::umask(Umask);
    // Gives the octal text that find prints for %m: without leading zero and with the user's mask
    // removed, so 0755 is "755" under 022 and "700" under 077.
    const auto Mode = [Umask](mode_t Bits) {
        char Text[8];
        std::snprintf(Text, sizeof Text, "%o", static_cast<unsigned>(Bits & ~Umask));
        return std::string(Text);
    };
    // Type, mode and link count of every entry, the link's target.
    const std::string Expected = "d " + Mode(0755) + " 4 . \n" + "d " + Mode(0750) + " 2 ./data \n" + "f " +
                                 Mode(0640) + " 1 ./data/blob.bin \n" + "d " + Mode(0710) + " 2 ./empty \n" + "f " +
                                 Mode(0750) + " 2 ./hard \n" + "l 777 1 ./link data/blob.bin\n" + "f " +
                                 Mode(0750) + " 2 ./run.sh \n";
    // Every payload compression rpmbuild writes, and none (gzip last, for the one layer below).
    const std::pair<const char*, const char*> Payloads[] = {
        {"none", "w0.ufdio"}, {"xz", "w6.xzdio"}, {"zstd", "w19.zstdio"}, {"bzip2", "w9.bzdio"}, {"gzip", "w9.gzdio"}};
    // Each round overwrites dz.rpm, so the gzip package of the last round is what remains for the
    // checks after the loop. Reordering the table would break the expected .cpio.gz name.
    for (const auto& [Label, Payload] : Payloads) {
        // _topdir is in double quotes so that the shell expands $PWD; the other definitions are in
        // single quotes to reach rpmbuild untouched. The last two switch off post-processing and
        // build-id links, which could alter the packaged files or add to them.
        test::MustRun("rm -rf top && rpmbuild -bb --quiet --define \"_topdir $PWD/top\" --define '_binary_payload " +
                          std::string(Payload) + "' --define '__os_install_post %{nil}' --define '_build_id_links none'"
                          " dz.recipe >/dev/null && mv top/RPMS/noarch/dz-1.0-1.noarch.rpm dz.rpm",
                      Dir.Path().string());
        // The payload holds only dz/: it takes the destination's place.
        TempDir Target;
        const CliResult R = RunCli(Dir, Quoted(Dir / "dz.rpm") + " " + Quoted(Target.Path().string()));
        ASSERT_EQ(R.Exit, 0) << Label << ": " << R.Err;
        EXPECT_EQ(R.Out, Target / "dz" + "\n") << Label;
        // The snapshot takes the link for its target; the listing below shows it.
        EXPECT_EQ(test::Snapshot(Target / "dz"), (std::map<std::string, std::string>{{"data", "<dir>"},
                                                                                     {"data/blob.bin", Blob},
                                                                                     {"empty", "<dir>"},
                                                                                     {"hard", "#!/bin/sh\n"},
                                                                                     {"run.sh", "#!/bin/sh\n"}}))
            << Label;
        // Prints type, mode, link count, path and link target, sorted by path in byte order. The
        // top folder has 4 links: its name, its own ".", and the ".." of data and of empty.
        // Without a link target the line ends in a space.
        EXPECT_EQ(test::Capture("cd " + Quoted(Target / "dz") + " && find . -printf '%y %m %n %p %l\\n' | LC_ALL=C sort -k4"),
                  Expected)
            << Label;
        // The link count of 2 shows that each name shares its file with something; this shows that
        // they share it with each other.
        EXPECT_TRUE(test::fs::equivalent(Target / "dz/hard", Target / "dz/run.sh")) << Label;
    }
    // The list shows the payload's files too.
    int Exit = -1;
    const std::string Listed = test::Capture(Quoted(CliPath()) + " -l " + Quoted(Dir / "dz.rpm"), &Exit);
    EXPECT_EQ(Exit, 0);
    // The size is padded to a fixed width and the path begins with "./", as the payload stores it.
    EXPECT_NE(Listed.find("         300000  ./dz/data/blob.bin\n"), std::string::npos) << Listed;
    // Seven lines for seven entries: dz, data, blob.bin, empty, hard, link and run.sh.
    EXPECT_EQ(std::count(Listed.begin(), Listed.end(), '\n'), 7) << Listed;
    // One layer: the payload itself, as the package holds it, the lone
    // file under its own name.
    TempDir Target;
    const CliResult R = RunCli(Dir, "--one-layer " + Quoted(Dir / "dz.rpm") + " " + Quoted(Target.Path().string()));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, Target / "dz-1.0-1.noarch.cpio.gz" + "\n");
    EXPECT_EQ(test::ListTree(Target.Path().string()), (std::vector<std::string>{"dz-1.0-1.noarch.cpio.gz"}));
    // The payload is unpacked with gzip and cpio, so the check does not rely on the program
    // reading back its own output. Sorting removes the dependence on the order in the package.
    EXPECT_EQ(test::Capture("gzip -dc " + Quoted(Target / "dz-1.0-1.noarch.cpio.gz") + " | cpio -it --quiet | LC_ALL=C sort"),
              "./dz\n./dz/data\n./dz/data/blob.bin\n./dz/empty\n./dz/hard\n./dz/link\n./dz/run.sh\n");
}

// Groups the refusals by exit status: 3 when a file cannot be read as an archive, 2 when the
// arguments or paths are unusable. The help text has to document these codes and the options.
TEST(Cli, ChecksUseTheWindowTextsAndTheirExitCodes)
{
    TempDir Dir;
    test::WriteFile(Dir / "x.zip", "this is only text\n");
    test::WriteFile(Dir / "notes.txt", "no archive name\n");
    test::fs::create_directories(Dir / "out");

    CliResult R = RunCli(Dir, Quoted(Dir / "x.zip") + " " + Quoted(Dir / "out"));
    EXPECT_EQ(R.Exit, 3);
    // The first line is the general refusal and the second one the reason. Nothing may reach
    // stdout, because a script would take it for a destination.
    EXPECT_EQ(R.Err, "dozidevo-cli: ayeeee...puked on that one...no extraction...\n"
                     "dozidevo-cli: No format reads this file.\n");
    EXPECT_EQ(R.Out, "");
    EXPECT_TRUE(test::ListTree(Dir / "out").empty());
    // A name without an archive extension ends the same way as x.zip did, so the contents decide
    // here.
    R = RunCli(Dir, Quoted(Dir / "notes.txt"));
    EXPECT_EQ(R.Exit, 3);

    // The second line names what is wrong.
    test::MustRun("7z a -bd real.7z notes.txt >/dev/null", Dir.Path().string());
    struct TBadInput {
        std::string Arguments;
        std::string Detail;
    };
    // The first row pairs a text file with a bad target, and the target is what gets reported. The
    // second needs a real archive, because creating a missing target is tried only after the
    // archive opens; it fails since x.zip is a file and can have nothing below it.
    for (const TBadInput& Case : std::vector<TBadInput>{
             {Quoted(Dir / "x.zip") + " " + Quoted(Dir / "x.zip"), "TARGET \"" + Dir / "x.zip" + "\" is not a folder."},
             {Quoted(Dir / "real.7z") + " " + Quoted(Dir / "x.zip/below"),
              "TARGET \"" + Dir / "x.zip/below" + "\" cannot be created: Not a directory."},
             {Quoted(Dir / "missing.zip"), "ARCHIVE \"" + Dir / "missing.zip" + "\" is not an existing regular file."},
             {Quoted(Dir / "out"), "ARCHIVE \"" + Dir / "out" + "\" is not an existing regular file."}}) {
        R = RunCli(Dir, Case.Arguments);
        EXPECT_EQ(R.Exit, 2) << Case.Arguments;
        EXPECT_EQ(R.Err, "dozidevo-cli: Need a real file and a real folder.\ndozidevo-cli: " + Case.Detail + "\n")
            << Case.Arguments;
    }

    // In order: no archive, an unknown option, an option without its value, too many names, two
    // password sources at once, and a target given with --list, which writes nothing.
    for (const char* Arguments : {"", "--bogus x.zip", "-p", "a b c", "-p a --password-stdin x.zip",
                                  "-l x.zip out"}) {
        R = RunCli(Dir, Arguments);
        EXPECT_EQ(R.Exit, 2) << Arguments;
        // Checks just the pointer to --help, so the wording of the individual complaints can
        // change without breaking this test.
        EXPECT_NE(R.Err.find("--help"), std::string::npos) << Arguments;
    }
    R = RunCli(Dir, "--help");
    EXPECT_EQ(R.Exit, 0);
    // The help has to warn that a password given on the command line can be read by others on the
    // system, for instance in a process listing.
    EXPECT_NE(R.Out.find("visible to other users"), std::string::npos);
    // Every option, every exit status.
    for (const char* Line : {"\n  -p, --password PASSWORD ", "\n      --password-stdin ", "\n  -l, --list ",
                             "\n  -q, --quiet ", "\n  -h, --help ", "\n  -V, --version ", "\n  -- ", "\n  0  ",
                             "\n      --json ", "\n  -t, --test ", "\n      --only PATTERN ",
                             "\n      --exclude PATTERN ", "\n      --stdout ", "\n      --name NAME ",
                             "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  "})
        EXPECT_NE(R.Out.find(Line), std::string::npos) << Line;
    EXPECT_EQ(RunCli(Dir, "--version").Exit, 0);
}

// Opening must work from the last volume, which carries the central directory, as well as from the
// first. In both cases the program has to find the other volumes by name.
TEST(Cli, SplitZipsOpenFromAnyVolumeAndNameAMissingOne)
{
    TempDir Dir;
    // 150000 bytes of noise in volumes of 64 KiB make three parts: x.z01 and x.z02 with 65536
    // bytes each, and the remainder in x.zip.
    test::WriteFile(Dir / "tree/proj/noise.bin", test::BinaryBytes(150000, 5));
    test::WriteFile(Dir / "tree/proj/a.txt", "a\n");
    test::MustRun("zip -qr -s 64k ../x.zip proj", Dir / "tree");
    for (const char* Given : {"x.zip", "x.z01"}) {
        TempDir Target;
        const CliResult R = RunCli(Dir, Quoted(Dir / Given) + " " + Quoted(Target.Path().string()));
        ASSERT_EQ(R.Exit, 0) << Given << ": " << R.Err;
        // The archive's lone folder, under its own name.
        EXPECT_EQ(R.Out, Target / "proj" + "\n");
        EXPECT_EQ(test::Snapshot(Target / "proj"), test::Snapshot(Dir / "tree/proj")) << Given;
    }
    // Removes the middle volume, so the first and last are still found and the gap has to be
    // noticed between them.
    test::fs::remove(Dir / "x.z02");
    TempDir Target;
    const CliResult R = RunCli(Dir, Quoted(Dir / "x.z01") + " " + Quoted(Target.Path().string()));
    EXPECT_EQ(R.Exit, 3);
    // The message names the absent volume rather than x.z01, which was given and exists.
    EXPECT_EQ(R.Err, "dozidevo-cli: ayeeee...puked on that one...no extraction...\n"
                     "dozidevo-cli: Missing volume: x.z02\n");
    EXPECT_TRUE(test::ListTree(Target.Path().string()).empty());
}

// The archive named here does not exist either, yet the library is what must be reported. This
// fixes the order of the checks: library first, arguments' files after.
TEST(Cli, MissingLibraryIsReportedFirst)
{
    TempDir Dir;
    // The program looks for 7z.so beside its own executable. A copy placed in an empty folder
    // therefore finds none, whatever the build folder holds.
    test::fs::copy_file(CliPath(), Dir / "dozidevo-cli");
    test::WriteFile(Dir / "x.zip", "text");
    int Exit = 0;
    test::Capture(Quoted(Dir / "dozidevo-cli") + " " + Quoted(Dir / "missing.zip") + " 2>" + Quoted(Dir / "err"),
                  &Exit);
    EXPECT_EQ(Exit, 1);
    // The path stands on a line of its own without the program's prefix, and it is the place that
    // was searched.
    EXPECT_EQ(test::ReadFile(Dir / "err"),
              "dozidevo-cli: File needed for extraction not found: \n" + Dir / "7z.so" + "\n");
}

// A 7z.so that exists but cannot serve: the loader's reason is told, not
// "not an archive".
TEST(Cli, UnloadableLibraryNamesTheLoadersReason)
{
    // Each case needs its own folder, because the file placed as 7z.so decides the outcome.
    struct Case {
        const char* Placed;  // what lies beside the executable as 7z.so
        std::string Reason;  // the second line; "@" stands for that file's path
    };
    // The first file is no library, so the system's loader refuses it. The second loads without
    // trouble but is a different library, so the program itself has to notice that it does not
    // fit.
    const Case Cases[] = {
        {"text", "@: invalid ELF header"},
        {"/lib/x86_64-linux-gnu/libz.so.1", "the library does not declare the plain interface layout"},
    };
    for (const Case& C : Cases) {
        TempDir Dir;
        test::fs::copy_file(CliPath(), Dir / "dozidevo-cli");
        // "text" is a marker, not a path. It is written as 4096 bytes because the loader reports a
        // file shorter than an ELF header with another message.
        if (std::string(C.Placed) == "text")
            test::WriteFile(Dir / "7z.so", std::string(4096, 'x'));
        else
            test::fs::copy_file(C.Placed, Dir / "7z.so");
        test::WriteFile(Dir / "a.txt", "a");
        test::MustRun("zip -q x.zip a.txt", Dir.Path().string());
        int Exit = 0;
        test::Capture(Quoted(Dir / "dozidevo-cli") + " " + Quoted(Dir / "x.zip") + " 2>" + Quoted(Dir / "err"), &Exit);
        std::string Reason = C.Reason;
        // The path is known only once the temporary folder exists, so it is filled in here.
        // front() needs a text that is not empty, which holds for both rows.
        if (Reason.front() == '@')
            Reason.replace(0, 1, Dir / "7z.so");
        EXPECT_EQ(Exit, 1) << C.Placed;
        EXPECT_EQ(test::ReadFile(Dir / "err"),
                  "dozidevo-cli: Sevenzip: Failed to load 7z.so\ndozidevo-cli: " + Reason + "\n");
        EXPECT_FALSE(test::fs::exists(Dir / "x")) << C.Placed;
    }
}

// Without a target the result goes beside the archive, in a folder named after it. Only the last
// extension is dropped, so my.zipper.7z gives my.zipper.
TEST(Cli, TargetDefaultsToTheArchiveFolder)
{
    TempDir Dir;
    test::MakeSampleTree(Dir / "tree");
    test::MustRun("7z a -bd ../my.zipper.7z * >/dev/null", Dir / "tree");
    // The last argument sets the working directory, which makes the relative archive name resolve
    // and leads to the relative "./my.zipper" in the output.
    const CliResult R = RunCli(Dir, "-q my.zipper.7z", "", Dir.Path().string());
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, "./my.zipper\n");
    EXPECT_EQ(test::Snapshot(Dir / "my.zipper"), test::Snapshot(Dir / "tree"));
}

// A missing target is created with its parent folders, but not before the archive has opened, so a
// failed run leaves no empty folders to clean up.
TEST(Cli, MissingTargetIsCreatedWithItsParents)
{
    TempDir Dir;
    test::MakeSampleTree(Dir / "tree");
    test::MustRun("7z a -bd ../sample.7z * >/dev/null", Dir / "tree");
    test::WriteFile(Dir / "notes.txt", "no archive\n");
    // Nothing is made for an archive that does not open.
    CliResult R = RunCli(Dir, Quoted(Dir / "notes.txt") + " " + Quoted(Dir / "never/made"));
    EXPECT_EQ(R.Exit, 3);
    // Checks the upper folder, so that not even part of the path may have been made.
    EXPECT_FALSE(test::fs::exists(Dir / "never"));

    R = RunCli(Dir, "-q " + Quoted(Dir / "sample.7z") + " " + Quoted(Dir / "new/deep/target"));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(R.Out, Dir / "new/deep/target/sample" + "\n");
    EXPECT_EQ(test::Snapshot(Dir / "new/deep/target/sample"), test::Snapshot(Dir / "tree"));
}

// On a terminal of 40 columns every drawing of the progress line stays
// within 39, so that nothing wraps.
TEST(Cli, ProgressLineFitsANarrowTerminal)
{
    if (!test::ToolExists("script"))
        GTEST_SKIP() << "script is not installed";
    TempDir Dir;
    // 24 MiB stored without compression gives the program enough to write for a progress line to
    // be drawn at least once.
    test::WriteFile(Dir / "tree/big.bin", test::BinaryBytes(24 << 20, 3));
    test::MustRun("7z a -bd -mx=0 ../big.7z big.bin >/dev/null", Dir / "tree");
    // script supplies a pseudo-terminal, since progress is not shown on a pipe. The size is set by
    // stty inside it before the program starts, because the program is to see 40 columns.
    const std::string Shown =
        test::Capture("cd " + Quoted(Dir.Path().string()) + " && script -qec " +
                      Quoted("stty cols 40 rows 10; " + Quoted(CliPath()) + " big.7z out") + " /dev/null");
    EXPECT_NE(Shown.find("out/big"), std::string::npos) << Shown;
    size_t Drawn = 0;
    // A drawing starts with a carriage return and ends with the escape sequence that clears the
    // rest of the line. Line ends on a terminal contain '\r' too, so candidates are filtered
    // below.
    for (size_t At = Shown.find('\r'); At != std::string::npos; At = Shown.find('\r', At + 1)) {
        const size_t End = Shown.find("\x1b[K", At);
        // Only text that begins with '[' counts as a progress line. When '\r' is the last
        // character, At + 1 equals the length, which compare accepts and treats as an empty piece,
        // so the candidate is skipped.
        if (End == std::string::npos || Shown.compare(At + 1, 1, "[") != 0)
            continue;
        ++Drawn;
        // The width is what lies between the carriage return and the escape sequence. With '\r' at
        // 10 and the sequence at 50, it is 50 - 10 - 1 = 39, the widest allowed.
        EXPECT_LE(End - At - 1, 39u) << Shown.substr(At + 1, End - At - 1);
    }
    // Without this the test would pass when no progress line was drawn at all.
    EXPECT_GE(Drawn, 1u) << Shown;
}

TEST(Cli, ListShowsPathSizeAndTimeWithoutExtracting)
{
    TempDir Dir;
    test::MakeSampleTree(Dir / "tree");
    test::MustRun("7z a -bd ../sample.7z * >/dev/null", Dir / "tree");
    int Exit = 0;
    // The zone is fixed to UTC because the list shows local time; otherwise the expected hour
    // would depend on the machine.
    const std::string Out = test::Capture("TZ=UTC " + Quoted(CliPath()) + " --list " + Quoted(Dir / "sample.7z"), &Exit);
    EXPECT_EQ(Exit, 0);
    EXPECT_NE(Out.find("2020-09-13 12:26:40             15  top.txt\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find(" 70000  bin/blob.bin\n"), std::string::npos) << Out;
    // A folder is told from a file by the slash at its end.
    EXPECT_NE(Out.find("  docs/deep/nested/\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("  Grüße – Ω.txt\n"), std::string::npos) << Out;
    // One line per item and no heading or total, so counting newlines counts the items.
    EXPECT_EQ(std::count(Out.begin(), Out.end(), '\n'), 11);
    EXPECT_FALSE(test::fs::exists(Dir / "sample"));
}

// A listing has to match what an extraction would write: the inner files of a tarball or package,
// or the outer item with --one-layer. A damaged archive is listed as far as it can be read.
TEST(Cli, ListOfATarballOrPackageShowsTheFilesAnUnpackGives)
{
    TempDir Dir;
    test::WriteFile(Dir / "src/proj/a.txt", "first\n");
    test::WriteFile(Dir / "src/proj/sub/b.bin", test::BinaryBytes(400000, 5));
    test::WriteFile(Dir / "pkg/DEBIAN/control", "Package: proj\nVersion: 1\nArchitecture: all\n"
                                                "Maintainer: t <t@example.com>\nDescription: sample\n");
    // The times are set after the files exist, since creating a file changes its folder's time.
    // Sorting by name fixes the order of the lines, and cp -a carries the times over into the
    // package tree.
    test::MustRun("TZ=UTC touch -d '2021-03-04 05:06:07' proj/a.txt proj/sub/b.bin proj/sub proj"
                  " && tar --sort=name -czf ../proj.tar.gz proj && tar --sort=name --zstd -cf ../proj.tar.zst proj"
                  " && tar --sort=name -cf - proj | gzip -1 | head -c 30000 >../cut.tar.gz && cp -a proj ../pkg/",
                  Dir / "src");
    test::MustRun("dpkg-deb --root-owner-group -Zxz --build pkg proj.deb >/dev/null", Dir.Path().string());
    // stderr goes to a file that each call overwrites, so the returned text is the bare list and
    // the messages can be checked separately.
    const auto List = [&](const std::string& Arguments, int& Exit) {
        return test::Capture("TZ=UTC " + Quoted(CliPath()) + " " + Arguments + " 2>" + Quoted(Dir / "list-stderr"),
                             &Exit);
    };
    const std::string Tree = "2021-03-04 05:06:07              0  proj/\n"
                             "2021-03-04 05:06:07              6  proj/a.txt\n"
                             "2021-03-04 05:06:07              0  proj/sub/\n"
                             "2021-03-04 05:06:07         400000  proj/sub/b.bin\n";
    int Exit = -1;
    // Both compressions wrap the same tar contents, so one expected list serves for the two.
    for (const char* Name : {"proj.tar.gz", "proj.tar.zst"}) {
        EXPECT_EQ(List("-l " + Quoted(Dir / Name), Exit), Tree) << Name;
        EXPECT_EQ(Exit, 0) << Name;
    }
    // The package's data member, as dpkg-deb stores its paths.
    const std::string Deb = List("-l " + Quoted(Dir / "proj.deb"), Exit);
    EXPECT_EQ(Exit, 0);
    EXPECT_NE(Deb.find("              6  ./proj/a.txt\n"), std::string::npos) << Deb;
    EXPECT_NE(Deb.find("         400000  ./proj/sub/b.bin\n"), std::string::npos) << Deb;
    // Neither the control file nor the control archive may be listed, since an unpack does not
    // write them.
    EXPECT_EQ(Deb.find("control"), std::string::npos) << Deb;
    // One layer: the outer archive's one item.
    const std::string Outer = List("-l --one-layer " + Quoted(Dir / "proj.tar.gz"), Exit);
    EXPECT_EQ(Exit, 0);
    EXPECT_EQ(std::count(Outer.begin(), Outer.end(), '\n'), 1) << Outer;
    // gzip stores no name when tar pipes into it: the line names what an unpack writes.
    EXPECT_TRUE(Outer.ends_with("  proj.tar\n")) << Outer;
    // Cut short: the items before the cut, and what is wrong.
    EXPECT_EQ(List("-l " + Quoted(Dir / "cut.tar.gz"), Exit),
              "2021-03-04 05:06:07              0  proj/\n"
              "2021-03-04 05:06:07              6  proj/a.txt\n"
              "2021-03-04 05:06:07              0  proj/sub/\n"
              "2021-03-04 05:06:07         400000  proj/sub/b.bin\n");
    // The items could be shown, so this is 4, a partial failure, and not 3.
    EXPECT_EQ(Exit, 4);
    EXPECT_EQ(test::ReadFile(Dir / "list-stderr"), "dozidevo-cli: Unexpected end of the archive: it is cut short\n");
    EXPECT_FALSE(test::fs::exists(Dir / "proj"));
}

TEST(Cli, NameEncodingForcesTheCodePageOfLegacyNames)
{
    TempDir Dir;
    const std::string Zip = Dir / "names.zip";
    // The zip stores the names as raw Windows-1251 bytes, so the reader has to work out or be told
    // which code page they are in.
    test::MakeLegacyNameZip(Zip, "cp1251", {"Заметки.txt", "Договор/Приложение.doc"});
    test::fs::create_directories(Dir / "detected");
    test::fs::create_directories(Dir / "forced");
    CliResult R = RunCli(Dir, Quoted(Zip) + " " + Quoted(Dir / "detected"));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    // Without the option the program recognises the code page by itself, and the Cyrillic names
    // come out right.
    EXPECT_EQ(test::ListTree(Dir / "detected/names"),
              (std::vector<std::string>{"Договор", "Договор/Приложение.doc", "Заметки.txt"}));
    // The same bytes read as the Russian DOS code page.
    R = RunCli(Dir, "--name-encoding CP866 " + Quoted(Zip) + " " + Quoted(Dir / "forced"));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    // Wrong on purpose: it shows that the option overrules the detection. The first letter of the
    // folder is byte C4, which is a Cyrillic letter in Windows-1251 but the line '─' in CP866.
    EXPECT_EQ(test::ListTree(Dir / "forced/names"),
              (std::vector<std::string>{"─юуютюЁ", "─юуютюЁ/╧Ёшыюцхэшх.doc", "╟рьхЄъш.txt"}));
    R = RunCli(Dir, "--name-encoding=NO-SUCH-PAGE " + Quoted(Zip));
    EXPECT_EQ(R.Exit, 2);
    // An unknown encoding is a mistake in the arguments, hence status 2 and the pointer to --help.
    // This call also covers the form with '='.
    EXPECT_EQ(R.Err, "dozidevo-cli: unknown name encoding 'NO-SUCH-PAGE'\nTry 'dozidevo-cli --help'.\n");
}

// Separates three outcomes for an archive whose item list is encrypted: no password, a wrong one
// and the right one. The first two have the same status and differ in the message.
TEST(Cli, PasswordFromStandardInput)
{
    TempDir Dir;
    test::MakeSampleTree(Dir / "tree");
    test::MustRun("7z a -bd -mhe=on -psesame ../secret.7z * >/dev/null", Dir / "tree");
    CliResult R = RunCli(Dir, Quoted(Dir / "secret.7z"));
    EXPECT_EQ(R.Exit, 3) << "the item list needs the password";
    EXPECT_EQ(R.Err, "dozidevo-cli: ayeeee...puked on that one...no extraction...\n"
                     "dozidevo-cli: Password needed for \"secret.7z\"\n");
    // The third argument is the text fed to standard input. Its newline ends the password and must
    // not become part of it.
    R = RunCli(Dir, "--password-stdin " + Quoted(Dir / "secret.7z"), "wrong\n");
    EXPECT_EQ(R.Exit, 3);
    EXPECT_EQ(R.Err, "dozidevo-cli: ayeeee...puked on that one...no extraction...\n"
                     "dozidevo-cli: Wrong password for \"secret.7z\"\n");
    R = RunCli(Dir, "--password-stdin " + Quoted(Dir / "secret.7z"), "sesame\n");
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(test::Snapshot(Dir / "secret"), test::Snapshot(Dir / "tree"));
}

// Runs the program with a pseudo-terminal as its controlling terminal (its
// /dev/tty and its standard streams) and answers each password question with
// the next answer ("\x04" ends the input). Out holds everything it printed.
CliResult RunCliOnTerminal(const std::string& Arguments, const std::vector<std::string>& Answers)
{
    // The child gets the terminal and runs the command through sh. An answer is sent once the last
    // line is a complete question, so it is not typed too early. Silence for 60 seconds ends the
    // reading. On Linux, reading after the child has closed the terminal raises OSError, which
    // counts as the end.
    static constexpr const char* Driver = R"(import os, pty, select, sys
answers = sys.argv[1].split('\n') if sys.argv[1] else []
pid, fd = pty.fork()
if pid == 0:
    os.execvp('sh', ['sh', '-c', sys.argv[2]])
out = b''
while True:
    ready, _, _ = select.select([fd], [], [], 60)
    if not ready:
        break
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    out += data
    if answers and out.rsplit(b'\n', 1)[-1].startswith(b'Password for ') and out.endswith(b': '):
        answer = answers.pop(0)
        os.write(fd, answer.encode() if answer == '\x04' else (answer + '\n').encode())
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode('utf-8', 'replace').replace('\r\n', '\n'))
sys.exit(os.waitstatus_to_exitcode(status))
)";
    // The answers travel as one argument separated by newlines, so an answer cannot contain one.
    // An empty list becomes an empty text, which the script turns back into no answers.
    std::string Joined;
    for (const std::string& Answer : Answers)
        Joined += (Joined.empty() ? "" : "\n") + Answer;
    CliResult Result;
    // The command is quoted twice: inside for the sh that the script starts, outside for the shell
    // that starts python3. Both output streams go to the same terminal, so the messages appear in
    // Out in the order printed, and Err stays empty.
    Result.Out = test::Capture("python3 -c " + Quoted(Driver) + " " + Quoted(Joined) + " " +
                                   Quoted(Quoted(CliPath()) + " -q " + Arguments),
                               &Result.Exit);
    return Result;
}

// The rows cover two kinds of zip encryption and 7z with and without an encrypted item list.
struct TEncryptedCase {
    const char* Label;
    const char* Archive;
    bool ItemListEncrypted;  // asked while opening (exit 3), else at the first item (exit 4)
};

class CliPasswordQuestion : public ::testing::TestWithParam<TEncryptedCase> {};

// Goes through the possible ends of the password question for one archive. The blocks share the
// folder "out", so each one that extracts has to remove its result before the next.
TEST_P(CliPasswordQuestion, AskedOnTheTerminalWhenNeeded)
{
    const TEncryptedCase& C = GetParam();
    TempDir Dir;
    // Files only: every item needs the password, so a cancel keeps nothing.
    test::WriteFile(Dir / "tree/notes.txt", "the notes\n");
    test::WriteFile(Dir / "tree/data.bin", test::BinaryBytes(3000, 5));
    // All four archives are built for each row and the row picks one. With -P, zip uses its
    // traditional encryption; the 7z tool makes the AES zip; -mhe=on also encrypts the item list.
    test::MustRun("zip -q -P secret ../zc.zip * && 7z a -bd -tzip -psecret -mem=AES256 ../aes.zip * >/dev/null"
                  " && 7z a -bd -psecret ../p.7z * >/dev/null && 7z a -bd -psecret -mhe=on ../he.7z * >/dev/null",
                  Dir / "tree");
    const std::string Name = C.Archive;
    // The files lie at the top level without a common folder, so the destination is named after
    // the archive: zc.zip goes to out/zc.
    const std::string Folder = Dir / "out" + "/" + Name.substr(0, Name.rfind('.'));
    // The newline is what follows the answer on the terminal. The answer itself must not be
    // echoed, or these exact comparisons would fail.
    const std::string Question = "Password for \"" + Name + "\": \n";
    const std::string Wrong = "dozidevo-cli: Wrong password for \"" + Name + "\"\n";
    // With an encrypted item list the archive does not open at all, so the general refusal comes
    // before the reason. Otherwise it opens and the failure belongs to the extraction.
    const std::string Failed = C.ItemListEncrypted ? "dozidevo-cli: ayeeee...puked on that one...no extraction...\n" : "";
    const int FailedExit = C.ItemListEncrypted ? 3 : 4;
    const std::string Args = Quoted(Dir / C.Archive) + " " + Quoted(Dir / "out");
    test::fs::create_directories(Dir / "out");
    const std::vector<std::string> Nothing;

    {
        SCOPED_TRACE("answered right");
        const CliResult R = RunCliOnTerminal(Args, {"secret"});
        EXPECT_EQ(R.Exit, 0) << R.Out;
        EXPECT_EQ(R.Out, Question + Folder + "\n");
        EXPECT_EQ(test::Snapshot(Folder), test::Snapshot(Dir / "tree"));
        // Left in place, this folder would make the next block's result land under a numbered
        // name.
        test::fs::remove_all(Folder);
    }
    {
        SCOPED_TRACE("wrong, then right");
        const CliResult R = RunCliOnTerminal(Args, {"wrong", "secret"});
        EXPECT_EQ(R.Exit, 0) << R.Out;
        // A wrong password costs one message and leads to a new question; nothing of the failed
        // attempt may influence the result.
        EXPECT_EQ(R.Out, Question + Wrong + Question + Folder + "\n");
        EXPECT_EQ(test::Snapshot(Folder), test::Snapshot(Dir / "tree"));
        test::fs::remove_all(Folder);
    }
    {
        SCOPED_TRACE("wrong three times: nothing stays");
        // Four answers are offered but three questions are expected, which fixes the limit. The
        // last "wrong" message comes after the general refusal, if there is one, because it is
        // then the final reason.
        const CliResult R = RunCliOnTerminal(Args, {"a", "b", "c", "d"});
        EXPECT_EQ(R.Exit, FailedExit) << R.Out;
        EXPECT_EQ(R.Out, Question + Wrong + Question + Wrong + Question + Failed + Wrong);
        EXPECT_EQ(test::ListTree(Dir / "out"), Nothing);
    }
    {
        SCOPED_TRACE("cancelled with Ctrl-D");
        // Ctrl-D at the start of a line ends the input. That counts as a cancel with status 5, not
        // as an empty password.
        const CliResult R = RunCliOnTerminal(Args, {"\x04"});
        EXPECT_EQ(R.Exit, 5) << R.Out;
        EXPECT_EQ(R.Out, Question + "dozidevo-cli: Extraction has been aborted.\n");
        EXPECT_EQ(test::ListTree(Dir / "out"), Nothing);
    }
    {
        SCOPED_TRACE("no terminal");
        // Run without a terminal there is nobody to ask, so the message says that a password is
        // needed, not that one was wrong.
        const CliResult R = RunCli(Dir, Args);
        EXPECT_EQ(R.Exit, FailedExit);
        EXPECT_EQ(R.Err, Failed + "dozidevo-cli: Password needed for \"" + Name + "\"\n");
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(test::ListTree(Dir / "out"), Nothing);
    }
    {
        SCOPED_TRACE("given beforehand: not asked");
        const CliResult R = RunCliOnTerminal("-p secret " + Args, {});
        EXPECT_EQ(R.Exit, 0) << R.Out;
        // No question appears in the output, so a password given in advance is used at once.
        EXPECT_EQ(R.Out, Folder + "\n");
        test::fs::remove_all(Folder);
    }
}

// These labels consist of letters, digits and underscores already, so they can serve as test names
// unchanged.
INSTANTIATE_TEST_SUITE_P(Encrypted, CliPasswordQuestion,
                         ::testing::Values(TEncryptedCase{"zipcrypto", "zc.zip", false},
                                           TEncryptedCase{"aes_zip", "aes.zip", false},
                                           TEncryptedCase{"data_7z", "p.7z", false},
                                           TEncryptedCase{"header_7z", "he.7z", true}),
                         [](const auto& Info) { return std::string(Info.param.Label); });

// 7z a -p without -mhe: the folders are listed in the open, the files need
// the password. Ctrl-D at the question leaves no skeleton of folders, and so
// the next run gets the archive's own name, not "enc (2)".
TEST(Cli, CancelAtThePasswordQuestionLeavesNoEmptyFolders)
{
    TempDir Dir;
    test::WriteFile(Dir / "tree/docs/a.txt", "a\n");
    test::WriteFile(Dir / "tree/docs/deep/b.txt", "b\n");
    test::fs::create_directories(Dir / "tree/empty");
    // Both folders are named so that the archive lists the empty one as well, giving the program
    // folders it could create before any password is needed.
    test::MustRun("7z a -bd -psecret ../enc.7z docs empty >/dev/null", Dir / "tree");
    test::fs::create_directories(Dir / "out");
    const std::string Args = Quoted(Dir / "enc.7z") + " " + Quoted(Dir / "out");
    const std::string Question = "Password for \"enc.7z\": \n";
    // Cancelling twice shows that the first run left nothing that the second would trip over, and
    // the final run then still gets the plain name "enc".
    for (int Run = 1; Run <= 2; ++Run) {
        SCOPED_TRACE("run " + std::to_string(Run));
        const CliResult R = RunCliOnTerminal(Args, {"\x04"});
        EXPECT_EQ(R.Exit, 5) << R.Out;
        EXPECT_EQ(R.Out, Question + "dozidevo-cli: Extraction has been aborted.\n");
        EXPECT_EQ(test::ListTree(Dir / "out"), std::vector<std::string>{});
    }
    const CliResult R = RunCliOnTerminal(Args, {"secret"});
    EXPECT_EQ(R.Exit, 0) << R.Out;
    EXPECT_EQ(R.Out, Question + Dir / "out/enc" + "\n");
    EXPECT_EQ(test::Snapshot(Dir / "out/enc"), test::Snapshot(Dir / "tree"));
}

// The item list is readable here, so the archive opens and the wrong password is noticed only
// while extracting. That is why the status is 4 and no general refusal is printed.
TEST(Cli, FailedExtractionPrintsTheErrorItself)
{
    TempDir Dir;
    test::MakeSampleTree(Dir / "tree");
    // The item list is readable; the data needs the password.
    test::MustRun("7z a -bd -psesame ../locked.7z * >/dev/null", Dir / "tree");
    const CliResult R = RunCli(Dir, "-p wrong " + Quoted(Dir / "locked.7z"));
    EXPECT_EQ(R.Exit, 4);
    // The key turns the data into noise, which fails the first item: that is
    // the password too. Nothing of the run stays.
    EXPECT_EQ(R.Err, "dozidevo-cli: Wrong password for \"locked.7z\"\n");
    EXPECT_EQ(R.Out, "");
    // No target was given, so results would have appeared in Dir itself. Apart from the tree, the
    // archive and files whose names begin with "cli-", nothing may be there.
    for (const auto& Entry : test::fs::directory_iterator(Dir.Path()))
        EXPECT_TRUE(Entry.path().filename() == "tree" || Entry.path().filename() == "locked.7z" ||
                    Entry.path().filename().string().rfind("cli-", 0) == 0)
            << Entry.path();
}

// The big item takes a while to write: the signal is sent once its file has
// begun to grow in the run's private folder, so it lands mid-item.
constexpr const char* StartWhenWriting =
    " big.7z 2>stderr & pid=$!; "
    "(sleep 120; kill -KILL $pid) >/dev/null 2>&1 & watchdog=$!; "
    "until [ -n \"$(find . -path './.dozidevo-*/a-big.bin' -size +0 2>/dev/null)\" ]; do sleep 0.005; done; ";

// The folder Dir/tree must exist before the call, because the command runs in it. The zeros make a
// small archive that is still 512 MiB to write out, and the names put the big item ahead of the
// small one.
void MakeBigArchive(const TempDir& Dir)
{
    test::MustRun("head -c 512M /dev/zero > a-big.bin && echo 'written after the big file' > b-later.txt && "
                  "7z a -bd -mx=1 ../big.7z a-big.bin b-later.txt >/dev/null",
                  test::fs::path(Dir / "tree").string());
}

// The parameter is a signal name without "SIG", in the form that the shell's kill command takes.
class CliCancelSignal : public ::testing::TestWithParam<const char*> {};

// A signal that arrives while the big file is being written must end the run with status 5, one
// message and no leftovers.
TEST_P(CliCancelSignal, CancelsMidItemAndLeavesNothing)
{
    TempDir Dir;
    test::fs::create_directories(Dir / "tree");
    MakeBigArchive(Dir);
    // Frees the 512 MiB of source data and leaves just the archive, so the exact listing at the
    // end shows what the run itself left.
    test::fs::remove_all(Dir / "tree");
    // One thread: b-later.txt lies in a solid block of its own, which another
    // thread would write whole beside the big item.
    const std::string Script = Quoted(CliPath()) + " -j 1" + StartWhenWriting + "kill -" + GetParam() +
                               " $pid; wait $pid; echo $?; kill $watchdog";
    // The cd is followed by "|| exit;" and not by "&&". With "&&" the trailing '&' would put the
    // whole chain into a background shell, $! would be that shell, and the signal would miss the
    // program.
    const std::string Out = test::Capture("cd " + Quoted(Dir.Path().string()) + " || exit; " + Script);
    // The script echoes only the exit status, so this also shows that the cancelled program
    // printed no destination.
    EXPECT_EQ(Out, "5\n");
    EXPECT_EQ(test::ReadFile(Dir / "stderr"), "dozidevo-cli: Extraction has been aborted.\n");
    // Nothing was whole: neither the destination nor the private folder stays.
    EXPECT_EQ(test::ListTree(Dir.Path().string()), (std::vector<std::string>{"big.7z", "stderr"}));
}

// A non-interactive shell starts background jobs with SIGINT ignored, so the INT case passes only
// if the program installs its own handler regardless.
INSTANTIATE_TEST_SUITE_P(Signals, CliCancelSignal, ::testing::Values("INT", "TERM", "HUP"));

// The first signal asks for an orderly stop, and the second must not wait for it. Unfinished work
// may then remain, but it has to be confined to the private folder.
TEST(Cli, SecondSignalEndsAtOnceLeavingOnlyThePrivateFolder)
{
    TempDir Dir;
    test::fs::create_directories(Dir / "tree");
    MakeBigArchive(Dir);
    test::fs::remove_all(Dir / "tree");
    // Both signals wait while the program is stopped; the first one caught
    // cancels, the second one ends it. One thread takes the lower number
    // (SIGHUP) first, but two threads may take one each at the same moment:
    // then either may come second.
    const std::string Script = Quoted(CliPath()) + StartWhenWriting +
                               "kill -STOP $pid; kill -TERM $pid; kill -HUP $pid; kill -CONT $pid; "
                               "wait $pid; echo $?; kill $watchdog";
    const std::string Out = test::Capture("cd " + Quoted(Dir.Path().string()) + " || exit; " + Script);
    // A shell reports death by a signal as 128 plus its number: 128 + 15 = 143 for SIGTERM and 128
    // + 1 = 129 for SIGHUP.
    EXPECT_TRUE(Out == "143\n" || Out == "129\n") << Out;
    // Sorted, the hidden folder comes first, then what it holds.
    const auto Left = test::ListTree(Dir.Path().string());
    // At least the private folder, big.7z and stderr. The check is fatal because the indexing
    // below needs these entries.
    ASSERT_GE(Left.size(), 3u);
    const std::string Private = Left[0];
    // The program's private folder begins with a dot, which sorts before letters, so it must be
    // the first entry.
    EXPECT_EQ(Private.rfind(".dozidevo-", 0), 0u) << Private;
    for (const std::string& Entry : Left)
        EXPECT_TRUE(Entry == Private || Entry.rfind(Private + "/", 0) == 0 || Entry == "big.7z" || Entry == "stderr")
            << Entry;
    // In sorted order stderr is last and big.7z stands just before it; the archive itself must
    // survive.
    EXPECT_EQ(Left[Left.size() - 2], "big.7z");
}

TEST(Cli, ArchiveMustBeAReadableRegularFile)
{
    TempDir Dir;
    test::fs::create_directories(Dir / "out");
    // Nothing writes to this pipe, so opening it for reading would block. The type therefore has
    // to be checked before the file is opened.
    test::MustRun("mkfifo fifo.zip", Dir.Path().string());
    // A pipe, an endless device and an empty one: all three exist and are not regular files, so
    // they get the same answer as a missing file.
    for (const std::string& Archive : {Dir / "fifo.zip", std::string("/dev/zero"), std::string("/dev/null")}) {
        const CliResult R = RunCli(Dir, Quoted(Archive) + " " + Quoted(Dir / "out"));
        EXPECT_EQ(R.Exit, 2) << Archive;
        EXPECT_EQ(R.Err, "dozidevo-cli: Need a real file and a real folder.\ndozidevo-cli: ARCHIVE \"" + Archive +
                             "\" is not an existing regular file.\n")
            << Archive;
    }
    test::WriteFile(Dir / "locked.zip", "no matter\n");
    // The file is a regular one, so it passes the check above and fails only when it is opened for
    // reading.
    test::fs::permissions(Dir / "locked.zip", test::fs::perms::none);
    // Root reads any file: as root the run drops the capabilities that let it.
    const std::string Wrapper =
        ::geteuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search -- " : std::string();
    const CliResult R = RunCli(Dir, Quoted(Dir / "locked.zip") + " " + Quoted(Dir / "out"), "", "", Wrapper);
    // Status 3 rather than 2, since the argument was acceptable and the opening failed. The second
    // line gives the system's reason.
    EXPECT_EQ(R.Exit, 3);
    EXPECT_EQ(R.Err, "dozidevo-cli: ayeeee...puked on that one...no extraction...\n"
                     "dozidevo-cli: Cannot read the file: Permission denied\n");
}
