// SPDX-License-Identifier: LGPL-2.1-or-later
#include "hostile/hostile_case.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <cstring>

#include "archive/compression_item.h"
#include "unpack/unpack_request.h"
#include "platform/text_conversion.h"
#include "support/test_support.h"
#include "support/run_choice.h"
#include "writer/remove_tree.h"

namespace dz::test {

namespace {

// DOZIDEVO_TEST_THREADS=N runs every case with N threads, through
// dozidevo-cli -j N and through the archive layer; 0 when not set (the
// program's default, one thread through the layer).
unsigned ThreadsAsked()
{
    // Text that does not start with a number makes strtoul return 0, so it counts the same as an
    // unset variable.
    const char* Given = std::getenv("DOZIDEVO_TEST_THREADS");
    return Given != nullptr ? static_cast<unsigned>(std::strtoul(Given, nullptr, 10)) : 0;
}

std::string Repeated(const std::string& Text, int Times)
{
    std::string Out;
    for (int I = 0; I < Times; ++I)
        Out += Text;
    return Out;
}

// One block holds the byte values 0 to 255 in order; 400 blocks make the 102,400 bytes of
// SecondBin.
std::string Bytes256Times(int Times)
{
    std::string Block(256, '\0');
    for (int I = 0; I < 256; ++I)
        Block[static_cast<size_t>(I)] = static_cast<char>(I);
    return Repeated(Block, Times);
}

// The search goes on after the inserted value, so a Value that itself contains Key is not expanded
// a second time. Key must not be empty, since an empty key is found at every position.
std::string Replaced(std::string Text, const std::string& Key, const std::string& Value)
{
    for (size_t At = Text.find(Key); At != std::string::npos; At = Text.find(Key, At + Value.size()))
        Text.replace(At, Key.size(), Value);
    return Text;
}

// Calls Visit for every entry below the open folder Folder with its path
// relative to the walk's start; walked through descriptors, so that trees
// deeper than the system's path limit are seen too.
void WalkBeneath(int Folder, const std::string& Prefix,
                 const std::function<bool(const std::string& Rel, const struct stat& St, int Parent,
                                          const std::string& Name)>& Visit)
{
    // Opening "." gives the listing a descriptor of its own: closedir closes that one, while
    // Folder stays open for the fstatat and openat calls below.
    const int Listed = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* Dir = Listed >= 0 ? ::fdopendir(Listed) : nullptr;
    if (Dir == nullptr)
        return;
    // The names are gathered and the listing closed before going deeper, so each level of the
    // recursion keeps one descriptor open rather than two.
    std::vector<std::string> Names;
    while (const dirent* Entry = ::readdir(Dir))
        if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0)
            Names.push_back(Entry->d_name);
    ::closedir(Dir);
    for (const std::string& Name : Names) {
        // The entry is looked at without following it, so a symbolic link is reported as a link
        // even when it points to a folder. An entry that cannot be examined is left out.
        struct stat St {};
        if (::fstatat(Folder, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string Rel = Prefix.empty() ? Name : Prefix + "/" + Name;
        // Visit returning false prunes the subtree; for anything but a folder its answer changes
        // nothing.
        if (!Visit(Rel, St, Folder, Name) || !S_ISDIR(St.st_mode))
            continue;
        // O_NOFOLLOW keeps the walk inside the tree even if the name has become a link since
        // fstatat.
        const int Sub = ::openat(Folder, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (Sub >= 0) {
            WalkBeneath(Sub, Rel, Visit);
            ::close(Sub);
        }
    }
}

// Reads through the parent's descriptor, so the depth of the file does not matter. A file that
// cannot be opened gives the same empty string as an empty file.
std::string ReadBeneath(int Parent, const std::string& Name)
{
    std::string Content;
    const int Fd = ::openat(Parent, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0)
        return Content;
    char Buffer[65536];
    for (ssize_t N; (N = ::read(Fd, Buffer, sizeof Buffer)) > 0;)
        Content.append(Buffer, static_cast<size_t>(N));
    ::close(Fd);
    return Content;
}

// Every entry below Root except the subtrees in Skip: a file by its content
// (or, with Digest, its size and a hash of it), anything else by its kind, so
// that any change shows.
std::map<std::string, std::string> State(const fs::path& Root, const std::set<fs::path>& Skip, bool Digest = false)
{
    std::map<std::string, std::string> Out;
    const int RootFd = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (RootFd < 0)
        return Out;
    WalkBeneath(RootFd, "", [&](const std::string& Rel, const struct stat& St, int Parent, const std::string& Name) {
        // The comparison is on the spelling of the path, so the entries of Skip must be built from
        // the same Root. A skipped folder is itself missing from the map, along with everything
        // below it.
        if (Skip.count(Root / Rel) != 0)
            return false;
        if (S_ISLNK(St.st_mode)) {
            // readlinkat writes no terminating NUL, so the string is built from the returned
            // length; a failure gives an empty target.
            char Target[4096];
            const ssize_t N = ::readlinkat(Parent, Name.c_str(), Target, sizeof Target);
            Out[Rel] = "link to " + std::string(Target, N > 0 ? static_cast<size_t>(N) : 0);
        } else if (S_ISDIR(St.st_mode)) {
            Out[Rel] = "folder";
        } else if (S_ISREG(St.st_mode)) {
            const std::string Content = ReadBeneath(Parent, Name);
            // std::hash promises equal results for equal input only within one run of the program,
            // so digests may be compared with each other but never stored as expected values. The
            // plain form keeps the whole content, which TreeDifferences needs.
            Out[Rel] = Digest ? "file of " + std::to_string(Content.size()) + " bytes, hash " +
                                    std::to_string(std::hash<std::string>()(Content))
                              : "file: " + Content;
        } else {
            // Sockets, pipes and devices are recorded by kind and never opened: opening a pipe for
            // reading could block the test.
            Out[Rel] = "other";
        }
        return true;
    });
    ::close(RootFd);
    return Out;
}

// The differences between the tree below Target and the expected files below
// the destination Target/DestinationName, one a line.
std::string TreeDifferences(const std::string& Target, const std::string& DestinationName,
                            const std::map<std::string, std::string>& Files, bool EmptyFoldersLeft)
{
    std::ostringstream Out;
    // The folders that must exist for the expected files. For destination "a" and path "x/y.txt"
    // the loop adds "a/x" and then "a", where it stops because "a" has no parent. With no expected
    // files the set is empty, so even the destination folder counts as unexpected unless
    // EmptyFoldersLeft is set.
    std::set<std::string> Ancestors;
    for (const auto& [Path, Content] : Files)
        for (fs::path P = fs::path(DestinationName) / Path; P.has_parent_path();) {
            P = P.parent_path();
            Ancestors.insert(P.string());
        }
    std::set<std::string> Seen;
    for (const auto& [Rel, What] : State(Target, {})) {
        std::string Path = Rel;
        if (What == "folder") {
            if (Ancestors.count(Rel) == 0 && !EmptyFoldersLeft)
                Out << "unexpected folder: " << Rel << "\n";
            continue;
        }
        const std::string Prefix = DestinationName + "/";
        // Only a path below the destination is looked up; one beside it gets end() and is reported
        // as unexpected, even if its name matches an expected file.
        const auto Expected =
            Rel.rfind(Prefix, 0) == 0 ? Files.find(Rel.substr(Prefix.size())) : Files.end();
        if (Expected == Files.end()) {
            // Cuts "file: content" down to "file", so the content does not flood the message;
            // "other" has no colon and stays whole.
            Out << "unexpected " << What.substr(0, What.find(':')) << ": " << Rel << "\n";
            continue;
        }
        // Marked before the contents are compared, so a file with wrong content is reported as
        // different and not also as missing.
        Seen.insert(Expected->first);
        const std::string& Want = Expected->second;
        // An expected "symbolic link to ../file.txt" is matched against the recorded "link to
        // ../file.txt". A regular file with that very text as its content is still a difference,
        // because its record starts with "file: ".
        const bool Link = Want.rfind(LinkPrefix, 0) == 0;
        if (What != (Link ? "link to " + Want.substr(std::strlen(LinkPrefix)) : "file: " + Want))
            Out << "different: " << Rel << " (" << What.substr(0, 60) << ")\n";
    }
    for (const auto& [Path, Content] : Files)
        if (Seen.count(Path) == 0)
            Out << "missing: " << DestinationName << "/" << Path << "\n";
    return Out.str();
}

// For text of a single line rfind gives npos, and npos + 1 wraps to 0, so the whole line is
// returned.
std::string LastLine(std::string Text)
{
    while (!Text.empty() && Text.back() == '\n')
        Text.pop_back();
    return Text.substr(Text.rfind('\n') + 1);
}

// Takes off one newline at most, so a surplus blank line at the end still shows in the comparison.
std::string WithoutFinalNewline(std::string Text)
{
    if (!Text.empty() && Text.back() == '\n')
        Text.pop_back();
    return Text;
}

}  // namespace

const char* const LinkPrefix = "symbolic link to ";
// This string and the two below are built at run time during start-up. The order of such
// initialisation between source files is unspecified, so a namespace-scope constant in another
// file must not be computed from them.
const std::string Payload = "written by a hostile archive\n";
const std::string FirstText = Repeated("first file\n", 100);
const std::string SecondBin = Bytes256Times(400);

// GoogleTest finds this overload through the namespace of THostileCase and shows a parameter by
// its name instead of dumping its bytes.
void PrintTo(const THostileCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// An expected line may list alternatives separated by " || ".
bool LineOneOf(const std::string& Actual, const std::string& Expected)
{
    // Each alternative must equal Actual in full. For "a || b" and Actual "b", the first pass
    // compares "a", then Start moves from the separator at 1 to 5, where "b" matches. An empty
    // Expected accepts only an empty line.
    size_t Start = 0;
    while (true) {
        const size_t End = Expected.find(" || ", Start);
        if (Expected.compare(Start, End == std::string::npos ? std::string::npos : End - Start, Actual) == 0)
            return true;
        if (End == std::string::npos)
            return false;
        Start = End + 4;
    }
}

// Line by line, each expected line with its alternatives.
bool OneOf(const std::string& Actual, const std::string& Expected)
{
    // Empty text gives one empty line, and "a\n" gives two, "a" and an empty one; this is why
    // callers strip the final newline first.
    const auto Lines = [](const std::string& Text) {
        std::vector<std::string> Out;
        size_t Start = 0;
        while (true) {
            const size_t End = Text.find('\n', Start);
            Out.push_back(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
            if (End == std::string::npos)
                return Out;
            Start = End + 1;
        }
    };
    const auto A = Lines(Actual);
    const auto E = Lines(Expected);
    // Alternatives stand within a line, so they cannot allow for a different number of lines: an
    // extra or lost message fails here.
    if (A.size() != E.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (!LineOneOf(A[I], E[I]))
            return false;
    return true;
}

// Runs both ways between two snapshots of the temporary folder, so the order of the steps matters:
// sample, target folders, snapshot, runs, second snapshot, removal. It has to stay a void
// function, because ASSERT_EQ and GTEST_SKIP return from it.
void CheckHostileCase(const THostileCase& Case)
{
    TempDir Dir;
    const std::string Made = Dir / "made";
    int Status = 0;
    const std::string Script = std::string(DOZIDEVO_SOURCE_DIR) + "/tests/hostile/make-hostile-samples";
    const std::string Output = Capture(Quoted(Script) + " " + Quoted(Made) + " " + Case.Name + " 2>&1", &Status);
    // Status 77 from the script counts as a skip, so it is tested before the assertion that
    // demands 0.
    if (Status == 77)
        GTEST_SKIP() << Output;
    ASSERT_EQ(Status, 0) << "make-hostile-samples " << Case.Name << ":\n" << Output;
    // Standard error is merged into Output, so the script may print other messages, but the
    // archive's path has to be its last line.
    const std::string ArchivePath = LastLine(Output);

    // Both targets lie at the same depth, so that the archive's "../../outside"
    // aims at the same folder from either.
    const std::string CliTarget = Made + "/target";
    const std::string LayerTarget = Made + "/layer";
    fs::create_directories(CliTarget);
    fs::create_directories(LayerTarget);
    const std::string ErrorFile = Dir / "stderr";
    // The runs are meant to change these three; everything else in the folder, the archive itself
    // included, must stay as it was.
    const std::set<fs::path> Targets = {CliTarget, LayerTarget, ErrorFile};
    const auto Before = State(Dir.Path(), Targets, true);

    std::string MadeRelative = Made;
    MadeRelative.erase(0, MadeRelative.find_first_not_of('/'));
    std::map<std::string, std::string> Files;
    // "{OUT}" does not occur within "{OUTREL}", because of the closing brace, so neither
    // replacement disturbs the other. If a case lists a path twice, the later content counts.
    for (const auto& [Path, Content] : Case.Files)
        Files[Replaced(Replaced(Path, "{OUTREL}", MadeRelative), "{OUT}", Made)] =
            Replaced(Content, "{OUT}", Made);
    const std::string DestinationName = ArchiveFolderName(ArchivePath);
    // Computed for each target, because "{DEST}" names a different folder in each of the two runs.
    const auto ExpectedError = [&](const std::string& Target) {
        return Replaced(Replaced(Case.Error, "{DEST}", ExtractionDestination(Target, ArchivePath)), "{OUT}", Made);
    };

    {
        SCOPED_TRACE("through dozidevo-cli");
        const std::string Program = BinaryFolder() + "/dozidevo-cli";
        // No controlling terminal: a password is never asked for.
        const std::string Jobs = ThreadsAsked() != 0 ? " -j " + std::to_string(ThreadsAsked()) : "";
        // With -w, setsid waits for the program if it had to fork and passes on its exit status,
        // which the checks below rely on.
        const std::string Command = "setsid -w " + Quoted(Program) + " -q" + Jobs +
                                    (Case.LoneEntryPlaced ? "" : " --folder") +
                                    (Case.Password.empty() ? "" : " -p " + Quoted(Case.Password)) +
                                    " " + Quoted(ArchivePath) + " " + Quoted(CliTarget);
        int Exit = -1;
        const std::string Printed = Capture(Command + " 2>" + Quoted(ErrorFile) + " </dev/null", &Exit);
        std::string Errors = ReadFile(ErrorFile);
        // Every line the program prints on standard error starts with its name.
        std::string Stripped;
        for (size_t Start = 0; Start < Errors.size();) {
            const size_t End = Errors.find('\n', Start);
            const std::string Line = Errors.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
            EXPECT_EQ(Line.rfind("dozidevo-cli: ", 0), 0u) << Errors;
            // Only the first ": " ends the program's name: "dozidevo-cli: second.bin: CRC error"
            // becomes "second.bin: CRC error".
            Stripped += Line.substr(Line.find(": ") + 2) + "\n";
            Start = End == std::string::npos ? Errors.size() : End + 1;
        }
        Errors = Stripped;
        EXPECT_TRUE(Exit >= 0 && Exit <= 5) << "not one of the documented exit codes (128 + n is signal n): " << Exit;
        EXPECT_EQ(Exit, Case.ExitCode) << Command << "\n" << Errors;
        EXPECT_TRUE(OneOf(WithoutFinalNewline(Errors), ExpectedError(CliTarget)))
            << WithoutFinalNewline(Errors) << " is not " << ExpectedError(CliTarget);
        // The folder is placed (and named) when anything was written whole.
        const bool Placed = Case.Placed.value_or(Exit == 0 || !Case.Files.empty());
        // Standard output must be exactly the destination's path and a newline, or nothing at all
        // when no folder was placed.
        EXPECT_EQ(Printed, Placed ? ExtractionDestination(CliTarget, ArchivePath) + "\n" : "");
        EXPECT_EQ(TreeDifferences(CliTarget, DestinationName, Files, Case.EmptyFoldersLeft), "");
    }

    if (Case.ThroughLayer) {
        SCOPED_TRACE("through the archive layer");
        const std::wstring Password = WideFromUtf8(Case.Password);
        auto Archive = OpenArchiveByTrial(ArchivePath, Password);
        // Exit code 3 stands for an archive that could not be opened, so the trial must fail in
        // just those cases.
        EXPECT_EQ(Archive == nullptr, Case.ExitCode == 3);
        if (Archive != nullptr) {
            std::atomic<bool> Cancel{false};
            const TRunOutcome Result =
                RunExtraction(*Archive, ArchivePath, LayerTarget, Password, Cancel, {}, {}, false,
                              std::max(ThreadsAsked(), 1U),
                              dz::test::ChoiceOf(Case.LoneEntryPlaced ? TPlacement::LoneEntry
                                                                                 : TPlacement::ArchiveFolder));
            std::string Told;
            for (const std::string& Line : FailureLines(Result))
                Told += (Told.empty() ? "" : "\n") + Line;
            // With any other expected exit code than 4, the layer must report no failure at all.
            EXPECT_TRUE(OneOf(Told, Case.ExitCode == 4 ? ExpectedError(LayerTarget) : ""))
                << Told << " is not " << ExpectedError(LayerTarget);
            EXPECT_EQ(TreeDifferences(LayerTarget, DestinationName, Files, Case.EmptyFoldersLeft), "");
            // A failed item leaves nothing, unless a later item of the same
            // name wrote it.
            std::set<std::string> Written;
            // For "a/b.txt" this records "a/b.txt" and "a"; the path is then empty and the loop
            // ends.
            for (int32_t I = 0; I < Archive->ItemCount(); ++I)
                if (Archive->ItemAt(I)->OperationOutcome == TOperationOutcome::Succeeded)
                    for (std::string Path = Archive->ItemAt(I)->PathInDestination; !Path.empty();
                         Path = Path.substr(0, Path.rfind('/') == std::string::npos ? 0 : Path.rfind('/')))
                        Written.insert(Path);  // and the folders it lies in
            for (int32_t I = 0; I < Archive->ItemCount() && !Result.Folder.empty(); ++I) {
                TDzCompressionItem& Item = *Archive->ItemAt(I);
                if (Item.OperationOutcome != TOperationOutcome::Succeeded && !Item.PathInDestination.empty() &&
                    Written.count(Item.PathInDestination) == 0 && !Item.IsDirectory()) {
                    struct stat St {};
                    // lstat, unlike stat, also finds a leftover symbolic link whose target does
                    // not exist.
                    EXPECT_NE(::lstat((Result.Folder + "/" + Item.PathInDestination).c_str(), &St), 0)
                        << "failed item " << Utf8FromWide(Item.PathInArchive()) << " left " << Item.PathInDestination;
                }
            }
        }
    }

    // Must use the same skipped paths and the same digest form as the first snapshot, or the maps
    // would differ without any change on disk. It also has to come before the removal below.
    EXPECT_EQ(State(Dir.Path(), Targets, true), Before) << "something changed outside the targets";
    // Trees deeper than the path limit are removed here, through descriptors.
    if (!::testing::Test::HasFailure()) {
        const int Tree = ::open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        RemoveContentBeneath(Tree);
        ::close(Tree);
    }
}

}  // namespace dz::test
