// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "unpack/unpack_request.h"
#include "platform/dz_error.h"
#include "support/test_support.h"
#include "support/run_choice.h"

using namespace dz;
using dz::test::TempDir;

namespace {

// A tree archived with the 7z tool, named Name inside Dir.
std::string MakeArchive(const TempDir& Dir, const std::string& Name, const std::string& Options = "")
{
    // Calls that share a Dir share one tree: it is made on the first call and reused, so archives
    // made by later calls hold the same items. The archive is written beside the tree, not inside
    // it, so the "*" below cannot pick it up.
    const std::string Tree = Dir / "tree";
    if (!test::fs::exists(Tree))
        test::MakeSampleTree(Tree);
    // The shell runs inside the tree and expands "*" there, so items are stored as "top.txt" and
    // not as "tree/top.txt". Options stays outside the quotes so that "-mhe=on -psesame" splits
    // into two switches; the archive path is quoted because it must remain one word.
    test::MustRun("7z a -bd -y " + Options + " '" + Dir / Name + "' * >/dev/null", Tree);
    return Dir / Name;
}

// Shared by the runs that must not be stopped through the flag. It is const, so no test can set it
// and cancel the run of another.
const std::atomic<bool> NotCancelled{false};

}  // namespace

// The name is what follows the last slash, cut at its last dot: "backup.zip.001" loses ".001" and
// gives "backup.zip". When the cut would leave nothing, "." or "..", the whole name is kept, so
// ".zip" stays ".zip" while ".zip.zip" becomes ".zip".
TEST(UnpackRequest, ArchiveFolderNameRemovesOnlyTheFinalExtension)
{
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"/d/myzip.zip", "myzip"},
        {"/d/a.zip.zip", "a.zip"},
        {"/d/a.b.zip", "a.b"},
        {"/d/x.tar.gz", "x.tar"},
        {"/d/my.zipper.zip", "my.zipper"},
        {"/d/Photos.ZIP.zip", "Photos.ZIP"},
        {"/d/backup.zip.001", "backup.zip"},
        {"/d/README", "README"},
        {"/d/.zip", ".zip"},
        {"/d/.zip.zip", ".zip"},
        {"/d/..zip", "..zip"},    // "." would be the target folder itself
        {"/d/...zip", "...zip"},  // ".." would be its parent
        {"/d/name.", "name"},
        {"/my.dir/README", "README"},  // a dot in a folder is no extension
        {"relative.7z", "relative"},
        {"/d/Grüße.tar", "Grüße"},
    };
    for (const auto& [Path, Expected] : Cases)
        EXPECT_EQ(ArchiveFolderName(Path), Expected) << Path;
}

// The target and the folder name are joined by one slash, and the archive's own folder plays no
// part: "/a/b" is gone from the results. The last line carries the dotted name through the join,
// where a cut name would give "/t/out/.".
TEST(UnpackRequest, DestinationIsTargetSlashFolderName)
{
    EXPECT_EQ(ExtractionDestination("/t", "/a/b/x.tar.gz"), "/t/x.tar");
    EXPECT_EQ(ExtractionDestination("/t", "/a/b/backup.zip.001"), "/t/backup.zip");
    EXPECT_EQ(ExtractionDestination("/t/out", "/a/..zip"), "/t/out/..zip");
}

// The expected numbers follow from shifting both values right by 8 bits until the maximum is at
// most 65535. For 500000 of 1000000 one shift gives 1953 of 3906. For 2^39 of 2^40 the maximum
// goes through 2^32, 2^24 and 2^16 to 2^8, four shifts, which leaves 128 of 256.
TEST(UnpackRequest, ScaleProgressKeepsTheBarWithin16Bits)
{
    struct Case {
        int64_t Position, Maximum;
        uint32_t ScaledPosition, ScaledMaximum;
    };
    // 65535 and 65536 stand on the two sides of the limit: the first passes unchanged, the second
    // becomes 256. A maximum of 0 comes back as 0 with no special result, and -1 shows up as
    // 0xFFFFFFFF because the scaled fields are unsigned 32-bit.
    const Case Cases[] = {
        {1000, 65535, 1000, 65535},
        {65536, 65536, 256, 256},
        {1000, 65536, 3, 256},
        {500000, 1000000, 1953, 3906},
        {int64_t(1) << 39, int64_t(1) << 40, 128, 256},
        {int64_t(1) << 40, int64_t(1) << 40, 256, 256},
        {0, 0, 0, 0},
        {7, -1, 7, 0xFFFFFFFFu},  // a negative maximum is not shifted
    };
    for (const auto& C : Cases) {
        // Both values must go through the same number of shifts, or the bar would show another
        // share than the real one; that is why position and maximum are checked together from one
        // call.
        const TScaledProgress S = ScaleProgress(C.Position, C.Maximum);
        EXPECT_EQ(S.Position, C.ScaledPosition) << C.Position << "/" << C.Maximum;
        EXPECT_EQ(S.Maximum, C.ScaledMaximum) << C.Position << "/" << C.Maximum;
    }
}

