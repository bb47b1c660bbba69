// SPDX-License-Identifier: LGPL-2.1-or-later
// The command line of dozidevo-cli: its options, their parsing, the help text
// and the exit codes it documents.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dz::cli {

enum ExitCode : int {
    ExitSuccess = 0,
    ExitLibraryMissing = 1,
    ExitBadInput = 2,
    ExitNotOpened = 3,
    ExitExtractionFailed = 4,
    ExitCancelled = 5,
};

struct TCliOptions {
    std::string ArchivePath;
    std::optional<std::string> TargetFolder;  // the archive's folder when absent
    std::optional<std::string> Password;      // from -p
    std::optional<std::string> NameEncoding;  // code page of legacy item names; detected when absent
    std::optional<unsigned> Threads;          // from -j; DefaultThreadCount() when absent
    bool PasswordFromStdin = false;
    bool ListOnly = false;
    bool Quiet = false;
    bool AlwaysFolder = false;  // every item inside TARGET/NAME, even a lone entry
    bool OneLayer = false;  // a compressed tarball gives its .tar, a deb its members, an rpm its payload
    bool Json = false;      // with ListOnly: the listing as one JSON document
    bool Test = false;      // decode and check every item, write nothing
    bool ToStdout = false;  // the items' bytes to standard output
    std::vector<std::string> Only;     // --only patterns: the items taken
    std::vector<std::string> Exclude;  // --exclude patterns: the items left out
    std::optional<std::string> Name;   // the destination's name for an archive read from standard input
    bool ShowHelp = false;
    bool ShowVersion = false;
};

// Raised for a command line that cannot be used; the text says why.
struct TUsageError {
    std::string Message;
};

// Parses argv[1..]; raises TUsageError. "--" ends the options; "-p" takes the
// rest of its argument or the next one; short flags can be bundled ("-ql").
TCliOptions ParseCommandLine(const std::vector<std::string>& Arguments);

std::string HelpText(const std::string& ProgramName);
std::string VersionText();

}  // namespace dz::cli
