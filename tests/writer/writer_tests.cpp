// SPDX-License-Identifier: LGPL-2.1-or-later
// The writer's own rules, apart from any archive: names that fit the file
// system, what the tree writer does with what stands in its way, and what a
// private folder puts in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dz_error.h"
#include "support/test_support.h"
#include "writer/descriptor.h"
#include "writer/free_name.h"
#include "writer/staging_folder.h"
#include "writer/tree_writer.h"

namespace dz {
namespace {

using namespace dz::test;

std::string Repeat(const std::string& Part, size_t Times)
{
    std::string Out;
    for (size_t I = 0; I < Times; ++I)
        Out += Part;
    return Out;
}

// Whether Text is whole UTF-8: no character cut in two.
bool WholeUtf8(const std::string& Text)
{
    for (size_t I = 0; I < Text.size();) {
        const auto Lead = static_cast<unsigned char>(Text[I]);
        const size_t Length = Lead < 0x80           ? 1
                              : (Lead >> 5) == 0x6  ? 2
                              : (Lead >> 4) == 0xE  ? 3
                              : (Lead >> 3) == 0x1E ? 4
                                                    : 0;
        if (Length == 0 || I + Length > Text.size())
            return false;
        for (size_t K = 1; K < Length; ++K)
            if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80)
                return false;
        I += Length;
    }
    return true;
}

TEST(NameWithin, CutsTheStemAtACharacterBoundarySoThatTheSuffixFits)
{
    const std::string E = "\xC3\xA9";              // é, two bytes
    const std::string Ka = "\xE3\x81\x8B";         // か, three bytes
    const std::string Smile = "\xF0\x9F\x99\x82";  // 🙂, four bytes
    struct TCase {
        const char* Label;
        std::string Name;
        std::string Suffix;
        size_t Limit;
        std::string Expected;
    };
    const TCase Cases[] = {
        {"fits as it is", "proj", " (2)", 255, "proj (2)"},
        {"fits exactly", std::string(251, 'a'), " (2)", 255, std::string(251, 'a') + " (2)"},
        {"ASCII, one byte over", std::string(252, 'a'), " (2)", 255, std::string(251, 'a') + " (2)"},
        {"ASCII, 255 bytes", std::string(255, 'a'), " (2)", 255, std::string(251, 'a') + " (2)"},
        {"ASCII, 255 bytes, two digits", std::string(255, 'a'), " (10)", 255, std::string(250, 'a') + " (10)"},
        {"no suffix, too long for the limit", std::string(200, 'a'), "", 143, std::string(143, 'a')},
        {"two-byte characters, cut inside one", Repeat(E, 127), " (2)", 255, Repeat(E, 125) + " (2)"},
        {"two-byte characters, cut between two", "a" + Repeat(E, 127), " (2)", 255, "a" + Repeat(E, 125) + " (2)"},
        {"three-byte characters, cut after the second byte of one", Repeat(Ka, 85), " (2)", 255,
         Repeat(Ka, 83) + " (2)"},
        {"three-byte characters, cut after the first byte of one", "a" + Repeat(Ka, 85), " (2)", 255,
         "a" + Repeat(Ka, 83) + " (2)"},
        {"four-byte characters", Repeat(Smile, 63) + "abc", " (3)", 255, Repeat(Smile, 62) + " (3)"},
        {"bytes that are not UTF-8 are cut where they fall", std::string(254, '\xFF'), " (2)", 255,
         std::string(251, '\xFF') + " (2)"},
        {"a suffix that leaves no room is not cut for", "abc", " (2)", 4, "abc (2)"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        const std::string Got = NameWithin(C.Name, C.Suffix, C.Limit);
        EXPECT_EQ(Got, C.Expected);
        if (C.Suffix.size() < C.Limit) {
            EXPECT_LE(Got.size(), C.Limit);
        }
        if (WholeUtf8(C.Name)) {
            EXPECT_TRUE(WholeUtf8(Got));
        }
    }
}

TEST(NameWithin, KeepsTheExtensionOfANameItMakes)
{
    const std::string E = "\xC3\xA9";
    const std::pair<std::string, std::string> Cases[] = {
        {"notes.txt", "notes.txt"},
        {std::string(251, 's') + ".tar", std::string(251, 's') + ".tar"},
        {std::string(252, 's') + ".tar", std::string(251, 's') + ".tar"},
        {Repeat(E, 126) + ".tar", Repeat(E, 125) + ".tar"},
        {".hidden" + std::string(300, 'h'), (".hidden" + std::string(300, 'h')).substr(0, 255)},
        {"a." + std::string(300, 'x'), ("a." + std::string(300, 'x')).substr(0, 255)},
        {std::string(300, 'n'), std::string(255, 'n')},
    };
    for (const auto& [Name, Expected] : Cases) {
        SCOPED_TRACE(Name.substr(0, 20) + "... (" + std::to_string(Name.size()) + " bytes)");
        EXPECT_EQ(NameWithinKeepingExtension(Name, 255), Expected);
    }
}

TEST(NameWithin, TheLimitIsTheFileSystemsOwn)
{
    TempDir Dir;
    const TDescriptor Folder(::open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(Folder.Valid());
    EXPECT_EQ(NameLimit(Folder.Get()), static_cast<size_t>(::pathconf(Dir.Path().c_str(), _PC_NAME_MAX)));
    EXPECT_EQ(NameLimitAt(Dir.Path().string()), NameLimit(Folder.Get()));
    // A folder that does not exist yet says nothing: the system's own limit.
    EXPECT_EQ(NameLimitAt(Dir / "not/yet"), static_cast<size_t>(NAME_MAX));
}

// Taken names of every length up to the limit: each run finds the first free
// "name (N)" that the file system takes, never "File name too long".
TEST(RenameToFreeName, EveryNameTriedFitsTheFileSystem)
{
    const std::string E = "\xC3\xA9";
    struct TCase {
        const char* Label;
        std::string Name;
        std::vector<std::string> Expected;  // the names of three runs in turn
    };
    const std::string A251(251, 'a');
    const std::string A255(255, 'a');
    const TCase Cases[] = {
        {"short", "proj", {"proj", "proj (2)", "proj (3)"}},
        {"253 bytes", std::string(253, 'a'), {std::string(253, 'a'), A251 + " (2)", A251 + " (3)"}},
        {"254 bytes", std::string(254, 'a'), {std::string(254, 'a'), A251 + " (2)", A251 + " (3)"}},
        {"255 bytes", A255, {A255, A251 + " (2)", A251 + " (3)"}},
        {"255 bytes, multibyte at the cut", "a" + Repeat(E, 127),
         {"a" + Repeat(E, 127), "a" + Repeat(E, 125) + " (2)", "a" + Repeat(E, 125) + " (3)"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        TempDir Dir;
        fs::create_directories(Dir / "from");
        fs::create_directories(Dir / "to");
        const TDescriptor From(::open((Dir / "from").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const TDescriptor To(::open((Dir / "to").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const std::string& Expected : C.Expected) {
            WriteFile(Dir / "from/entry", Expected);
            EXPECT_EQ(RenameToFreeName(From.Get(), "entry", To.Get(), C.Name), Expected);
            EXPECT_EQ(ReadFile(Dir / "to/" + Expected), Expected);
        }
        EXPECT_EQ(ListTree(Dir / "to").size(), C.Expected.size());
    }
}

// The lone folder that takes the destination's place keeps only the links
// that stay inside it; the private folder's other content is not touched.
TEST(StagingFolder, LinksLeavingTheLoneFolderAreTakenOutBeforeItMovesUp)
{
    TempDir Dir;
    fs::create_directories(Dir / "target");
    TStagingFolder Staging(Dir / "target");
    const std::string In = Staging.Path();
    MustRun("mkdir -p proj/a/b proj/locked proj/shut && echo data > proj/file.txt"
            " && ln -s .. proj/up && ln -s ../.. proj/a/up2 && ln -s ../../proj/file.txt proj/a/sneak"
            " && ln -s ../file.txt proj/a/ok && ln -s b/../../file.txt proj/a/after-name && ln -s /etc proj/a/b/abs"
            " && ln -s . proj/here && ln -s ../.. proj/locked/out && ln -s ../file.txt proj/shut/in"
            " && chmod 0555 proj/locked && chmod 0 proj/shut",
            In);

    const std::vector<TRemovedLink> Removed = Staging.RemoveLinksLeavingSoleEntry("proj");

    std::vector<std::pair<std::string, std::string>> Got;
    for (const TRemovedLink& Link : Removed)
        Got.emplace_back(Link.Path, Link.Target);
    EXPECT_EQ(Got, (std::vector<std::pair<std::string, std::string>>{
                       {"proj/a/after-name", "b/../../file.txt"},
                       {"proj/a/b/abs", "/etc"},
                       {"proj/a/sneak", "../../proj/file.txt"},
                       {"proj/a/up2", "../.."},
                       {"proj/locked/out", "../.."},
                       {"proj/up", ".."},
                   }));
    // The folders it had to open up have their own modes back.
    struct stat St {};
    ASSERT_EQ(::lstat((In + "/proj/locked").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0555u);
    ASSERT_EQ(::lstat((In + "/proj/shut").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0u);
    MustRun("chmod 0755 proj/shut proj/locked", In);
    EXPECT_EQ(ListEntries(In), (std::vector<std::string>{"proj", "proj/a", "proj/a/b", "proj/a/ok", "proj/file.txt",
                                                      "proj/here", "proj/locked", "proj/shut", "proj/shut/in"}));
    // Every link left reads, from its own folder, as a path inside the entry.
    EXPECT_EQ(LinksBelow(In + "/proj").size(), 3u);
    EXPECT_EQ(LinksLeaving(In + "/proj"), std::vector<std::string>{});
}

TEST(StagingFolder, OnlyALoneFolderOfTheDestinationsNameIsLookedThrough)
{
    const struct {
        const char* Label;
        const char* Make;
    } Cases[] = {
        {"a second entry beside it", "mkdir proj && ln -s .. proj/up && touch other.txt"},
        {"another name", "mkdir other && ln -s .. other/up"},
        {"a lone link", "ln -s .. proj"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Label);
        TempDir Dir;
        TStagingFolder Staging(Dir.Path().string());
        MustRun(C.Make, Staging.Path());
        const std::vector<std::string> Before = ListEntries(Staging.Path());
        EXPECT_TRUE(Staging.RemoveLinksLeavingSoleEntry("proj").empty());
        EXPECT_EQ(ListEntries(Staging.Path()), Before);
    }
}

// What stands at Path: "file <mode> <content>", "folder <mode>",
// "link -> <target>", "fifo", or "none".
std::string EntryAt(const std::string& Path)
{
    struct stat St {};
    if (::lstat(Path.c_str(), &St) != 0)
        return "none";
    char Mode[8];
    std::snprintf(Mode, sizeof Mode, "%04o", static_cast<unsigned>(St.st_mode & 07777));
    if (S_ISREG(St.st_mode))
        return std::string("file ") + Mode + " " + ReadFile(Path);
    if (S_ISDIR(St.st_mode))
        return std::string("folder ") + Mode;
    if (S_ISLNK(St.st_mode))
        return "link -> " + fs::read_symlink(Path).string();
    if (S_ISFIFO(St.st_mode))
        return "fifo";
    return "other";
}

// Every entry below Root (none when Root is gone) with what it is.
std::map<std::string, std::string> EntriesWithKinds(const std::string& Root)
{
    std::map<std::string, std::string> Out;
    if (::access(Root.c_str(), F_OK) != 0)
        return Out;
    for (const std::string& Entry : ListEntries(Root))
        Out[Entry] = EntryAt(Root + "/" + Entry);
    return Out;
}

// The process umask for the scope of a test.
class TUmask {
public:
    explicit TUmask(mode_t Mask) : FOld(::umask(Mask)) {}
    ~TUmask() { ::umask(FOld); }

private:
    mode_t FOld;
};

// A file written through the writer: content, then mode 04751 asked.
void WriteThrough(TTreeWriter& Writer, const std::string& Path, const std::string& Content)
{
    const std::unique_ptr<TWrittenFile> File = Writer.CreateFile(Path);
    EXPECT_EQ(File->Write(Content.data(), static_cast<int32_t>(Content.size())), static_cast<int32_t>(Content.size()));
    EXPECT_TRUE(Writer.FinishFile(*File, 04751, {}));
}

// Whatever stands in the way of the writer (a link leading outside, a
// dangling link, a FIFO, a file where a folder is wanted, a folder swapped
// for a link while it runs), nothing is written outside its root, no folder
// is replaced, and what fails says which path and why.
TEST(TreeWriter, WhatStandsInTheWayIsReplacedOrRefusedNeverWrittenThrough)
{
    const TUmask Mask(022);
    const struct {
        const char* Label;
        const char* Prepare;  // run in a folder holding root/ and outside/
        std::function<void(TTreeWriter&, const std::string& Root)> Act;
        std::string Error;
        std::map<std::string, std::string> Root;  // what the root holds afterwards
    } Cases[] = {
        {"a link leading outside where a folder is wanted", "ln -s ../outside root/a",
         [](TTreeWriter& W, const std::string&) { WriteThrough(W, "a/new.txt", "new"); },
         "Cannot create folder \"a\". Not a directory", {{"a", "link -> ../outside"}}},
        {"a link leading outside where a file is wanted", "ln -s ../outside/victim root/f",
         [](TTreeWriter& W, const std::string&) { WriteThrough(W, "f", "new"); }, "no error",
         {{"f", "file 0751 new"}}},
        {"a dangling link where a file is wanted", "ln -s ../outside/missing root/f",
         [](TTreeWriter& W, const std::string&) { WriteThrough(W, "f", "new"); }, "no error",
         {{"f", "file 0751 new"}}},
        {"a dangling link where a folder is wanted", "ln -s ../outside/missing root/d",
         [](TTreeWriter& W, const std::string&) { W.MakeFolder("d/e", 0700, {}); },
         "Cannot create folder \"d\". Not a directory", {{"d", "link -> ../outside/missing"}}},
        {"a FIFO where a file is wanted", "mkfifo root/p",
         [](TTreeWriter& W, const std::string&) { WriteThrough(W, "p", "new"); }, "no error",
         {{"p", "file 0751 new"}}},
        {"a file where a folder is wanted", "mkdir root/d && printf old > root/d/f",
         [](TTreeWriter& W, const std::string&) { WriteThrough(W, "d/f/x", "new"); },
         "Cannot create folder \"d/f\". Not a directory", {{"d", "folder 0755"}, {"d/f", "file 0644 old"}}},
        {"a folder where a file is wanted", "mkdir root/d && printf kept > root/d/in",
         [](TTreeWriter& W, const std::string&) { WriteThrough(W, "d", "new"); },
         "Cannot create file \"d\". Is a directory", {{"d", "folder 0755"}, {"d/in", "file 0644 kept"}}},
        {"a folder swapped for a link leading outside", "",
         [](TTreeWriter& W, const std::string& Root) {
             W.MakeFolder("sub", 0700, {});
             WriteThrough(W, "sub/a", "a");
             fs::rename(Root + "/sub", Root + "/moved");
             fs::create_directory_symlink("../outside", Root + "/sub");
             // The folder opened before is written on; the link is never
             // followed, nor given the folder's mode.
             WriteThrough(W, "sub/b", "b");
             W.Finish();
         },
         "no error",
         {{"moved", "folder 0755"},
          {"moved/a", "file 0751 a"},
          {"moved/b", "file 0751 b"},
          {"sub", "link -> ../outside"}}},
        {"a hard link to a link leading outside", "ln -s ../outside/victim root/l",
         [](TTreeWriter& W, const std::string&) { W.MakeHardLink("h", "l"); }, "Hard link target not found",
         {{"l", "link -> ../outside/victim"}}},
        {"a symbolic link leading outside", "",
         [](TTreeWriter& W, const std::string&) { W.MakeSymbolicLink("a/l", "../../outside/victim", {}); },
         "Symbolic link to \"../../outside/victim\" leads out of the folder: not created", {}},
        {"the root removed", "",
         [](TTreeWriter& W, const std::string& Root) {
             fs::remove(Root);
             WriteThrough(W, "x", "new");
         },
         "The folder \"the root\" was removed during the extraction", {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Label);
        TempDir Dir;
        const std::string Root = Dir / "root";
        fs::create_directories(Root);
        WriteFile(Dir / "outside/victim", "precious");
        ::chmod((Dir / "outside/victim").c_str(), 0600);
        ::chmod((Dir / "outside").c_str(), 0755);
        if (*C.Prepare != '\0')
            MustRun(C.Prepare, Dir.Path().string());
        {
            TTreeWriter Writer(TDescriptor(::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), "the root");
            EXPECT_EQ(ErrorTextOf([&] { C.Act(Writer, Root); }), C.Error);
        }
        EXPECT_EQ(EntriesWithKinds(Root), C.Root);
        EXPECT_EQ(EntryAt(Dir / "outside"), "folder 0755");
        EXPECT_EQ(EntriesWithKinds(Dir / "outside"), (std::map<std::string, std::string>{
                                                         {"victim", "file 0600 precious"}}));
    }
}

// The private folder is the run's alone while it runs; what it puts in
// place never replaces or goes through what already stands at the name, and
// a folder taken away from under it is named, not recreated.
TEST(StagingFolder, WhatStandsAtTheNameStaysAndTheResultTakesTheNextFreeOne)
{
    const TUmask Mask(022);
    const struct {
        const char* Label;
        const char* Prepare;  // run in target/, the private folder holding proj/f
        bool SoleEntry;       // CommitSoleEntry("proj") rather than Commit("proj")
        std::string Error;
        std::string Placed;  // the name used in the target
        std::string Obstacle;
    } Cases[] = {
        {"nothing in the way", "", false, "no error", "proj", "none"},
        {"a link leading outside", "ln -s ../outside proj", false, "no error", "proj (2)", "link -> ../outside"},
        {"a dangling link", "ln -s ../outside/missing proj", false, "no error", "proj (2)",
         "link -> ../outside/missing"},
        {"a FIFO", "mkfifo proj", false, "no error", "proj (2)", "fifo"},
        {"a file", "printf old > proj", false, "no error", "proj (2)", "file 0644 old"},
        {"a folder", "mkdir proj", false, "no error", "proj (2)", "folder 0755"},
        {"a link leading outside, for the sole entry", "ln -s ../outside proj", true, "no error", "proj (2)",
         "link -> ../outside"},
        {"the private folder removed", "rm -rf .dozidevo-*", false,
         "The folder \"<private>\" was removed during the extraction", "", "none"},
        {"the private folder moved away", "mv .dozidevo-* ../elsewhere", false,
         "The folder \"<private>\" was moved away during the extraction", "", "none"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Label);
        TempDir Dir;
        const std::string Target = Dir / "target";
        fs::create_directories(Target);
        fs::create_directories(Dir / "outside");
        TStagingFolder Staging(Target);
        // Made by the run alone: only its owner may enter it meanwhile.
        EXPECT_EQ(EntryAt(Staging.Path()), "folder 0700");
        MustRun("mkdir proj && printf data > proj/f", Staging.Path());
        if (*C.Prepare != '\0')
            MustRun(C.Prepare, Target);
        std::string Placed;
        std::string Error = ErrorTextOf([&] {
            Placed = C.SoleEntry ? Staging.CommitSoleEntry("proj") : Staging.Commit("proj");
        });
        const auto Private = Error.find(Staging.Path());
        if (Private != std::string::npos)
            Error.replace(Private, Staging.Path().size(), "<private>");
        EXPECT_EQ(Error, C.Error);
        EXPECT_EQ(EntriesWithKinds(Dir / "outside"), (std::map<std::string, std::string>{}));
        if (C.Placed.empty()) {
            EXPECT_EQ(Placed, "");
            continue;
        }
        EXPECT_EQ(Placed, Target + "/" + C.Placed);
        EXPECT_EQ(EntryAt(Target + "/proj"), C.Obstacle == "none" ? "folder 0755" : C.Obstacle);
        const std::string Tree = C.SoleEntry ? Placed : Placed + "/proj";
        EXPECT_EQ(EntryAt(Tree), "folder 0755");
        EXPECT_EQ(EntryAt(Tree + "/f"), "file 0644 data");
        // Nothing of the private folder is left beside the result.
        for (const std::string& Entry : ListEntries(Target))
            EXPECT_EQ(Entry.rfind(StagingNamePrefix, 0), std::string::npos) << Entry;
    }
}

// A run given up removes its private folder and all it holds, without
// following a link out of it; a target it cannot write into is named.
TEST(StagingFolder, DiscardRemovesOnlyWhatItMade)
{
    TempDir Dir;
    const std::string Target = Dir / "target";
    fs::create_directories(Target);
    WriteFile(Dir / "outside/victim", "precious");
    {
        TStagingFolder Staging(Target);
        MustRun("mkdir -p a/b && printf x > a/b/f && ln -s ../outside out && ln -s ../../outside/victim a/v && "
                "mkfifo a/p && chmod 0 a/b",
                Staging.Path());
        Staging.Discard();
    }
    EXPECT_EQ(ListEntries(Target), std::vector<std::string>{});
    EXPECT_EQ(EntriesWithKinds(Dir / "outside"),
              (std::map<std::string, std::string>{{"victim", "file 0644 precious"}}));

    WriteFile(Dir / "file", "x");
    EXPECT_EQ(ErrorTextOf([&] { TStagingFolder Staging(Dir / "file"); }),
              "Cannot open folder \"" + Dir / "file" + "\". Not a directory");
    EXPECT_EQ(ErrorTextOf([&] { TStagingFolder Staging(Dir / "missing"); }),
              "Cannot open folder \"" + Dir / "missing" + "\". No such file or directory");
}

}  // namespace
}  // namespace dz