// One result for window and command line: the line that sums it up, the
// failure lines in their order, and whether it counts as failed.
TEST(UnpackRequest, ARunOutcomeIsToldTheSameWayEverywhere)
{
    const auto Make = [](int64_t Written, std::vector<TItemFailure> Failures, std::string ArchiveError,
                         std::string Error, bool Cancelled, std::string Note = {}) {
        TRunOutcome Outcome;
        // A folder is named only when something was written, the same pairing the extraction tests
        // below expect from a real run: no items, empty Folder.
        Outcome.Folder = Written > 0 ? "/t/proj" : "";
        Outcome.ItemsWritten = Written;
        Outcome.Failures = std::move(Failures);
        Outcome.ArchiveError = std::move(ArchiveError);
        Outcome.Error = std::move(Error);
        Outcome.Cancelled = Cancelled;
        Outcome.Note = std::move(Note);
        return Outcome;
    };
    // A cancel outranks failures: with one failed item it is still told as aborted, and it counts
    // neither as succeeded nor as failed. Otherwise the number told is that of the failed items,
    // and at least 1, so an error alone reads "1 item". The general errors do not add to it: one
    // failed item with two errors is still "1 item". In "b\x01" "c" the literal is split because
    // "\x01c" would be read as one longer escape.
    const struct {
        const char* Label;
        TRunOutcome Outcome;
        const char* Text;
        const char* Details;
        bool Succeeded;
        bool Failed;
    } Cases[] = {
        {"several written", Make(3, {}, "", "", false), "Unpacked 3 items into /t/proj", "", true, false},
        {"one written", Make(1, {}, "", "", false), "Unpacked 1 item into /t/proj", "", true, false},
        {"a note is no failure", Make(2, {}, "", "", false, "Extracted on one thread."),
         "Unpacked 2 items into /t/proj", "", true, false},
        {"failed items", Make(5, {{"a.txt", "CRC error"}, {"b\x01" "c", "Data error"}}, "", "", false),
         "2 items could not be unpacked", "a.txt: CRC error\rb?c: Data error", false, true},
        {"an error alone", Make(0, {}, "", "No space left", false), "1 item could not be unpacked", "No space left",
         false, true},
        {"every kind, in order", Make(1, {{"x", "Data error"}}, "Unexpected end of archive", "Stopped", false),
         "1 item could not be unpacked", "Stopped\rUnexpected end of archive\rx: Data error", false, true},
        {"cancelled with items kept", Make(2, {{"x", "Data error"}}, "", "", true),
         "Extraction has been aborted: 2 items kept in /t/proj", "x: Data error", false, false},
        {"cancelled with nothing kept", Make(0, {}, "", "", true), "Extraction has been aborted: 0 items kept", "",
         false, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Label);
        EXPECT_EQ(OutcomeText(C.Outcome), C.Text);
        EXPECT_EQ(FailureDetails(C.Outcome), C.Details);
        // FailureLines and FailureDetails must not drift apart. Joining the lines with "\r", and
        // none before the first, has to give the same text, in the order error, archive error,
        // failed items.
        std::string Joined;
        for (const std::string& Line : FailureLines(C.Outcome))
            Joined += (Joined.empty() ? "" : "\r") + Line;
        EXPECT_EQ(Joined, C.Details);
        EXPECT_EQ(C.Outcome.Succeeded(), C.Succeeded);
        EXPECT_EQ(C.Outcome.Failed(), C.Failed);
    }
}

// The checks look at what stands at the path, not at its content: a one-byte "x" passes as an
// archive path, while a folder, a missing path and an empty string do not. The target check is the
// mirror image and takes the folder but not the file.
TEST(UnpackRequest, ChecksAcceptOnlyARealFileAndARealFolder)
{
    TempDir Dir;
    test::WriteFile(Dir / "file.zip", "x");
    EXPECT_TRUE(ArchivePathAcceptable(Dir / "file.zip"));
    EXPECT_FALSE(ArchivePathAcceptable(Dir.Path().string()));
    EXPECT_FALSE(ArchivePathAcceptable(Dir / "missing.zip"));
    EXPECT_FALSE(ArchivePathAcceptable(""));
    EXPECT_TRUE(TargetFolderAcceptable(Dir.Path().string()));
    EXPECT_FALSE(TargetFolderAcceptable(Dir / "file.zip"));
    EXPECT_FALSE(TargetFolderAcceptable(Dir / "missing"));
    EXPECT_FALSE(TargetFolderAcceptable(""));

    // This needs 7z.so in the folder of the test binary. The text for a missing library can be
    // asked for even while the library is there, and it puts the full path after a "\r".
    EXPECT_TRUE(SevenzipLibraryBesideExecutable());
    EXPECT_EQ(LibraryMissingText(), "File needed for extraction not found: \r" + test::BinaryFolder() + "/7z.so");
}

// Four ways to fail: a name of no known format, a format's name over other content, a numbered
// part with nothing usable in it, and no file at all. The first three share one reason; the last
// gives the system's own error text, since there was nothing to try.
TEST(UnpackRequest, TrialOpensNothingForUnknownOrBrokenFiles)
{
    TempDir Dir;
    test::WriteFile(Dir / "notes.txt", "plain text\n");
    test::WriteFile(Dir / "x.zip", "not a zip at all\n");
    test::WriteFile(Dir / "lonely.zip.001", "not a zip either\n");
    const std::pair<const char*, const char*> Cases[] = {
        {"notes.txt", "No format reads this file."},
        {"x.zip", "No format reads this file."},
        {"lonely.zip.001", "No format reads this file."},
        {"missing.7z", "Cannot read the file: No such file or directory"},
    };
    for (const auto& [Name, Reason] : Cases) {
        // Declared inside the loop so that a reason left by the previous file cannot make this one
        // pass.
        TOpenFailure Why;
        EXPECT_EQ(OpenArchiveByTrial(Dir / Name, {}, {}, &Why), nullptr) << Name;
        EXPECT_EQ(Why.Reason, Reason) << Name;
        EXPECT_FALSE(Why.Cancelled);
    }
}

// The extension is in upper case on purpose, and -tzip fixes the format so that 7z need not derive
// it from the name. The zip class must be the one that opens it.
TEST(UnpackRequest, TrialPicksTheFirstClassThatLists)
{
    TempDir Dir;
    const std::string Zip = MakeArchive(Dir, "sample.ZIP", "-tzip");
    const auto Archive = OpenArchiveByTrial(Zip);
    ASSERT_NE(Archive, nullptr);
    // Class names are C strings, so they are compared with EXPECT_STREQ; EXPECT_EQ would compare
    // the pointers.
    EXPECT_STREQ(Archive->ArchiveClass().ClassName(), "TDzZipDecompressArchive");
    EXPECT_EQ(Archive->ItemCount(), 11);  // 6 files and 5 folders
}

