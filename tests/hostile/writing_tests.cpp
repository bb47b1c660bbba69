// SPDX-License-Identifier: LGPL-2.1-or-later
// How dozidevo-cli writes into a target that holds things already, that is
// raced or shared, and what it keeps of Unix metadata: each test is one way a
// careless writer loses or leaks data. Archives are made at test time by the
// Debian tools; everything runs through the real command line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace dz {
namespace {

using namespace dz::test;

struct TCliRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// dozidevo-cli -q [Options] ARCHIVE TARGET, with the umask 022 of a usual session.
TCliRun Unpack(const TempDir& Dir, const std::string& Archive, const std::string& Target,
               const std::string& Options = "")
{
    TCliRun Run;
    const std::string ErrFile = Dir / "cli-err";
    Run.Out = Capture("umask 022; timeout 60 " + Quoted(CliPath()) + " -q " + Options + Quoted(Archive) + " " + Quoted(Target) +
                          " 2>" + Quoted(ErrFile),
                      &Run.Exit);
    Run.Err = ReadFile(ErrFile);
    return Run;
}

// Standard error's lines, sorted: the order of refused links follows the
// order each archiver stores its entries in.
std::vector<std::string> SortedLines(const std::string& Text)
{
    std::vector<std::string> Lines;
    for (size_t Start = 0; Start < Text.size();) {
        const size_t End = Text.find('\n', Start);
        Lines.push_back(Text.substr(Start, End - Start));
        Start = End == std::string::npos ? Text.size() : End + 1;
    }
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

struct stat LStat(const std::string& Path)
{
    struct stat St {};
    EXPECT_EQ(::lstat(Path.c_str(), &St), 0) << Path;
    return St;
}

std::string LinkTarget(const std::string& Path)
{
    char Buffer[4096];
    const ssize_t Size = ::readlink(Path.c_str(), Buffer, sizeof Buffer);
    return Size < 0 ? std::string() : std::string(Buffer, static_cast<size_t>(Size));
}

// The target's hidden staging folders: none may stay after a run that ended.
std::vector<std::string> StagingFolders(const std::string& Target)
{
    std::vector<std::string> Found;
    for (const auto& Entry : fs::directory_iterator(Target))
        if (Entry.path().filename().string().rfind(".dozidevo-", 0) == 0)
            Found.push_back(Entry.path().filename().string());
    return Found;
}

// Something already at a path where the archive's items would go. The
// archive "x.tar" holds a/a/x.txt; before the run, the target holds the
// obstacle, and "outside/victim" lies beside the target.
struct TObstacle {
    const char* What;
    const char* Setup;  // shell, run in the test folder
};

}  // namespace

TEST(WritingIntoATarget, ExistingThingsAreNeverFollowedOrChanged)
{
    const TObstacle Obstacles[] = {
        {"the destination is a link to a folder outside", "ln -s ../outside target/x"},
        {"the destination is a file", "echo mine > target/x"},
        {"a link to a file outside at the item's path", "mkdir -p target/x/a/a && ln -s ../../../../outside/victim target/x/a/a/x.txt"},
        {"a dangling link at the item's path", "mkdir -p target/x/a/a && ln -s ../../../../outside/new.txt target/x/a/a/x.txt"},
        {"a hard link to a file outside at the item's path", "mkdir -p target/x/a/a && ln outside/victim target/x/a/a/x.txt"},
        {"a FIFO at the item's path", "mkdir -p target/x/a/a && mkfifo target/x/a/a/x.txt"},
        {"a link to a folder outside in the middle", "mkdir -p target/x && ln -s ../../outside target/x/a"},
        {"a link to a folder outside at the deepest folder", "mkdir -p target/x/a && ln -s ../../../outside target/x/a/a"},
    };
    for (const TObstacle& Obstacle : Obstacles) {
        SCOPED_TRACE(Obstacle.What);
        TempDir Dir;
        WriteFile(Dir / "src/a/a/x.txt", "from the archive\n");
        WriteFile(Dir / "outside/victim", "victim\n");
        MustRun("tar cf x.tar -C src a && mkdir target && " + std::string(Obstacle.Setup), Dir.Path().string());
        const auto LinksBefore = Capture("cd " + Quoted(Dir / "target") + " && find . -mindepth 1 -printf '%p %y %l %n\\n' | sort");

        // The archive's folder, whose name the target already holds.
        const TCliRun Run = Unpack(Dir, Dir / "x.tar", Dir / "target", "--folder ");

        EXPECT_EQ(Run.Exit, 0) << Run.Err;
        EXPECT_EQ(Run.Err, "");
        EXPECT_EQ(Run.Out, Dir / "target/x (2)" + "\n");
        EXPECT_EQ(ReadFile(Dir / "target/x (2)/a/a/x.txt"), "from the archive\n");
        // Outside: the victim as it was, nothing new.
        EXPECT_EQ(ReadFile(Dir / "outside/victim"), "victim\n");
        EXPECT_EQ(ListTree(Dir / "outside"), std::vector<std::string>{"victim"});
        // What was there is there as it was: same entries, kinds, link targets, link counts.
        EXPECT_EQ(Capture("cd " + Quoted(Dir / "target") + " && find . -mindepth 1 -path './x (2)' -prune -o -printf '%p %y %l %n\\n' | sort"),
                  LinksBefore);
        EXPECT_TRUE(StagingFolders(Dir / "target").empty());
    }
}

TEST(WritingIntoATarget, ReExtractionLeavesTheEditedResultAlone)
{
    TempDir Dir;
    WriteFile(Dir / "src/notes.txt", "as packed\n");
    WriteFile(Dir / "src/sub/more.txt", "more\n");
    MustRun("cd src && zip -qr ../x.zip . && cd .. && mkdir target", Dir.Path().string());
    ASSERT_EQ(Unpack(Dir, Dir / "x.zip", Dir / "target").Exit, 0);
    // The user edits the result: new text, a private mode, a file of their own.
    WriteFile(Dir / "target/x/notes.txt", "edited by the user\n");
    ::chmod((Dir / "target/x/notes.txt").c_str(), 0600);
    WriteFile(Dir / "target/x/mine.txt", "mine\n");

    const TCliRun Again = Unpack(Dir, Dir / "x.zip", Dir / "target");

    EXPECT_EQ(Again.Exit, 0) << Again.Err;
    EXPECT_EQ(Again.Out, Dir / "target/x (2)" + "\n");
    EXPECT_EQ(ReadFile(Dir / "target/x/notes.txt"), "edited by the user\n");
    EXPECT_EQ(LStat(Dir / "target/x/notes.txt").st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(Dir / "target/x/mine.txt"), "mine\n");
    // The new run's folder holds the archive and nothing else: nothing merged.
    EXPECT_EQ(Snapshot(Dir / "target/x (2)"), Snapshot(Dir / "src"));
}

TEST(WritingIntoATarget, TwoRunsAtOnceEachGetTheirOwnFolder)
{
    TempDir Dir;
    // Two different archives both named x.tar, a few thousand files each, so that the runs overlap.
    MustRun("for t in one two; do mkdir -p $t/d; for i in $(seq 1 3000); do echo \"$t $i\" > $t/d/f$i; done;"
            " tar cf $t.tar -C $t d; mkdir -p in-$t && mv $t.tar in-$t/x.tar; done; mkdir target",
            Dir.Path().string());
    const std::string Cli = Quoted(CliPath());
    const std::string Target = Quoted(Dir / "target");
    // Both ask for the archive's folder, of the same name.
    MustRun("(" + Cli + " -q --folder in-one/x.tar " + Target + " > out-one 2>&1; echo $? > exit-one) & (" + Cli +
                " -q --folder in-two/x.tar " + Target + " > out-two 2>&1; echo $? > exit-two) & wait",
            Dir.Path().string());

    EXPECT_EQ(ReadFile(Dir / "exit-one"), "0\n") << ReadFile(Dir / "out-one");
    EXPECT_EQ(ReadFile(Dir / "exit-two"), "0\n") << ReadFile(Dir / "out-two");
    const std::set<std::string> Printed = {ReadFile(Dir / "out-one"), ReadFile(Dir / "out-two")};
    EXPECT_EQ(Printed, (std::set<std::string>{Dir / "target/x\n", Dir / "target/x (2)\n"}));
    // Each printed folder holds exactly its own archive's tree.
    for (const char* Which : {"one", "two"}) {
        std::string Folder = ReadFile(Dir / (std::string("out-") + Which));
        Folder.pop_back();
        EXPECT_EQ(Snapshot(Folder), Snapshot(Dir / Which)) << Which;
    }
    EXPECT_EQ(ListTree(Dir / "target").size(), 2u + 2u + 2u * 3000u);
}

// A folder of the run swapped for a link to outside while the run writes
// into it: the writer never follows it, so nothing lands outside.
TEST(WritingIntoATarget, AFolderSwappedForALinkMidRunLeadsNowhere)
{
    TempDir Dir;
    MustRun("mkdir -p src/m outside target && for i in $(seq 1 20000); do echo $i > src/m/f$i; done && "
            "tar cf big.tar -C src m && rm -r src",
            Dir.Path().string());
    // Swaps every m it sees in a staging folder until the run ends.
    const std::string Swapper =
        "while [ ! -e done ]; do for d in target/.dozidevo-*/m; do "
        "if [ -d \"$d\" ] && [ ! -L \"$d\" ]; then mv \"$d\" \"$d.gone\" && ln -s \"$PWD/outside\" \"$d\"; fi; done; done";
    MustRun("(" + Swapper + ") & " + Quoted(CliPath()) +
                " -q --folder big.tar target > out 2> err; echo $? > exit; touch done; wait",
            Dir.Path().string());

    EXPECT_TRUE(ListTree(Dir / "outside").empty()) << "written outside: " << ListTree(Dir / "outside").size();
    const std::string Exit = ReadFile(Dir / "exit");
    EXPECT_TRUE(Exit == "0\n" || Exit == "4\n") << Exit << ReadFile(Dir / "err");
    if (!fs::exists(Dir / "target/big/m.gone"))
        GTEST_SKIP() << "the run ended before the swap";
    // Every file is either in a folder of the run (m.gone, the folder the run
    // had open; m, when the run made it again in the link's place, and the
    // swapper may have moved that one into m.gone too) or named on standard
    // error: none lost without a word. The count never follows a link.
    size_t Written = 0;
    for (const auto& Entry : fs::recursive_directory_iterator(Dir / "target/big"))
        Written += Entry.is_regular_file() && !Entry.is_symlink() ? 1 : 0;
    const std::string Err = ReadFile(Dir / "err");
    size_t Named = 0;
    for (size_t At = Err.find("dozidevo-cli: m/"); At != std::string::npos; At = Err.find("dozidevo-cli: m/", At + 1))
        ++Named;
    EXPECT_EQ(Written + Named, 20000u) << Err.substr(0, 500);
}

// SIGTERM while a large item is half written: the run cancels like Ctrl-C,
// keeps the items finished before, and leaves no part of the large one.
TEST(WritingIntoATarget, SigtermMidItemKeepsEarlierItemsAndNoPartialFile)
{
    TempDir Dir;
    MustRun("echo early > early.txt && head -c 700M /dev/zero > big.bin && zip -q -0 x.zip early.txt big.bin && "
            "rm big.bin && mkdir target",
            Dir.Path().string());
    // Stops the run as soon as the large item's file exists, signals it, and lets it go on.
    MustRun(Quoted(CliPath()) + " -q x.zip target > out 2> err & pid=$!; "
            "while ! ls target/.dozidevo-*/big.bin >/dev/null 2>&1; do "
            "kill -0 $pid 2>/dev/null || break; sleep 0.005; done; "
            "kill -STOP $pid; kill -TERM $pid; kill -CONT $pid; wait $pid; echo $? > exit",
            Dir.Path().string());

    EXPECT_EQ(ReadFile(Dir / "exit"), "5\n") << ReadFile(Dir / "err");
    EXPECT_EQ(ReadFile(Dir / "err"), "dozidevo-cli: Extraction has been aborted.\n");
    EXPECT_EQ(ReadFile(Dir / "out"), "target/x\n");
    EXPECT_EQ(ListTree(Dir / "target"), (std::vector<std::string>{"x", "x/early.txt"}));
    EXPECT_EQ(ReadFile(Dir / "target/x/early.txt"), "early\n");
}

// Modes, symbolic links and hard links as three Unix archivers store them.
TEST(WritingIntoATarget, UnixModesAndLinksComeOutAsStored)
{
    struct TArchiver {
        const char* Name;
        const char* Make;  // run in the tree's folder, writes ../x.<ext>
        const char* Archive;
        bool HardLinks;
    };
    const TArchiver Archivers[] = {
        {"GNU tar", "tar cf ../x.tar .", "x.tar", true},
        {"Info-ZIP zip", "zip -qry ../x.zip .", "x.zip", false},
        {"7z with -snl", "7z a -bd -snl ../x.7z . >/dev/null", "x.7z", false},
    };
    for (const TArchiver& Archiver : Archivers) {
        SCOPED_TRACE(Archiver.Name);
        TempDir Dir;
        WriteFile(Dir / "tree/bin/run.sh", "#!/bin/sh\necho run\n");
        WriteFile(Dir / "tree/docs/readme.txt", "read me\n");
        WriteFile(Dir / "tree/private/key", "key\n");
        MustRun("chmod 0755 bin/run.sh && chmod 0640 docs/readme.txt && chmod 0600 private/key && chmod 0700 private"
                " && ln -s docs/readme.txt latest && ln -s ../../etc/passwd bin/escape"
                " && ln bin/run.sh bin/run-again.sh",
                Dir / "tree");
        MustRun(Archiver.Make, Dir / "tree");
        MustRun("mkdir target", Dir.Path().string());

        const TCliRun Run = Unpack(Dir, Dir / Archiver.Archive, Dir / "target");

        const std::string Out = Dir / "target/x";
        EXPECT_EQ(Run.Exit, 4) << Run.Err;
        EXPECT_EQ(Run.Err, "dozidevo-cli: bin/escape: Symbolic link to \"../../etc/passwd\" leads out of the folder: "
                           "not created\n");
        EXPECT_EQ(LStat(Out + "/bin/run.sh").st_mode & 07777, 0755u);
        EXPECT_EQ(LStat(Out + "/docs/readme.txt").st_mode & 07777, 0640u);
        EXPECT_EQ(LStat(Out + "/private/key").st_mode & 07777, 0600u);
        EXPECT_EQ(LStat(Out + "/private").st_mode & 07777, 0700u);
        EXPECT_TRUE(S_ISLNK(LStat(Out + "/latest").st_mode));
        EXPECT_EQ(LinkTarget(Out + "/latest"), "docs/readme.txt");
        EXPECT_EQ(ReadFile(Out + "/latest"), "read me\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(Out + "/bin/escape")));
        EXPECT_EQ(ReadFile(Out + "/bin/run-again.sh"), "#!/bin/sh\necho run\n");
        if (Archiver.HardLinks) {
            EXPECT_EQ(LStat(Out + "/bin/run-again.sh").st_ino, LStat(Out + "/bin/run.sh").st_ino);
        }
        EXPECT_TRUE(StagingFolders(Dir / "target").empty());
    }
}

// proj.* holding only proj/: proj takes the destination's place, so its links
// are measured from it. Inside the private folder "proj/up -> .." stayed
// inside; in the target it would point at the target itself, and
// "../../proj/file.txt" at the folder of that name beside the result.
TEST(WritingIntoATarget, TheLoneFolderPlacedKeepsNoLinkThatLeavesIt)
{
    struct TArchiver {
        const char* Name;
        const char* Make;  // run in the tree's folder
        const char* Archive;
    };
    const TArchiver Archivers[] = {
        {"GNU tar", "tar cf ../proj.tar proj", "proj.tar"},
        {"Info-ZIP zip", "zip -qry ../proj.zip proj", "proj.zip"},
        {"7z with -snl", "7z a -bd -snl ../proj.7z proj >/dev/null", "proj.7z"},
    };
    for (const TArchiver& Archiver : Archivers) {
        SCOPED_TRACE(Archiver.Name);
        TempDir Dir;
        WriteFile(Dir / "tree/proj/file.txt", "packed\n");
        WriteFile(Dir / "target/proj/file.txt", "already there\n");
        MustRun("mkdir -p proj/a/deep && ln -s .. proj/up && ln -s ../.. proj/a/up2"
                " && ln -s ../../proj/file.txt proj/a/sneak && ln -s ../file.txt proj/a/ok"
                " && ln -s ../../file.txt proj/a/deep/ok2 && " + std::string(Archiver.Make),
                Dir / "tree");

        const TCliRun Run = Unpack(Dir, Dir / Archiver.Archive, Dir / "target");

        const std::string Placed = Dir / "target/proj (2)";
        EXPECT_EQ(Run.Exit, 4) << Run.Err;
        EXPECT_EQ(Run.Out, Placed + "\n");
        EXPECT_EQ(SortedLines(Run.Err),
                  (std::vector<std::string>{
                      "dozidevo-cli: proj/a/sneak: Symbolic link to \"../../proj/file.txt\" leads out of the folder: "
                      "not created",
                      "dozidevo-cli: proj/a/up2: Symbolic link to \"../..\" leads out of the folder: not created",
                      "dozidevo-cli: proj/up: Symbolic link to \"..\" leads out of the folder: not created"}));
        // The oracle: every link of the result, read from its own folder,
        // stays inside what was placed.
        EXPECT_EQ(LinksLeaving(Placed), std::vector<std::string>{});
        EXPECT_EQ(LinksBelow(Placed),
                  (std::map<std::string, std::string>{{"a/deep/ok2", "../../file.txt"}, {"a/ok", "../file.txt"}}));
        EXPECT_EQ(ReadFile(Placed + "/a/deep/ok2"), "packed\n");
        EXPECT_EQ(ReadFile(Dir / "target/proj/file.txt"), "already there\n");
        EXPECT_EQ(ListTree(Dir / "target/proj"), std::vector<std::string>{"file.txt"});
        EXPECT_TRUE(StagingFolders(Dir / "target").empty());
    }
}

// Folders the archive closes to their owner (0555, 0000) are looked through
// all the same: their modes are applied before the lone folder's links are
// measured, so the walk opens them up for a moment. Run without the
// permission-override capabilities, as any other user runs.
TEST(WritingIntoATarget, LinksLeavingTheLoneFolderGoFromFoldersClosedToTheirOwner)
{
    TempDir Dir;
    WriteFile(Dir / "tree/proj/ro/f.txt", "f\n");
    MustRun("mkdir proj/shut && ln -s ../.. proj/ro/up && ln -s ../.. proj/shut/out && ln -s ../ro/f.txt proj/shut/in"
            " && chmod 0555 proj/ro && chmod 0 proj/shut && tar cf ../proj.tar proj && mkdir ../target",
            Dir / "tree");
    const std::string Prefix =
        ::geteuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search -- " : std::string();
    TCliRun Run;
    Run.Out = Capture("cd " + Quoted(Dir.Path().string()) + " && umask 022 && " + Prefix + Quoted(CliPath()) +
                          " -q proj.tar target 2>cli-err",
                      &Run.Exit);
    Run.Err = ReadFile(Dir / "cli-err");

    EXPECT_EQ(Run.Exit, 4) << Run.Err;
    EXPECT_EQ(Run.Out, "target/proj\n");
    EXPECT_EQ(SortedLines(Run.Err),
              (std::vector<std::string>{
                  "dozidevo-cli: proj/ro/up: Symbolic link to \"../..\" leads out of the folder: not created",
                  "dozidevo-cli: proj/shut/out: Symbolic link to \"../..\" leads out of the folder: not created"}));
    EXPECT_EQ(LStat(Dir / "target/proj/ro").st_mode & 07777, 0555u);
    EXPECT_EQ(LStat(Dir / "target/proj/shut").st_mode & 07777, 0u);
    EXPECT_EQ(LinksBelow(Dir / "target/proj"), (std::map<std::string, std::string>{{"shut/in", "../ro/f.txt"}}));
    EXPECT_TRUE(StagingFolders(Dir / "target").empty());
}

std::string Repeat(const std::string& Part, size_t Times)
{
    std::string Out;
    for (size_t I = 0; I < Times; ++I)
        Out += Part;
    return Out;
}

// A destination name of 252 to 255 bytes that is taken: "name (2)" would be
// too long for the file system, and the whole result was thrown away. The
// name is cut at a character boundary so that its number fits.
TEST(WritingIntoATarget, ATakenLongNameIsShortenedForItsNumber)
{
    const std::string A252(252, 'a');
    const std::string A251(251, 'a');
    const std::string E = "\xC3\xA9";  // é: two bytes
    const std::string S248(248, 's');
    const std::string T255(255, 't');
    const std::string T251(251, 't');
    struct TCase {
        const char* Label;
        std::string Make;     // run in the tree's folder (f.txt, g.txt)
        std::string Made;     // what it writes beside the tree
        std::string Archive;  // what that is renamed to
        std::string Options;
        std::vector<std::string> Taken;  // made in the target first (folders)
        std::string Placed;              // the name printed
        std::string Holds;               // a file inside it, or "" when it is the file
        std::string Content;
    };
    const TCase Cases[] = {
        {"ASCII, 7z", "7z a -bd ../made.7z f.txt g.txt >/dev/null", "made.7z", A252 + ".7z", "", {A252}, A251 + " (2)",
         "/f.txt", "f\n"},
        {"ASCII, the next number too", "7z a -bd ../made.7z f.txt g.txt >/dev/null", "made.7z", A252 + ".7z", "",
         {A252, A251 + " (2)"}, A251 + " (3)", "/g.txt", "g\n"},
        {"two-byte characters, the cut inside one", "7z a -bd ../made.7z f.txt g.txt >/dev/null", "made.7z",
         Repeat(E, 126) + ".7z", "",
         {Repeat(E, 126)}, Repeat(E, 125) + " (2)", "/f.txt", "f\n"},
        {"255 bytes without an extension, tar", "tar cf ../made f.txt g.txt", "made", T255, "", {T255}, T251 + " (2)",
         "/g.txt", "g\n"},
        // The lone file of a nameless stream bears the destination's name.
        {"the lone file of a gzip stream", "gzip -n -c f.txt > ../made", "made", S248 + ".txt.gz", "", {S248 + ".txt"},
         S248 + ".tx (2)", "", "f\n"},
        {"--one-layer: the tarball's own stream", "tar cf - f.txt | gzip -n > ../made", "made", T255, "--one-layer",
         {T255}, T251 + " (2)", "", ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        TempDir Dir;
        WriteFile(Dir / "tree/f.txt", "f\n");
        WriteFile(Dir / "tree/g.txt", "g\n");
        MustRun(C.Make, Dir / "tree");
        fs::rename(fs::path(Dir / C.Made), fs::path(Dir / C.Archive));
        for (const std::string& Taken : C.Taken)
            fs::create_directories(Dir / ("target/" + Taken));

        TCliRun Run;
        const std::string ErrFile = Dir / "cli-err";
        Run.Out = Capture("timeout 60 " + Quoted(CliPath()) + " -q " + C.Options + " " + Quoted(Dir / C.Archive) +
                              " " + Quoted(Dir / "target") + " 2>" + Quoted(ErrFile),
                          &Run.Exit);
        Run.Err = ReadFile(ErrFile);

        const std::string Placed = Dir / ("target/" + C.Placed);
        EXPECT_EQ(Run.Exit, 0) << Run.Err;
        EXPECT_EQ(Run.Err, "");
        EXPECT_EQ(Run.Out, Placed + "\n");
        if (!C.Content.empty()) {
            EXPECT_EQ(ReadFile(Placed + C.Holds), C.Content);
        } else {
            EXPECT_TRUE(fs::is_regular_file(Placed));
        }
        EXPECT_EQ(ListTree(Dir / "target").size(), C.Taken.size() + (C.Holds.empty() ? 1 : 3));
        EXPECT_TRUE(StagingFolders(Dir / "target").empty());
    }
}

}  // namespace dz
