// SPDX-License-Identifier: LGPL-2.1-or-later
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace dz::test {

// Gives tests a scratch folder, shell commands, and file trees to build and compare. Run, and
// through it MustRun and ToolExists, ends in Capture, as RunCli does; Capture alone starts
// processes and decodes how they ended. Snapshot feeds ListTree, and LinksBelow feeds
// LinksLeaving. A TempDir makes its folder on construction, where mkdtemp replaces the X's of the
// pattern in place, and decides on destruction, from the test's result so far, whether the folder
// stays.
TempDir::TempDir()
{
    std::string Pattern = (fs::temp_directory_path() / "dozidevo-test-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    FPath = Pattern;
}

TempDir::~TempDir()
{
    // Null outside a running test; the folder is then removed as after a pass.
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (Info != nullptr && Info->result() != nullptr && Info->result()->Failed()) {
        std::fprintf(stderr, "kept test folder: %s\n", FPath.c_str());
        return;
    }
    std::error_code Ignored;
    // Make read-only folders of a test removable again.
    Run("chmod -R u+rwx '" + FPath.string() + "' 2>/dev/null");
    // The overload with an error code reports a failed removal through it instead of throwing out
    // of a destructor.
    fs::remove_all(FPath, Ignored);
}

int Run(const std::string& CommandLine, const std::string& Folder)
{
    std::string Line = CommandLine;
    // The braces keep the command line together: in "a || b", b would otherwise run even after a
    // failed cd, and the 2>&1 added below would reach only the last command.
    if (!Folder.empty())
        Line = "cd '" + Folder + "' && { " + CommandLine + "; }";
    int Status = 0;
    const std::string Output = Capture(Line + " 2>&1", &Status);
    if (Status != 0 && ::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        std::fprintf(stderr, "command failed (%d): %s\n%s\n", Status, Line.c_str(), Output.c_str());
    return Status;
}

void MustRun(const std::string& CommandLine, const std::string& Folder)
{
    // A fatal assertion returns from this function only: the test is marked as failed, but its
    // body goes on after the call.
    ASSERT_EQ(Run(CommandLine, Folder), 0) << CommandLine;
}

std::string Capture(const std::string& CommandLine, int* ExitStatus)
{
    std::string Output;
    FILE* Pipe = ::popen(CommandLine.c_str(), "r");
    if (Pipe == nullptr) {
        // Tells a pipe that could not be opened from a command's own status, which is never
        // negative.
        if (ExitStatus != nullptr)
            *ExitStatus = -1;
        return Output;
    }
    std::array<char, 65536> Buffer{};
    size_t N = 0;
    // Read to the end before pclose: a command with much output would otherwise find its pipe
    // closed while still writing.
    while ((N = std::fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0)
        Output.append(Buffer.data(), N);
    const int Status = ::pclose(Pipe);
    // An exit with 3 gives 3; an end by signal 9 gives 128 + 9 = 137, as shells report it.
    if (ExitStatus != nullptr)
        *ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Output;
}

bool ToolExists(const std::string& Tool)
{
    // Asked of the shell, so its builtins count as well as programs found on PATH.
    return Run("command -v '" + Tool + "' >/dev/null") == 0;
}

std::string Quoted(const std::string& Text)
{
    std::string Out = "'";
    // A single quote cannot stand inside single quotes, so each one closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', still one
    // word.
    for (const char C : Text)
        Out += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Out + "'";
}

std::string CliPath()
{
    return BinaryFolder() + "/dozidevo-cli";
}

CliResult RunCli(const TempDir& Dir, const std::string& Arguments, const std::string& Stdin, const std::string& Folder,
                 const std::string& Wrapper)
{
    WriteFile(Dir / "cli-stdin", Stdin);
    // With -w setsid waits for the program and passes on its exit status. Wrapper is put in
    // unquoted and directly before the program's path, so it must end in a space.
    std::string Line = "setsid -w " + Wrapper + Quoted(CliPath()) + " " + Arguments + " <" + Quoted(Dir / "cli-stdin") +
                       " 2>" + Quoted(Dir / "cli-stderr");
    if (!Folder.empty())
        Line = "cd " + Quoted(Folder) + " && " + Line;
    CliResult Result;
    Result.Out = Capture(Line, &Result.Exit);
    Result.Err = ReadFile(Dir / "cli-stderr");
    return Result;
}

void WriteFile(const std::string& Path, const std::string& Content)
{
    fs::create_directories(fs::path(Path).parent_path());
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
    // A failed open sets the stream's flag without throwing, so it ends up here too.
    if (!Out)
        throw std::runtime_error("cannot write " + Path);
}

std::string ReadFile(const std::string& Path)
{
    // A file that cannot be opened reads as empty text, the same as an empty file.
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

std::string BinaryBytes(size_t Size, uint32_t Seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes everywhere, and
    // a shorter result is the beginning of a longer one.
    std::mt19937 Gen(Seed);
    std::string Out(Size, '\0');
    for (auto& C : Out)
        C = static_cast<char>(Gen() & 0xFF);
    return Out;
}

void SetMTime(const std::string& Path, int64_t Seconds)
{
    timespec Times[2];
    Times[0].tv_sec = static_cast<time_t>(Seconds);
    Times[0].tv_nsec = 0;
    Times[1] = Times[0];
    ::utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW);
}

int64_t MTime(const std::string& Path)
{
    struct stat St {};
    // stat follows symbolic links, so a dangling link gives -1 like a missing path, while SetMTime
    // changes the link itself.
    if (::stat(Path.c_str(), &St) != 0)
        return -1;
    return St.st_mtim.tv_sec;
}

void MakeSampleTree(const std::string& Root)
{
    WriteFile(Root + "/top.txt", "top level text\n");
    WriteFile(Root + "/docs/readme.txt", "read me\n");
    WriteFile(Root + "/docs/deep/nested/leaf.txt", "a leaf deep down\n");
    WriteFile(Root + "/docs/empty.txt", "");
    WriteFile(Root + "/bin/blob.bin", BinaryBytes(70000, 7));
    WriteFile(Root + "/Grüße – Ω.txt", "non-ASCII name\n");
    fs::create_directories(Root + "/empty-folder");
    const std::vector<std::string> Files = {"top.txt", "docs/readme.txt", "docs/deep/nested/leaf.txt",
                                            "docs/empty.txt", "bin/blob.bin", "Grüße – Ω.txt"};
    int64_t When = 1600000000;  // 2020-09-13, an even second for formats with 2 s times
    // Done after all files are written, since writing renews the time. The step of a day and two
    // seconds keeps the times distinct and even: the second file gets 1600086402.
    for (const auto& F : Files) {
        SetMTime(Root + "/" + F, When);
        When += 3600 * 24 + 2;
    }
}

std::map<std::string, std::string> Snapshot(const std::string& Root)
{
    std::map<std::string, std::string> Out;
    if (!fs::exists(Root))
        return Out;
    for (const auto& Entry : fs::recursive_directory_iterator(Root)) {
        const std::string Rel = fs::relative(Entry.path(), Root).string();
        Out[Rel] = Entry.is_directory() ? "<dir>" : ReadFile(Entry.path().string());
    }
    return Out;
}

std::vector<std::string> ListTree(const std::string& Root)
{
    std::vector<std::string> Out;
    for (const auto& [Rel, Content] : Snapshot(Root))
        Out.push_back(Rel);
    return Out;
}

std::vector<std::string> ListEntries(const std::string& Root)
{
    std::vector<std::string> Out;
    if (!fs::exists(fs::symlink_status(Root)))
        return Out;
    // Works on the text of the paths alone, so a link keeps its own name; the iterator does not
    // descend into linked folders.
    for (const auto& Entry : fs::recursive_directory_iterator(Root))
        Out.push_back(Entry.path().lexically_relative(Root).string());
    std::sort(Out.begin(), Out.end());
    return Out;
}

std::map<std::string, std::string> LinksBelow(const std::string& Root)
{
    std::map<std::string, std::string> Links;
    if (!fs::exists(fs::symlink_status(Root)))
        return Links;
    for (const auto& Entry : fs::recursive_directory_iterator(Root))
        if (Entry.is_symlink())
            Links[Entry.path().lexically_relative(Root).string()] = fs::read_symlink(Entry.path()).string();
    return Links;
}

std::vector<std::string> LinksLeaving(const std::string& Root)
{
    std::vector<std::string> Leaving;
    for (const auto& [Link, Target] : LinksBelow(Root)) {
        // Parts is the folder reached so far, below Root. For links/out with target ../../outside
        // it starts as [links]; the first ".." empties it and the second finds nothing to remove,
        // so the link leaves. From links/in, ../d1/f1 ends at [d1, f1] and stays.
        std::vector<std::string> Parts;
        for (const auto& Part : fs::path(Link).parent_path())
            Parts.push_back(Part.string());
        bool Outside = Target.empty() || Target.front() == '/';
        for (const auto& Part : fs::path(Target)) {
            // Once above Root the answer is final, even if later parts would lead back in.
            if (Outside)
                break;
            if (Part == "..") {
                Outside = Parts.empty();
                if (!Outside)
                    Parts.pop_back();
            } else if (Part != "." && !Part.empty()) {
                Parts.push_back(Part.string());
            }
        }
        if (Outside)
            Leaving.push_back(Link);
    }
    return Leaving;
}

void MakeLegacyNameZip(const std::string& Zip, const std::string& CodePage, const std::vector<std::string>& Names)
{
    // zipfile takes a header's name bytes and flags from _encodeFilenameFlags, so the override
    // stores the raw bytes unchanged. Latin-1 maps every byte to a character, so the base class
    // accepts names from any code page.
    static constexpr const char* Script = R"(import sys, zipfile
class RawName(zipfile.ZipInfo):
    def __init__(self, raw):
        super().__init__(raw.decode('latin-1'))
        self.raw = raw
    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits & ~0x800
out, codepage = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w') as z:
    for name in sys.argv[3:]:
        info = RawName(name.encode(codepage))
        info.create_system = 0
        if name.endswith('/'):
            info.external_attr = 0x10
            z.writestr(info, b'')
        else:
            z.writestr(info, name.encode('utf-8'))
)";
    std::string Line = "python3 -c " + Quoted(Script) + " " + Quoted(Zip) + " " + Quoted(CodePage);
    for (const std::string& Name : Names)
        Line += " " + Quoted(Name);
    MustRun(Line);
}

std::string BinaryFolder()
{
    return ExecutableFolder();
}

std::string TestNameOf(const std::string& Label)
{
    std::string Name;
    // The cast matters for UTF-8 labels: isalnum is undefined for negative char values. Labels
    // differing only in punctuation give the same name.
    for (const char C : Label)
        if (std::isalnum(static_cast<unsigned char>(C)))
            Name += C;
    return Name;
}

std::string ErrorTextOf(const std::function<void()>& Action)
{
    try {
        // Only exceptions derived from std::exception become text; others pass on to the caller.
        Action();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "no error";
}

}  // namespace dz::test