// The archive is made by hand here because it needs a volume size and a folder of its own. Opening
// is given the first part, yet the list and the data must come from all of them.
TEST(UnpackRequest, TrialReadsSplitArchivesThroughTheVolumeMask)
{
    TempDir Dir;
    test::MakeSampleTree(Dir / "tree");
    // A '%' in the path must not be taken for a number placeholder.
    test::fs::create_directories(Dir / "100%d");
    test::MustRun("7z a -bd -y -v20k '" + Dir / "100%d/backup.7z" + "' * >/dev/null", Dir / "tree");
    // With 20 KB a volume, a fourth part proves that the data crosses several volume borders. Were
    // the sample tree to shrink, this stops the test before it passes on too few parts.
    ASSERT_TRUE(test::fs::exists(Dir / "100%d/backup.7z.004"));
    const auto Archive = OpenArchiveByTrial(Dir / "100%d/backup.7z.001");
    ASSERT_NE(Archive, nullptr);
    EXPECT_STREQ(Archive->ArchiveClass().ClassName(), "TDz7zDecompressArchive");
    // The mask is a format string for the part number. The "%" of the folder is doubled so that it
    // comes out as itself: with 1 filled in, "100%%d/backup.7z.%.3d" gives back
    // "100%d/backup.7z.001".
    EXPECT_EQ(Archive->VolumeNameMask, Dir / "100%%d/backup.7z.%.3d");
    EXPECT_EQ(Archive->ItemCount(), 11);
    // The target is the folder that already holds "tree" and "100%d". Only ".001" is cut from the
    // archive's name, so the result stands beside them as "backup.7z", which is a folder despite
    // its extension.
    const std::string Destination =
        RunExtraction(*Archive, Dir / "100%d/backup.7z.001", Dir.Path().string(), {}, NotCancelled, nullptr).Folder;
    EXPECT_EQ(Destination, Dir / "backup.7z");
    EXPECT_EQ(test::Snapshot(Destination), test::Snapshot(Dir / "tree"));
}

// With -mhe=on the names themselves are encrypted, so even listing fails without the password. No
// password and a wrong one must be told apart, because the user has to do something different in
// each case.
TEST(UnpackRequest, EncryptedItemListOpensOnlyWithThePassword)
{
    TempDir Dir;
    const std::string Archive = MakeArchive(Dir, "secret.7z", "-mhe=on -psesame");
    TOpenFailure Why;
    EXPECT_EQ(OpenArchiveByTrial(Archive, {}, {}, &Why), nullptr);
    EXPECT_EQ(Why.Reason, "The item list is encrypted: a password is needed.");
    // Why is used again, so the second failure must replace the first reason. The text names the
    // file alone, without its folder.
    EXPECT_EQ(OpenArchiveByTrial(Archive, L"wrong", {}, &Why), nullptr);
    EXPECT_EQ(Why.Reason, "Wrong password for \"secret.7z\"");
    const auto Opened = OpenArchiveByTrial(Archive, L"sesame");
    ASSERT_NE(Opened, nullptr);
    EXPECT_EQ(Opened->ItemCount(), 11);

    const std::string Target = Dir / "out";
    test::fs::create_directories(Target);
    // The password is handed over again for the run, separately from the one given when opening.
    EXPECT_EQ(RunExtraction(*Opened, Archive, Target, L"sesame", NotCancelled, nullptr).Folder, Target + "/secret");
    EXPECT_EQ(test::Snapshot(Target + "/secret"), test::Snapshot(Dir / "tree"));
}

// The archive is a 7z whose name merely ends in ".tar.7z"; it holds the sample tree and no tar.
// Only the last extension goes, so the folder is "data.tar".
TEST(UnpackRequest, RunExtractionWritesTheTreeAndReportsProgress)
{
    TempDir Dir;
    const std::string Archive = MakeArchive(Dir, "data.tar.7z");
    auto Opened = OpenArchiveByTrial(Archive);
    ASSERT_NE(Opened, nullptr);
    std::vector<std::pair<int64_t, int64_t>> Reports;
    const TRunOutcome Result =
        RunExtraction(*Opened, Archive, Dir.Path().string(), {}, NotCancelled,
                      [&](int64_t Position, int64_t Maximum) { Reports.emplace_back(Position, Maximum); });
    const std::string Destination = Result.Folder;
    EXPECT_TRUE(Result.Succeeded());
    // Folders count as written items too, so the two numbers agree for a whole extraction.
    EXPECT_EQ(Result.ItemsWritten, Opened->ItemCount());
    EXPECT_EQ(Destination, Dir / "data.tar");
    EXPECT_EQ(test::Snapshot(Destination), test::Snapshot(Dir / "tree"));
    // The file carries the time stored in the archive rather than the moment of extraction.
    EXPECT_EQ(test::MTime(Destination + "/top.txt"), 1600000000);
    // This has to be an ASSERT: calling back() on an empty vector in the next check is undefined.
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.back().first, Reports.back().second);
    EXPECT_FALSE(Opened->AbortRequested);
    // The handler captures Reports by reference. Left on the archive object, it could later be
    // called after that vector is gone.
    EXPECT_FALSE(Opened->ProgressEvent) << "the handler must not outlive the call";
}

