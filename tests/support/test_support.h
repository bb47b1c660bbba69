// SPDX-License-Identifier: LGPL-2.1-or-later
// Helpers for tests: per-test temporary folders, running the tools that make
// real archives, and writing, reading and comparing file trees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dz::test {

namespace fs = std::filesystem;

// A fresh folder for one test; removed when the test passed, kept (and its
// path printed) when it failed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return FPath; }
    std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }

private:
    fs::path FPath;
};

// Runs a shell command line in Folder (when not empty); returns its exit
// status. Output goes to the test log only when the command fails.
int Run(const std::string& CommandLine, const std::string& Folder = {});
// Runs and fails the current test when the command fails.
void MustRun(const std::string& CommandLine, const std::string& Folder = {});
// Runs and answers standard output.
std::string Capture(const std::string& CommandLine, int* ExitStatus = nullptr);
bool ToolExists(const std::string& Tool);
// Text as one word for the shell, in single quotes.
std::string Quoted(const std::string& Text);
// The command-line program beside the tests.
std::string CliPath();

// How a run of the command-line program ended.
struct CliResult {
    int Exit = -1;
    std::string Out;
    std::string Err;
};
// Runs the program with Arguments (already quoted) without a controlling
// terminal, so that no run asks on the terminal of whoever runs the tests;
// Stdin is fed to it, it runs in Folder when one is given and behind
// Wrapper (a command and its options) when one is given. Its standard error
// passes through a file in Dir.
CliResult RunCli(const TempDir& Dir, const std::string& Arguments, const std::string& Stdin = "",
                 const std::string& Folder = "", const std::string& Wrapper = "");

void WriteFile(const std::string& Path, const std::string& Content);
std::string ReadFile(const std::string& Path);
// Random-looking bytes, the same for the same seed.
std::string BinaryBytes(size_t Size, uint32_t Seed = 1);
// Sets the modification (and access) time of a path, seconds since 1970.
void SetMTime(const std::string& Path, int64_t Seconds);
int64_t MTime(const std::string& Path);

// A small tree of the kinds archives must keep: nested folders, an empty
// folder, an empty file, a binary file, a non-ASCII name, known times.
void MakeSampleTree(const std::string& Root);
// Relative path -> content ("<dir>" for folders), for comparing trees.
std::map<std::string, std::string> Snapshot(const std::string& Root);
// Relative paths of every entry under Root, sorted.
std::vector<std::string> ListTree(const std::string& Root);

// Relative paths of every entry under Root, sorted; a symbolic link by its own
// path, never followed (ListTree names a link by what it points to).
std::vector<std::string> ListEntries(const std::string& Root);
// The symbolic links below Root (relative paths, sorted) whose target, read
// lexically from the link's own folder, is absolute or climbs above Root.
std::vector<std::string> LinksLeaving(const std::string& Root);
// Every symbolic link below Root: relative path -> target.
std::map<std::string, std::string> LinksBelow(const std::string& Root);

// Writes a zip (with python3's zipfile) whose names are the given UTF-8 names
// stored in CodePage (a Python codec name) with the UTF-8 flag clear, as
// tools of older Windows systems write them; a name ending in '/' is a folder entry,
// each file holds its own name in UTF-8.
void MakeLegacyNameZip(const std::string& Zip, const std::string& CodePage, const std::vector<std::string>& Names);

// The text of the exception that Action raises; "no error" when none.
std::string ErrorTextOf(const std::function<void()>& Action);

// A parameterised test's name made of its case's label: its letters and
// digits alone.
std::string TestNameOf(const std::string& Label);

// The folder of the test executables (where 7z.so and the programs lie).
std::string BinaryFolder();

}  // namespace dz::test
