// SPDX-License-Identifier: LGPL-2.1-or-later
// dozidevo-cli against places that refuse the data: a read-only target, a
// file system that fills up, a file-size limit, a volume that cannot be read.
// Each must end in a clear error exit with the system's reason where there is
// one, keep the items written before, and leave no file of the item that
// failed.
//
// The tests run as root in CI, where permissions stop nothing: a read-only
// target is a read-only bind mount and a full disk a 1 MiB tmpfs, both made in
// a private mount namespace (unshare -m) so that no mount outlives the run;
// an unreadable volume is read with the permission-override capabilities
// dropped (setpriv). As another user, plain permissions do the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "unpack/unpack_request.h"
#include "support/test_support.h"

using namespace dz;
using dz::test::CliPath;
using dz::test::Quoted;
using dz::test::TempDir;

namespace {

constexpr int ExitNotOpened = 3;
constexpr int ExitExtractionFailed = 4;
// The setup script's word that this machine cannot make the fault.
constexpr int ExitCannotMakeFault = 77;

bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

struct CliOutcome {
    int Exit = -1;
    std::string Err;
};

// Runs Script (bash) in Dir; the script runs the program with stderr to
// "$err" and its status into "$status", or exits 77 when the fault cannot be
// made here.
CliOutcome RunScript(const TempDir& Dir, const std::string& Prefix, const std::string& Script)
{
    test::WriteFile(Dir / "run.sh", "cli=" + Quoted(CliPath()) + "\nerr=" + Quoted(Dir / "stderr") +
                                        "\nstatus=" + Quoted(Dir / "status") + "\n" + Script + "\n");
    CliOutcome Outcome;
    const int Setup = test::Run(Prefix + "bash run.sh", Dir.Path().string());
    if (Setup == ExitCannotMakeFault)
        return Outcome;
    EXPECT_EQ(Setup, 0) << "the script itself failed";
    Outcome.Exit = std::stoi(test::ReadFile(Dir / "status"));
    Outcome.Err = test::ReadFile(Dir / "stderr");
    return Outcome;
}

// One line, the tool's message with the system's reason in it.
void ExpectClearError(const CliOutcome& Outcome, const std::string& Reason)
{
    EXPECT_EQ(Outcome.Exit, ExitExtractionFailed) << Outcome.Err;
    EXPECT_NE(Outcome.Err.find(Reason), std::string::npos) << Outcome.Err;
    EXPECT_EQ(Outcome.Err.find('\n'), Outcome.Err.size() - 1) << "one line: " << Outcome.Err;
}

// Every file that is there is byte for byte the archived one.
void ExpectOnlyIntactItems(const std::string& Extracted, const std::string& Tree)
{
    const auto Source = test::Snapshot(Tree);
    for (const auto& [Path, Content] : test::Snapshot(Extracted)) {
        const auto Original = Source.find(Path);
        if (Original == Source.end())
            ADD_FAILURE() << "not in the archive: " << Path;
        else
            EXPECT_TRUE(Original->second == Content)
                << Path << ": " << Content.size() << " bytes instead of " << Original->second.size();
    }
}

TEST(TargetFault, ReadOnlyTargetFolder)
{
    TempDir Dir;
    test::MakeSampleTree(Dir / "tree");
    test::MustRun("7z a -bd ../sample.7z * >/dev/null", Dir / "tree");
    test::fs::create_directories(Dir / "target");
    CliOutcome Outcome;
    std::string Reason;
    if (RunningAsRoot()) {
        Reason = "Read-only file system";
        Outcome = RunScript(Dir, "unshare -m --propagation private ",
                            "mount --bind target target && mount -o remount,bind,ro target || exit 77\n"
                            "\"$cli\" -q sample.7z target 2>\"$err\"; echo $? >\"$status\"");
        if (Outcome.Exit < 0)
            GTEST_SKIP() << "no private mount namespace for a read-only bind mount here";
    } else {
        Reason = "Permission denied";
        test::fs::permissions(Dir / "target", test::fs::perms::owner_read | test::fs::perms::owner_exec);
        Outcome = RunScript(Dir, "", "\"$cli\" -q sample.7z target 2>\"$err\"; echo $? >\"$status\"");
    }
    ExpectClearError(Outcome, Reason);
    EXPECT_TRUE(test::ListTree(Dir / "target").empty());
}

TEST(TargetFault, UnreadableMiddleVolume)
{
    TempDir Dir;
    test::WriteFile(Dir / "tree/first.txt", "written before the unreadable volume\n");
    test::WriteFile(Dir / "tree/second.bin", test::BinaryBytes(60000, 3));
    test::MustRun("7z a -bd -tzip -mx=0 -v20k ../split.zip first.txt second.bin >/dev/null", Dir / "tree");
    ASSERT_TRUE(test::fs::exists(Dir / "split.zip.003"));
    test::fs::permissions(Dir / "split.zip.002", test::fs::perms::none);
    // Root reads any file while it holds these two capabilities.
    const std::string Prefix =
        RunningAsRoot() ? "setpriv --bounding-set -dac_override,-dac_read_search -- " : std::string();
    const CliOutcome Outcome = RunScript(Dir, Prefix,
                                         "cat split.zip.002 >/dev/null 2>&1 && exit 77\n"
                                         "\"$cli\" -q split.zip.001 . 2>\"$err\"; echo $? >\"$status\"");
    if (Outcome.Exit < 0)
        GTEST_SKIP() << "a volume stays readable here (no setpriv to drop the override capabilities)";
    // The item list lies in the last volume: the joined input needs every
    // volume before it to reach it, so the archive does not open at all.
    EXPECT_EQ(Outcome.Exit, ExitNotOpened);
    EXPECT_EQ(Outcome.Err, "dozidevo-cli: " + std::string(TextOpenFailed) +
                               "\ndozidevo-cli: Cannot open file \"split.zip.002\". Permission denied\n");
    EXPECT_FALSE(test::fs::exists(Dir / "split.zip"));
}

struct FullCase {
    const char* Label;
    const char* MakeCommand;  // run inside the tree, writes ../big.<ext>
    const char* ArchiveName;
    bool SizeLimit;  // a file-size limit (EFBIG) instead of a full tmpfs (ENOSPC)
    const char* Options = "";
    // The big item's size and the room it meets (the tmpfs's size, or the
    // file-size limit); one past 16 MiB is written by a thread of its own.
    int BigMiB = 4;
    int RoomMiB = 1;
};

void PrintTo(const FullCase& C, std::ostream* Out)
{
    *Out << C.Label;
}

class TargetFull : public ::testing::TestWithParam<FullCase> {};

TEST_P(TargetFull, FailedItemLeavesNoFileAndEarlierItemsStay)
{
    const FullCase& C = GetParam();
    TempDir Dir;
    const std::string Tree = Dir / "tree";
    test::WriteFile(Tree + "/a-first.txt", "written before the disk filled up\n");
    test::WriteFile(Tree + "/b-big.bin", test::BinaryBytes(static_cast<size_t>(C.BigMiB) << 20, 9));
    test::WriteFile(Tree + "/c-after.txt", "after the big one\n");
    test::MustRun(C.MakeCommand, Tree);
    test::fs::create_directories(Dir / "target");
    test::fs::create_directories(Dir / "seen");

    // Written behind the decoder past 16 MiB, however many processors this
    // machine has.
    const std::string Run = std::string("DOZIDEVO_WRITE_BEHIND=1 \"$cli\" -q ") + C.Options + " " + C.ArchiveName +
                            " target 2>\"$err\"; echo $? >\"$status\"";
    CliOutcome Outcome;
    const std::string Room = std::to_string(C.RoomMiB);
    if (C.SizeLimit) {
        // In blocks of 1 KiB; the program must not die of SIGXFSZ.
        Outcome = RunScript(Dir, "", "(ulimit -f " + std::to_string(C.RoomMiB * 1024) + " && " + Run +
                                         ")\ncp -a target/. seen/");
    } else {
        Outcome = RunScript(Dir, "unshare -m --propagation private ",
                            "mount -t tmpfs -o size=" + Room + "m tmpfs target || exit 77\n" + Run +
                                "\ncp -a target/. seen/");
        if (Outcome.Exit < 0)
            GTEST_SKIP() << "no private mount namespace for a small tmpfs here";
    }
    const std::string Reason = C.SizeLimit ? "File too large" : "No space left on device";
    ExpectClearError(Outcome, Reason);
    // The item is named as the archive names it, not by a path in the
    // private folder.
    EXPECT_EQ(Outcome.Err, "dozidevo-cli: b-big.bin: Cannot write to file. " + Reason + "\n");
    const std::string Extracted = Dir / "seen/big";
    EXPECT_EQ(test::ReadFile(Extracted + "/a-first.txt"), "written before the disk filled up\n");
    EXPECT_FALSE(test::fs::exists(Extracted + "/b-big.bin"));
    ExpectOnlyIntactItems(Extracted, Tree);
}

const FullCase FullCases[] = {
    {"zip on a full tmpfs", "zip -q -0 ../big.zip a-first.txt b-big.bin c-after.txt", "big.zip", false},
    {"7z on a full tmpfs", "7z a -bd -ms=off ../big.7z a-first.txt b-big.bin c-after.txt >/dev/null", "big.7z", false},
    {"zip past a file-size limit", "zip -q -0 ../big.zip a-first.txt b-big.bin c-after.txt", "big.zip", true},
    {"solid 7z past a file-size limit", "7z a -bd -ms=on ../big.7z a-first.txt b-big.bin c-after.txt >/dev/null",
     "big.7z", true},
    {"solid 7z on a full tmpfs", "7z a -bd -ms=on ../big.7z a-first.txt b-big.bin c-after.txt >/dev/null", "big.7z",
     false},
    {"tarball on a full tmpfs", "tar -cf - a-first.txt b-big.bin c-after.txt | gzip -1 >../big.tar.gz",
     "big.tar.gz", false},
    {"zip on four threads past a file-size limit", "zip -q -0 ../big.zip a-first.txt b-big.bin c-after.txt",
     "big.zip", true, "-j 4"},
    // A large item's bytes are written behind the decoder: the failure
    // reaches the item all the same.
    {"large stored zip item on a full tmpfs", "zip -q -0 ../big.zip a-first.txt b-big.bin c-after.txt", "big.zip",
     false, "", 40, 24},
    // A large stored item is copied by the kernel: its failures are the same.
    {"large stored zip item past a file-size limit", "zip -q -0 ../big.zip a-first.txt b-big.bin c-after.txt",
     "big.zip", true, "", 40, 24},
    {"large deflated zip item past a file-size limit", "zip -q -1 ../big.zip a-first.txt b-big.bin c-after.txt",
     "big.zip", true, "", 40, 24},
    {"large item of a tarball on a full tmpfs", "tar -cf - a-first.txt b-big.bin c-after.txt | gzip -1 >../big.tar.gz",
     "big.tar.gz", false, "", 40, 24},
};

INSTANTIATE_TEST_SUITE_P(Faults, TargetFull, ::testing::ValuesIn(FullCases),
                         [](const auto& Info) { return dz::test::TestNameOf(Info.param.Label); });

// The disk fills while the first file is written: no file came out whole, so
// nothing at all is left, neither the destination nor the private folder
// (folders made before it are only its skeleton).
struct FirstFileCase {
    const char* Label;
    const char* MakeCommand;  // run inside Dir/tree, writes ../<ArchiveName>
    const char* ArchiveName;
    const char* Options;
    const char* FailedItem;
    const char* TmpfsSize;
    const char* Fixture = "";  // RAR volumes of the fixtures, copied beside the archive
    bool NeedsRpmbuild = false;
};

void PrintTo(const FirstFileCase& C, std::ostream* Out)
{
    *Out << C.Label;
}

class TargetFullAtFirstFile : public ::testing::TestWithParam<FirstFileCase> {};

TEST_P(TargetFullAtFirstFile, LeavesNothing)
{
    const FirstFileCase& C = GetParam();
    if (!RunningAsRoot())
        GTEST_SKIP() << "a small tmpfs needs root";
    if (C.NeedsRpmbuild && !test::ToolExists("rpmbuild"))
        GTEST_SKIP() << "rpmbuild is not installed";
    TempDir Dir;
    test::WriteFile(Dir / "tree/big.bin", test::BinaryBytes(1 << 20, 5));
    test::WriteFile(Dir / "tree/box/big.bin", test::BinaryBytes(1 << 20, 6));
    if (*C.Fixture != 0) {
        const std::string Fixtures = DOZIDEVO_RAR_FIXTURES;
        ASSERT_TRUE(test::fs::exists(Fixtures + "/" + C.Fixture + ".part1.rar")) << "no RAR fixtures at " << Fixtures;
        test::MustRun("cp " + Quoted(Fixtures) + "/" + C.Fixture + ".part*.rar .", Dir.Path().string());
    } else {
        test::WriteFile(Dir / "box.recipe", "Name: box\nVersion: 1\nRelease: 1\nSummary: s\nLicense: MIT\n"
                                            "BuildArch: noarch\n%description\ns\n%install\ncp -a " +
                                                Dir / "tree/box" + " %{buildroot}/box\n%files\n/box\n");
        test::MustRun(C.MakeCommand, Dir / "tree");
    }
    test::fs::create_directories(Dir / "target");
    test::fs::create_directories(Dir / "seen");
    const CliOutcome Outcome = RunScript(
        Dir, "unshare -m --propagation private ",
        std::string("mount -t tmpfs -o size=") + C.TmpfsSize + " tmpfs target || exit 77\n\"$cli\" -q " + C.Options +
            " " + C.ArchiveName + " target >stdout 2>\"$err\"; echo $? >\"$status\"\nls -A target >seen/list");
    if (Outcome.Exit < 0)
        GTEST_SKIP() << "no private mount namespace for a small tmpfs here";
    EXPECT_EQ(Outcome.Exit, ExitExtractionFailed);
    EXPECT_EQ(Outcome.Err,
              std::string("dozidevo-cli: ") + C.FailedItem + ": Cannot write to file. No space left on device\n");
    EXPECT_EQ(test::ReadFile(Dir / "seen/list"), "");
    EXPECT_EQ(test::ReadFile(Dir / "stdout"), "");
}

const FirstFileCase FirstFileCases[] = {
    {"7z of one file", "7z a -bd ../one.7z big.bin >/dev/null", "one.7z", "-j 1", "big.bin", "300k"},
    {"7z of one file on four threads", "7z a -bd ../one.7z big.bin >/dev/null", "one.7z", "-j 4", "big.bin", "300k"},
    {"zip of a folder and its file", "zip -q -r -0 ../one.zip box", "one.zip", "-j 1", "box/big.bin", "300k"},
    {"zip of a folder and its file on four threads", "zip -q -r -0 ../one.zip box", "one.zip", "-j 4",
     "box/big.bin", "300k"},
    {"tarball of one file", "tar -cf - big.bin | gzip -1 >../one.tar.gz", "one.tar.gz", "", "big.bin", "300k"},
    {"RAR read by libarchive", "", "rar_multivolume_single_file.part1.rar", "", "LibarchiveAddingTest.html", "8k",
     "rar_multivolume_single_file"},
    {"rpm whose cpio is read by libarchive",
     "cd .. && rpmbuild -bb --quiet --define \"_topdir $PWD/top\" --define '_binary_payload w0.ufdio'"
     " --define '__os_install_post %{nil}' --define '_build_id_links none' box.recipe >/dev/null"
     " && mv top/RPMS/noarch/box-1-1.noarch.rpm one.rpm",
     "one.rpm", "", "box/big.bin", "300k", "", true},
};

INSTANTIATE_TEST_SUITE_P(Faults, TargetFullAtFirstFile, ::testing::ValuesIn(FirstFileCases),
                         [](const auto& Info) { return dz::test::TestNameOf(Info.param.Label); });

}  // namespace