// The flag is already set when the run begins, yet at least one report is expected: the run
// notices the cancel while reporting progress and does not refuse to start. The cancel shows in
// Cancelled and in the archive's AbortRequested, and Error stays empty.
TEST(UnpackRequest, CancelStopsAtTheNextProgressReportWithoutAnError)
{
    TempDir Dir;
    // The file is 8 MiB, so there is work in progress when the first report arrives. With -ms=off
    // the two files are compressed apart from each other instead of as one solid block.
    test::WriteFile(Dir / "tree/big.bin", test::BinaryBytes(8 << 20, 3));
    test::WriteFile(Dir / "tree/later.txt", "written after big.bin\n");
    test::MustRun("7z a -bd -y -mx=1 -ms=off '" + Dir / "big.7z" + "' big.bin later.txt >/dev/null", Dir / "tree");
    auto Opened = OpenArchiveByTrial(Dir / "big.7z");
    ASSERT_NE(Opened, nullptr);
    const std::atomic<bool> Cancelled{true};
    int Reports = 0;
    const TRunOutcome Result = RunExtraction(*Opened, Dir / "big.7z", Dir.Path().string(), {}, Cancelled,
                                                   [&](int64_t, int64_t) { ++Reports; });
    EXPECT_GE(Reports, 1);
    EXPECT_TRUE(Opened->AbortRequested);
    EXPECT_TRUE(Result.Cancelled);
    EXPECT_EQ(Result.Error, "");
    // Cancelled before any item was whole: no folder at all, not even the private one.
    EXPECT_EQ(Result.Folder, "");
    // The whole list is compared, so a leftover folder of any name would show, not just one called
    // "big".
    EXPECT_EQ(test::ListTree(Dir.Path().string()), (std::vector<std::string>{"big.7z", "tree", "tree/big.bin", "tree/later.txt"}));
}

// An xz file holds a single stream, here a tar. The run looks through it and writes the tar's
// files, so two items are counted and no "data.tar" is left as a result.
TEST(UnpackRequest, ACompressedTarballGivesItsFilesWithProgressOverTheCompressedBytes)
{
    TempDir Dir;
    test::WriteFile(Dir / "tree/big.bin", test::BinaryBytes(3 << 20, 7));
    test::WriteFile(Dir / "tree/later.txt", "after big.bin\n");
    test::MustRun("tar -cf - big.bin later.txt | xz -0 >../data.tar.xz", Dir / "tree");
    auto Opened = OpenArchiveByTrial(Dir / "data.tar.xz");
    ASSERT_NE(Opened, nullptr);
    std::vector<std::pair<int64_t, int64_t>> Reports;
    TempDir Target;
    const TRunOutcome Result =
        RunExtraction(*Opened, Dir / "data.tar.xz", Target.Path().string(), {}, NotCancelled,
                      [&](int64_t Position, int64_t Maximum) { Reports.emplace_back(Position, Maximum); });
    EXPECT_TRUE(Result.Succeeded()) << Result.Error << Result.ArchiveError;
    EXPECT_EQ(Result.ItemsWritten, 2);
    // Both extensions are gone here, unlike in ExtractionDestination, where "x.tar.gz" gives
    // "x.tar": once the tar is unpacked as well, the folder is called "data".
    EXPECT_EQ(Result.Folder, Target / "data");
    EXPECT_EQ(test::Snapshot(Result.Folder), test::Snapshot(Dir / "tree"));
    // The bar follows the compressed file: its whole size at the end, never more.
    const auto Size = static_cast<int64_t>(test::fs::file_size(Dir / "data.tar.xz"));
    ASSERT_FALSE(Reports.empty());
    // Position and maximum are measured in bytes of the .xz file. The total size of the unpacked
    // files would not do for the maximum, since the last report must be the compressed size twice.
    EXPECT_EQ(Reports.back(), std::make_pair(Size, Size));
    for (const auto& [Position, Maximum] : Reports)
        EXPECT_LE(Position, Maximum);
    EXPECT_FALSE(Opened->ProgressEvent);

    // Cancelled at the first report: no error, no folder, nothing half-written.
    const std::atomic<bool> Cancelled{true};
    // A fresh, empty target: the listing at the end must then be empty too, which leaves no room
    // for a partial file or a private folder.
    TempDir Second;
    // The same opened archive is run a second time, so an earlier run must not spoil the next. No
    // progress handler is given, and the cancel must work all the same.
    const TRunOutcome Stopped =
        RunExtraction(*Opened, Dir / "data.tar.xz", Second.Path().string(), {}, Cancelled, nullptr);
    EXPECT_TRUE(Stopped.Cancelled);
    EXPECT_EQ(Stopped.Error, "");
    EXPECT_EQ(Stopped.Folder, "");
    EXPECT_TRUE(test::ListTree(Second.Path().string()).empty());
}

TEST(UnpackRequest, AWrongPasswordKeepsNothingOfTheRun)
{
    TempDir Dir;
    // The item list is readable without the password; the data is not. The
    // folders need none and are written first: they do not stay either.
    const std::string Archive = MakeArchive(Dir, "locked.zip", "-tzip -psesame");
    // A wrong password and an empty one stop the run with different texts. No prompt is passed, so
    // the run has no way to ask for a better one.
    const struct {
        const wchar_t* Password;
        const char* Error;
    } Cases[] = {{L"wrong", "Wrong password for \"locked.zip\""}, {L"", "Password needed for \"locked.zip\""}};
    for (const auto& C : Cases) {
        // Opened anew for each password, so nothing remembered from the wrong one can influence
        // the empty one.
        auto Opened = OpenArchiveByTrial(Archive);
        ASSERT_NE(Opened, nullptr);
        const TRunOutcome Result =
            RunExtraction(*Opened, Archive, Dir.Path().string(), C.Password, NotCancelled, nullptr);
        EXPECT_EQ(Result.Error, C.Error);
        EXPECT_EQ(Result.ItemsWritten, 0);
        // The password concerns the run as a whole: it is told once in Error and not again for
        // each item that could not be read.
        EXPECT_TRUE(Result.Failures.empty());
        EXPECT_EQ(Result.Folder, "");
        EXPECT_FALSE(Result.Cancelled);
    }
    // Checked after both runs, so remains of either would show. A set is used because
    // directory_iterator gives no fixed order.
    std::set<std::string> Left;
    for (const auto& Entry : test::fs::directory_iterator(Dir.Path()))
        Left.insert(Entry.path().filename().string());
    EXPECT_EQ(Left, (std::set<std::string>{"locked.zip", "tree"}));
}

// The name decides which classes are tried first, but it can be missing, unknown or wrong. A 7z
// archive called "photos.zip" must still end up with the 7z class.
TEST(UnpackRequest, TrialFallsBackToTheFileContent)
{
    TempDir Dir;
    struct Case {
        const char* Name;
        const char* Options;
        const char* Class;
    };
    // A name no mask matches, a name whose class fails, a name without any dot.
    const Case Cases[] = {
        {"data.bin", "-tzip", "TDzZipDecompressArchive"},
        {"photos.zip", "-t7z", "TDz7zDecompressArchive"},
        {"backup.dat", "-ttar", "TDzTarDecompressArchive"},
        {"download", "-tzip", "TDzZipDecompressArchive"},
    };
    for (const auto& C : Cases) {
        // "C.Options + 2" steps over "-t" and leaves the format as the extension: "-t7z" gives
        // "made-t7z.7z". The rename below also matters for the next round: "-tzip" occurs twice,
        // and 7z would update an archive still standing under that name instead of making a new
        // one.
        const std::string Made = MakeArchive(Dir, std::string("made") + C.Options + "." + (C.Options + 2));
        test::fs::rename(Made, Dir / C.Name);
        const auto Archive = OpenArchiveByTrial(Dir / C.Name);
        ASSERT_NE(Archive, nullptr) << C.Name;
        EXPECT_STREQ(Archive->ArchiveClass().ClassName(), C.Class) << C.Name;
        EXPECT_EQ(Archive->ItemCount(), 11) << C.Name;
    }
}

// Only names and existence matter here, so the files are empty. For zip and rar sets the volume to
// start from is the one with the plain extension: "x.z02" leads to "x.zip", "r.r01" to "r.rar".
// For numbered parts the width is kept: "part02" leads to "part01", "part3" to "part1". A gap is
// no obstacle: q has no part 2.
TEST(UnpackRequest, FirstVolumePathStartsFromTheFirstVolumeThatExists)
{
    TempDir Dir;
    for (const char* Name : {"x.zip", "x.z01", "x.z02", "r.rar", "r.r00", "r.r01", "p.part01.rar", "p.part02.rar",
                             "q.part1.rar", "q.part3.rar", "s.7z.001", "s.7z.002", "lonely.z01", "only.7z.002"})
        test::WriteFile(Dir / Name, "");
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"x.z02", "x.zip"},           {"x.z01", "x.zip"},       {"x.zip", "x.zip"},
        {"r.r01", "r.rar"},           {"r.r00", "r.rar"},       {"p.part02.rar", "p.part01.rar"},
        {"q.part3.rar", "q.part1.rar"}, {"s.7z.002", "s.7z.001"}, {"s.7z.001", "s.7z.001"},
        // Without the first volume the path stays as it is.
        {"lonely.z01", "lonely.z01"}, {"only.7z.002", "only.7z.002"},
    };
    for (const auto& [Given, First] : Cases)
        EXPECT_EQ(FirstVolumePath(Dir / Given), Dir / First) << Given;
    // Part 002 leads to the same folder as part 001 would, because only the number is cut off.
    EXPECT_EQ(ExtractionDestination("/t", Dir / "s.7z.002"), "/t/s.7z");
}

// Whichever volume the user picks, the whole set must open and give the folder "x". With a volume
// gone, the reason names the file to look for.
TEST(UnpackRequest, SplitZipsOpenFromAnyVolumeAndNameAMissingOne)
{
    TempDir Dir;
    test::MakeSampleTree(Dir / "tree");
    // Two volumes of 64k hold 131072 bytes, so 150000 bytes that hardly compress need a third. The
    // ASSERT on "x.z02" confirms that this came about.
    test::WriteFile(Dir / "tree/noise.bin", test::BinaryBytes(150000, 7));
    test::MustRun("zip -qr -s 64k ../x.zip .", Dir / "tree");
    ASSERT_TRUE(test::fs::exists(Dir / "x.z02"));
    for (const char* Given : {"x.zip", "x.z01", "x.z02"}) {
        const auto Archive = OpenArchiveByTrial(Dir / Given);
        ASSERT_NE(Archive, nullptr) << Given;
        EXPECT_STREQ(Archive->ArchiveClass().ClassName(), "TDzZipDecompressArchive");
        // A new target for each volume: in a shared one the name "x" would be taken from the
        // second round on, and the expected path would no longer fit.
        TempDir Target;
        const std::string Destination =
            RunExtraction(*Archive, Dir / Given, Target.Path().string(), {}, NotCancelled, nullptr).Folder;
        EXPECT_EQ(Destination, Target / "x");
        EXPECT_EQ(test::Snapshot(Destination), test::Snapshot(Dir / "tree")) << Given;
    }
    // From here on "x.z02" no longer exists, so only the other two volumes are opened.
    test::fs::rename(Dir / "x.z02", Dir / "elsewhere");
    for (const char* Given : {"x.zip", "x.z01"}) {
        TOpenFailure Why;
        EXPECT_EQ(OpenArchiveByTrial(Dir / Given, {}, {}, &Why), nullptr) << Given;
        EXPECT_EQ(Why.Reason, "Missing volume: x.z02") << Given;
    }
}

// 50000 bytes cut every 20000 give parts of 20000, 20000 and 10000 bytes, numbered from 001.
// Nothing in the name or the content points to a format, so the parts are simply put together
// again.
TEST(UnpackRequest, NumberedPartsOfAnUnknownFileAreJoinedByTheSplitClass)
{
    TempDir Dir;
    const std::string Blob = test::BinaryBytes(50000, 3);
    test::WriteFile(Dir / "whole", Blob);
    test::MustRun("split -b 20000 -a 3 --numeric-suffixes=1 whole blob.", Dir.Path().string());
    // Starting at "blob.003" must give the whole file as well, not just its last 10000 bytes.
    for (const char* Given : {"blob.001", "blob.003"}) {
        const auto Archive = OpenArchiveByTrial(Dir / Given);
        ASSERT_NE(Archive, nullptr) << Given;
        EXPECT_STREQ(Archive->ArchiveClass().ClassName(), "TDzSplitDecompressArchive");
        TempDir Target;
        const std::string Destination =
            RunExtraction(*Archive, Dir / Given, Target.Path().string(), {}, NotCancelled, nullptr).Folder;
        // The one file bears the destination's name: it is placed itself.
        EXPECT_EQ(Destination, Target / "blob") << Given;
        EXPECT_EQ(test::ReadFile(Destination), Blob) << Given;
    }
    // Parts named after a format are that format's or nothing.
    test::fs::rename(Dir / "blob.001", Dir / "damaged.zip.001");
    EXPECT_EQ(OpenArchiveByTrial(Dir / "damaged.zip.001"), nullptr);
}

namespace {

// Gives the failures as the run recorded them. Unlike FailureLines, it leaves out Error and
// ArchiveError, so a test using it has to check those two separately.
std::vector<std::string> FailureTexts(const TRunOutcome& Result)
{
    std::vector<std::string> Lines;
    for (const TItemFailure& Failure : Result.Failures)
        Lines.push_back(Failure.Path + ": " + Failure.Reason);
    return Lines;
}

// Takes a copy, so the caller's list keeps its order. It is for comparisons where the order of the
// failures depends on the archive format.
std::vector<std::string> Sorted(std::vector<std::string> Lines)
{
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

// Path is the link's path inside the archive, such as "proj/up", and Target is the link's text as
// stored. Neither is changed to the place where the item would have landed.
std::string LeavesText(const std::string& Path, const std::string& Target)
{
    return Path + ": Symbolic link to \"" + Target + "\" leads out of the folder: not created";
}

}  // namespace

// proj.* holding only proj/: inside the private folder "proj/up -> .." stays
// inside, but proj itself takes the destination's place, so it would point
// at the target. Measured from proj, it and its kind are refused, whatever
// format brought them; a link that stays inside proj is kept.
TEST(UnpackRequest, LinksAreMeasuredFromTheLoneFolderThatIsPlaced)
{
    // The links must reach the archive as links: zip needs -y for that and 7z needs -snl, while
    // tar stores them so by itself. Followed instead, "proj/up" would lead back into the folder
    // being packed.
    const struct {
        const char* Label;
        const char* Make;  // run in the tree's folder
        const char* Archive;
    } Formats[] = {
        {"GNU tar", "tar cf ../proj.tar proj", "proj.tar"},
        {"Info-ZIP zip", "zip -qry ../proj.zip proj", "proj.zip"},
        {"7z", "7z a -bd -snl ../proj.7z proj >/dev/null", "proj.7z"},
        {"tar.gz", "tar czf ../proj.tar.gz proj", "proj.tar.gz"},
    };
    for (const auto& Format : Formats) {
        SCOPED_TRACE(Format.Label);
        TempDir Dir;
        // "up" climbs one level from proj, "up2" two levels from proj/a, so both end at proj's
        // parent. "sneak" leaves proj and comes back by name, which still counts as leaving. "ok"
        // climbs from proj/a to proj and stays inside.
        test::MustRun("mkdir -p tree/proj/a && cd tree && echo data > proj/file.txt && ln -s .. proj/up"
                      " && ln -s ../.. proj/a/up2 && ln -s ../../proj/file.txt proj/a/sneak"
                      " && ln -s ../file.txt proj/a/ok && " + std::string(Format.Make),
                      Dir.Path().string());
        // The name is taken: the entry comes as "proj (2)", and a link into
        // "../../proj" would reach the other folder.
        test::WriteFile(Dir / "target/proj/file.txt", "theirs\n");
        auto Opened = OpenArchiveByTrial(Dir / Format.Archive);
        ASSERT_NE(Opened, nullptr);

        const TRunOutcome Result =
            RunExtraction(*Opened, Dir / Format.Archive, Dir / "target", {}, NotCancelled, nullptr);

        EXPECT_EQ(Result.Folder, Dir / "target/proj (2)");
        // Three refused links are three failed items, while the rest of the archive is still
        // written and neither general error is set.
        EXPECT_EQ(Sorted(FailureTexts(Result)),
                  (std::vector<std::string>{LeavesText("proj/a/sneak", "../../proj/file.txt"),
                                            LeavesText("proj/a/up2", "../.."), LeavesText("proj/up", "..")}));
        EXPECT_EQ(Result.Error, "");
        EXPECT_EQ(Result.ArchiveError, "");
        EXPECT_FALSE(Result.Cancelled);
        // proj, proj/a, proj/file.txt and the link that stays inside.
        EXPECT_EQ(Result.ItemsWritten, 4);
        // The paths are relative to the placed folder, so "proj/a/ok" appears as "a/ok", with its
        // target text unchanged.
        EXPECT_EQ(test::LinksBelow(Result.Folder), (std::map<std::string, std::string>{{"a/ok", "../file.txt"}}));
        EXPECT_EQ(test::LinksLeaving(Result.Folder), std::vector<std::string>{});
        // A space sorts before a slash, which puts everything of "proj (2)" ahead of
        // "proj/file.txt" in the list.
        EXPECT_EQ(test::ListEntries(Dir / "target"),
                  (std::vector<std::string>{"proj", "proj (2)", "proj (2)/a", "proj (2)/a/ok", "proj (2)/file.txt",
                                            "proj/file.txt"}));
        EXPECT_EQ(test::ReadFile(Dir / "target/proj/file.txt"), "theirs\n");
    }
}

// Which folder is placed decides what a link may reach, and the refused
// links count as not written when deciding whether anything is placed.
TEST(UnpackRequest, WhatALinkMayReachFollowsWhatIsPlaced)
{
    // The same link "proj/up -> .." is refused when proj is placed itself and kept when
    // "other.txt" stands beside it: the placed folder is then the archive's, and the link points
    // at that. The three items written are proj, the link and other.txt. In the first case the
    // empty proj alone is not worth placing, so 0 is told.
    const struct {
        const char* Label;
        const char* Make;  // run in the tree's folder, makes ../x.tar
        std::vector<std::string> Failures;
        int64_t Written;
        std::vector<std::string> Tree;  // below the target
    } Cases[] = {
        {"a lone folder whose only other item is a link leaving it: nothing is placed",
         "mkdir proj && ln -s .. proj/up && tar cf ../proj.tar proj",
         {LeavesText("proj/up", "..")},
         0,
         {}},
        {"the folder beside another entry: the link stays inside the folder placed",
         "mkdir proj && ln -s .. proj/up && echo x > other.txt && tar cf ../proj.tar proj other.txt",
         {},
         3,
         {"proj", "proj/other.txt", "proj/proj", "proj/proj/up"}},
        {"a lone folder of another name: placed itself, measured from it",
         "mkdir other && ln -s .. other/up && echo x > other/file.txt && tar cf ../proj.tar other",
         {LeavesText("other/up", "..")},
         2,
         {"other", "other/file.txt"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Label);
        TempDir Dir;
        test::fs::create_directories(Dir / "tree");
        test::fs::create_directories(Dir / "target");
        test::MustRun(C.Make, Dir / "tree");
        auto Opened = OpenArchiveByTrial(Dir / "proj.tar");
        ASSERT_NE(Opened, nullptr);

        const TRunOutcome Result =
            RunExtraction(*Opened, Dir / "proj.tar", Dir / "target", {}, NotCancelled, nullptr);

        EXPECT_EQ(FailureTexts(Result), C.Failures);
        EXPECT_EQ(Result.ItemsWritten, C.Written);
        // The list is sorted with a folder before its content, so its first entry is what was
        // placed. An empty list goes with an empty Folder.
        EXPECT_EQ(Result.Folder, C.Tree.empty() ? std::string() : Dir / ("target/" + C.Tree.front()));
        EXPECT_EQ(test::ListEntries(Dir / "target"), C.Tree);
        EXPECT_EQ(test::LinksLeaving(Dir / "target"), std::vector<std::string>{});
    }
}

// An archive whose top level holds one entry alone gives that entry under
// its own name, whatever the archive is called; with TPlacement::ArchiveFolder
// every archive gives the folder named after it.
TEST(UnpackRequest, ALoneTopLevelEntryIsPlacedUnderItsOwnName)
{
    // "taken" exists in the target beforehand and so appears in each expected list. A lone entry
    // that is a link is not placed itself: it lies in the archive's folder, as "link/link". With
    // ArchiveFolder, proj.zip gives "proj/proj", and the two equal names are not merged.
    const struct {
        const char* Label;
        const char* Make;  // run in the tree's folder
        const char* Archive;
        TPlacement Placement;
        std::string Placed;              // below the target
        std::vector<std::string> Tree;  // below the target
    } Cases[] = {
        {"a folder of another name", "mkdir proj && echo a > proj/a.txt && zip -qr ../proj-main.zip proj",
         "proj-main.zip", TPlacement::LoneEntry, "proj", {"proj", "proj/a.txt", "taken"}},
        {"a file of another name", "echo pdf > report.pdf && zip -q ../download.zip report.pdf", "download.zip",
         TPlacement::LoneEntry, "report.pdf", {"report.pdf", "taken"}},
        {"a name taken in the target: the next free one", "mkdir taken && echo b > taken/b && tar cf ../t.tar taken",
         "t.tar", TPlacement::LoneEntry, "taken (2)", {"taken", "taken (2)", "taken (2)/b"}},
        {"the tar of a tarball", "mkdir proj && echo a > proj/a.txt && tar czf ../snapshot.tar.gz proj",
         "snapshot.tar.gz", TPlacement::LoneEntry, "proj", {"proj", "proj/a.txt", "taken"}},
        {"two entries: the archive's folder", "echo a > a.txt && echo b > b.txt && zip -q ../two.zip a.txt b.txt",
         "two.zip", TPlacement::LoneEntry, "two", {"taken", "two", "two/a.txt", "two/b.txt"}},
        {"a lone link stays in the folder", "ln -s somewhere link && tar cf ../link.tar link", "link.tar",
         TPlacement::LoneEntry, "link", {"link", "link/link", "taken"}},
        {"always the archive's folder", "mkdir proj && echo a > proj/a.txt && zip -qr ../proj-main.zip proj",
         "proj-main.zip", TPlacement::ArchiveFolder, "proj-main",
         {"proj-main", "proj-main/proj", "proj-main/proj/a.txt", "taken"}},
        {"always the archive's folder, even around its own name",
         "mkdir proj && echo a > proj/a.txt && zip -qr ../proj.zip proj", "proj.zip", TPlacement::ArchiveFolder,
         "proj", {"proj", "proj/proj", "proj/proj/a.txt", "taken"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Label);
        TempDir Dir;
        test::fs::create_directories(Dir / "tree");
        test::fs::create_directories(Dir / "target/taken");
        test::MustRun(C.Make, Dir / "tree");
        auto Opened = OpenArchiveByTrial(Dir / C.Archive);
        ASSERT_NE(Opened, nullptr);

        // The placement comes last, so the arguments before it have to be spelled out. The other
        // tests leave it out and get the lone entry placed.
        const TRunOutcome Result = RunExtraction(*Opened, Dir / C.Archive, Dir / "target", {}, NotCancelled,
                                                       nullptr, {}, false, 1, dz::test::ChoiceOf(C.Placement));

        // FailureLines gathers the general errors as well as the failed items, so one empty list
        // rules out all three.
        EXPECT_EQ(FailureLines(Result), std::vector<std::string>{});
        EXPECT_EQ(Result.Folder, Dir / ("target/" + C.Placed));
        EXPECT_EQ(test::ListEntries(Dir / "target"), C.Tree);
    }
}

// 7z a -p without -mhe: the item list, folders included, is readable, the
// files are not. A cancel at the question keeps no skeleton of folders, run
// after run; a file written whole before it is kept with every folder made
// before the question, and an archive of folders alone that finishes is
// placed.
TEST(UnpackRequest, ACancelAtThePasswordQuestionLeavesNoEmptyFolders)
{
    // Stands for a user who closes the question: it leaves the password untouched and gives the
    // same answer each time it is asked.
    const TPasswordPrompt Cancel = [](const std::string&, const std::string&, std::wstring&) {
        return TPasswordAnswer::Cancelled;
    };
    // zip adds "locked" to the archive that already holds "plain", so the open file comes before
    // the encrypted one. Four items are then written: plain, its readme.txt, locked and
    // locked/deep. In the first case the folders could be made too, but with no whole file beside
    // them they are dropped and 0 is told.
    const struct {
        const char* Label;
        const char* Make;  // run in the tree's folder, makes ../enc.<ext>
        const char* Archive;
        bool Cancelled;
        int64_t Written;
        std::vector<std::string> Tree;  // below the target, after each run
    } Cases[] = {
        {"encrypted files in folders",
         "mkdir -p docs/deep empty && echo a > docs/a.txt && echo b > docs/deep/b.txt"
         " && 7z a -bd -psecret ../enc.7z docs empty >/dev/null",
         "enc.7z", true, 0, {}},
        {"a file that needs no password comes first",
         "mkdir -p plain locked/deep && echo open > plain/readme.txt && echo shut > locked/deep/s.txt"
         " && zip -qr ../enc.zip plain && zip -qr -P secret ../enc.zip locked",
         "enc.zip", true, 4, {"enc", "enc/locked", "enc/locked/deep", "enc/plain", "enc/plain/readme.txt"}},
        {"folders alone, nothing to ask for",
         "mkdir -p docs/deep empty && 7z a -bd ../enc.7z docs empty >/dev/null",
         "enc.7z", false, 3, {"enc", "enc/docs", "enc/docs/deep", "enc/empty"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Label);
        TempDir Dir;
        test::fs::create_directories(Dir / "tree");
        test::MustRun(C.Make, Dir / "tree");
        // Nothing placed leaves nothing to step aside from: the next run is
        // the same.
        TempDir Target;
        // A case that places nothing is run twice into the same target. The others run once, since
        // "enc" would then be taken and a second run would need another name.
        for (int Run = 1; Run <= (C.Tree.empty() ? 2 : 1); ++Run) {
            SCOPED_TRACE("run " + std::to_string(Run));
            auto Opened = OpenArchiveByTrial(Dir / C.Archive);
            ASSERT_NE(Opened, nullptr);
            // NotCancelled stays false, so a cancelled result here can come only from the answer
            // to the question.
            const TRunOutcome Result =
                RunExtraction(*Opened, Dir / C.Archive, Target.Path().string(), {}, NotCancelled, nullptr, Cancel);
            EXPECT_EQ(Result.Cancelled, C.Cancelled);
            EXPECT_EQ(Result.Error, "");
            EXPECT_TRUE(Result.Failures.empty());
            EXPECT_EQ(Result.ItemsWritten, C.Written);
            EXPECT_EQ(Result.Folder, C.Tree.empty() ? std::string() : Target / "enc");
            EXPECT_EQ(test::ListTree(Target.Path().string()), C.Tree);
        }
    }
}

// What each class that was tried said is kept, in the order tried, beside
// the one reason shown (or the archive that one of them opened).
TEST(UnpackRequest, TrialKeepsWhatEachClassSaid)
{
    TempDir Dir;
    test::WriteFile(Dir / "x.zip", "not a zip at all\n");
    const std::string Secret = MakeArchive(Dir, "secret.7z", "-mhe=on -psesame");
    const std::string Misnamed = Dir / "misnamed.zip";
    // A sound 7z archive under a zip name: the zip class is tried because of the name and refuses,
    // then the content leads to the right class.
    test::fs::copy_file(MakeArchive(Dir, "plain.7z", ""), Misnamed);
    const std::string Refused = "Sevenzip: Error result (00000001) \"Incorrect function\"";
    struct Case {
        std::string Path;
        bool Opens;
        std::string Reason;
        std::vector<std::string> Trials;
    };
    // The trial lines carry the library's plain refusal, which is the same for all three files;
    // the reason is worked out separately and can say more, as with the encrypted list. For the
    // misnamed file the failed zip trial is kept although opening succeeds, and the class that
    // opened it adds no line.
    const Case Cases[] = {
        {Dir / "x.zip", false, TextNoFormatReads, {"TDzZipDecompressArchive: " + Refused}},
        {Secret, false, TextItemListEncrypted, {"TDz7zDecompressArchive: " + Refused}},
        {Misnamed, true, "", {"TDzZipDecompressArchive: " + Refused}},
    };
    for (const Case& C : Cases) {
        TOpenFailure Why;
        EXPECT_EQ(OpenArchiveByTrial(C.Path, {}, {}, &Why) != nullptr, C.Opens) << C.Path;
        EXPECT_EQ(Why.Reason, C.Reason) << C.Path;
        // The whole list is compared, so a class tried twice or one tried needlessly would fail
        // the test as well.
        EXPECT_EQ(Why.Trials, C.Trials) << C.Path;
    }
}
