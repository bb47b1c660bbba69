// SPDX-License-Identifier: LGPL-2.1-or-later
#include "cli/cli_options.h"

namespace dz::cli {

namespace {

void SetPassword(TCliOptions& Options, const std::string& Password)
{
    if (Options.Password)
        throw TUsageError{"the password is given twice"};
    Options.Password = Password;
}

void SetThreads(TCliOptions& Options, const std::string& Value)
{
    constexpr unsigned MostThreads = 64;
    unsigned Count = 0;
    bool Valid = !Value.empty() && Value.size() <= 3;
    for (const char C : Value) {
        Valid = Valid && C >= '0' && C <= '9';
        Count = Count * 10 + static_cast<unsigned>(C - '0');
    }
    if (!Valid || Count < 1 || Count > MostThreads)
        throw TUsageError{"-j needs a number of threads from 1 to 64, not '" + Value + "'"};
    Options.Threads = Count;
}

// The value of --only, --exclude or --name.
void TakeValue(TCliOptions& Options, const std::string& Option, const std::string& Value)
{
    if (Value.empty())
        throw TUsageError{Option + " needs a value"};
    if (Option == "--only") {
        Options.Only.push_back(Value);
    } else if (Option == "--exclude") {
        Options.Exclude.push_back(Value);
    } else {
        if (Options.Name)
            throw TUsageError{"--name is given twice"};
        if (Value == "." || Value == ".." || Value.find('/') != std::string::npos)
            throw TUsageError{"--name needs a file name, not '" + Value + "'"};
        Options.Name = Value;
    }
}

}  // namespace

TCliOptions ParseCommandLine(const std::vector<std::string>& Arguments)
{
    TCliOptions Options;
    std::vector<std::string> Positional;
    bool PositionalOnly = false;
    for (size_t I = 0; I < Arguments.size(); ++I) {
        const std::string& A = Arguments[I];
        if (PositionalOnly || A.size() < 2 || A[0] != '-') {
            Positional.push_back(A);
            continue;
        }
        if (A == "--") {
            PositionalOnly = true;
        } else if (A == "--help") {
            Options.ShowHelp = true;
        } else if (A == "--version") {
            Options.ShowVersion = true;
        } else if (A == "--list") {
            Options.ListOnly = true;
        } else if (A == "--quiet") {
            Options.Quiet = true;
        } else if (A == "--json") {
            Options.Json = true;
        } else if (A == "--test") {
            Options.Test = true;
        } else if (A == "--stdout") {
            Options.ToStdout = true;
        } else if (A == "--only" || A == "--exclude" || A == "--name") {
            if (I + 1 >= Arguments.size())
                throw TUsageError{A + " needs a value"};
            TakeValue(Options, A, Arguments[++I]);
        } else if (A.rfind("--only=", 0) == 0 || A.rfind("--exclude=", 0) == 0 || A.rfind("--name=", 0) == 0) {
            const auto Eq = A.find('=');
            TakeValue(Options, A.substr(0, Eq), A.substr(Eq + 1));
        } else if (A == "--one-layer") {
            Options.OneLayer = true;
        } else if (A == "--folder") {
            Options.AlwaysFolder = true;
        } else if (A == "--password-stdin") {
            Options.PasswordFromStdin = true;
        } else if (A == "--password") {
            if (I + 1 >= Arguments.size())
                throw TUsageError{"--password needs a value"};
            SetPassword(Options, Arguments[++I]);
        } else if (A.rfind("--password=", 0) == 0) {
            SetPassword(Options, A.substr(11));
        } else if (A == "--name-encoding") {
            if (I + 1 >= Arguments.size())
                throw TUsageError{"--name-encoding needs a value"};
            Options.NameEncoding = Arguments[++I];
        } else if (A.rfind("--name-encoding=", 0) == 0) {
            Options.NameEncoding = A.substr(16);
        } else if (A == "--jobs") {
            if (I + 1 >= Arguments.size())
                throw TUsageError{"--jobs needs a value"};
            SetThreads(Options, Arguments[++I]);
        } else if (A.rfind("--jobs=", 0) == 0) {
            SetThreads(Options, A.substr(7));
        } else if (A.rfind("--", 0) == 0) {
            throw TUsageError{"unknown option '" + A + "'"};
        } else {
            for (size_t J = 1; J < A.size(); ++J) {
                const char C = A[J];
                if (C == 'h') {
                    Options.ShowHelp = true;
                } else if (C == 'V') {
                    Options.ShowVersion = true;
                } else if (C == 'l') {
                    Options.ListOnly = true;
                } else if (C == 't') {
                    Options.Test = true;
                } else if (C == 'q') {
                    Options.Quiet = true;
                } else if (C == 'j') {
                    if (J + 1 < A.size())
                        SetThreads(Options, A.substr(J + 1));
                    else if (I + 1 < Arguments.size())
                        SetThreads(Options, Arguments[++I]);
                    else
                        throw TUsageError{"-j needs a value"};
                    break;
                } else if (C == 'p') {
                    if (J + 1 < A.size())
                        SetPassword(Options, A.substr(J + 1));
                    else if (I + 1 < Arguments.size())
                        SetPassword(Options, Arguments[++I]);
                    else
                        throw TUsageError{"-p needs a value"};
                    break;
                } else {
                    throw TUsageError{std::string("unknown option '-") + C + "'"};
                }
            }
        }
    }
    if (Options.ShowHelp || Options.ShowVersion)
        return Options;
    if (Positional.empty())
        throw TUsageError{"no ARCHIVE given"};
    if (Positional.size() > 2)
        throw TUsageError{"too many arguments: '" + Positional[2] + "'"};
    Options.ArchivePath = Positional[0];
    if (Positional.size() == 2)
        Options.TargetFolder = Positional[1];
    if (Options.Password && Options.PasswordFromStdin)
        throw TUsageError{"-p and --password-stdin exclude each other"};
    if (Options.ListOnly && Options.TargetFolder)
        throw TUsageError{"--list takes no TARGET"};
    if (Options.Json && !Options.ListOnly)
        throw TUsageError{"--json goes with --list"};
    if (Options.Test && Options.ListOnly)
        throw TUsageError{"--test and --list exclude each other"};
    if (Options.Test && Options.ToStdout)
        throw TUsageError{"--test and --stdout exclude each other"};
    if (Options.ListOnly && Options.ToStdout)
        throw TUsageError{"--list and --stdout exclude each other"};
    if (Options.Test && Options.TargetFolder)
        throw TUsageError{"--test takes no TARGET"};
    if (Options.ToStdout && Options.TargetFolder)
        throw TUsageError{"--stdout takes no TARGET"};
    if (Options.PasswordFromStdin && Options.ArchivePath == "-")
        throw TUsageError{"--password-stdin cannot be used with '-' as ARCHIVE"};
    if (Options.Name && Options.ArchivePath != "-")
        throw TUsageError{"--name goes with '-' as ARCHIVE"};
    return Options;
}

std::string HelpText(const std::string& ProgramName)
{
    return "Usage: " + ProgramName + R"( [options] ARCHIVE [TARGET]

Unpacks ARCHIVE into the folder TARGET/NAME, where NAME is the archive's file
name without its final extension (backup.zip -> backup). A compressed tarball
gives the files of its tar in one pass, and NAME drops the compound extension
(backup.tar.gz, backup.tgz -> backup); a deb package gives the files of its
data. When the archive holds one entry alone, a folder or a file of any
name (backup.zip holding only backup/..., proj-main.zip holding only proj/...,
a zip holding only report.pdf), that entry is placed in TARGET under its own
name, not inside a folder (--folder keeps the folder). TARGET defaults to
the folder that holds ARCHIVE; a TARGET that does not exist yet is created,
with its parents. For a split archive name the first volume (backup.7z.001);
the others are read in order. What was placed (the folder, or the one entry)
is printed on standard output at the end; errors go to standard error.

Options:
  -p, --password PASSWORD  the archive's password. A password on the command
                           line is visible to other users of this machine (in
                           the process list and often in the shell history);
                           prefer --password-stdin.
      --password-stdin     read the password from the first line of standard
                           input.
      --name-encoding CHARSET
                           the code page of item names stored without a
                           character set (zips from older systems: CP866,
                           CP1251, SHIFT_JIS, GBK, CP437, CP850, ...; any
                           name iconv knows). Detected from the names when
                           not given.
  -j, --jobs N             extract with N threads (1 to 64). The default is
                           the number of online cores, at most 8. Items are
                           spread over the threads for zip, tar, cpio, iso
                           and udf archives and for 7z archives with several
                           solid blocks (or none), on one file, without
                           encrypted items or hard links; every other
                           archive is extracted by one thread (the codec may
                           still use more inside it). -j 1 extracts in
                           archive order.
  -l, --list               list the items (modification time, size, path)
                           without extracting anything; a compressed tarball
                           or a package lists the files an unpack gives.
      --json               with -l: the listing as one JSON document, for
                           programs (see the manual page).
  -t, --test               decode every item and verify every check the
                           archive carries, writing nothing: one line per
                           failing item, status 0 or 4. Uses the threads an
                           extraction would.
      --only PATTERN       take only the items PATTERN names (repeatable): a
                           shell pattern ('*' and '?' match '/' too) matched
                           against the item's path, a folder taking what is
                           below it. A pattern that names no item is
                           reported (status 4).
      --exclude PATTERN    leave out the items PATTERN names (repeatable).
                           A link whose target was left out is reported.
      --stdout             write the bytes of the files taken (--only, or the
                           one file of a compressed file) to standard output
                           one after the other, and nothing else there; a
                           failed check still fails the run (status 4).
                           Refused when standard output is a terminal.
      --name NAME          with '-' as ARCHIVE: the archive's name, which
                           names the destination and hints its format
                           (default: stdin).
      --one-layer          unpack one layer only: a compressed tarball gives
                           its .tar (backup.tgz -> backup.tar), a deb package
                           its members, an rpm package its payload.
      --folder             always make the folder TARGET/NAME and put every
                           item inside it, also for an archive whose one
                           entry stands alone.
  -q, --quiet              no progress line. The line is drawn on standard
                           error only when it is a terminal, fitted to its
                           width.
  -h, --help               show this help and exit.
  -V, --version            show the version and exit.
  --                       end of the options: ARCHIVE and TARGET follow, even
                           when they start with a dash.

ARCHIVE '-' reads the archive from standard input: it is copied into a
private temporary file first (a line on standard error names it), in TARGET
(default: the current folder) when it exists already, or else (and for -l,
-t and --stdout) in $TMPDIR or /tmp, and removed at the end, also after a
second signal. A terminal on standard input is refused.

Everything is written into a hidden private folder in TARGET, renamed into
place at the end as NAME (or the lone entry's name), or NAME (2), NAME (3),
... when that is taken: nothing that exists is overwritten or merged into.

When the archive needs a password that was not given (or the one given is
wrong), it is asked for on the terminal (/dev/tty, without echo), again after
a wrong one, up to three times; Ctrl-C or Ctrl-D at the question cancels.
Without a terminal the run fails with "Password needed for "ARCHIVE"". A
wrong password keeps nothing of the run.

Ctrl-C (or SIGTERM, SIGHUP) cancels the extraction at its next progress
report; the items already written whole are put in place. A second signal
ends the program at once, leaving only the hidden private folder.

Exit status:
  0  the archive was extracted (or listed, or tested whole)
  1  the codec library 7z.so is missing beside the program
  2  bad input: a wrong command line, ARCHIVE is not an existing regular
     file, TARGET is not a folder and cannot be created, or --stdout with
     standard output a terminal
  3  the archive could not be opened; a second line says why: it cannot be
     read, no format reads it, a volume is missing ("Missing volume:
     x.part2.rar"), its item list is encrypted and the password is missing or
     wrong, or the names of a RAR archive are encrypted; or standard input
     could not be copied into a temporary file
  4  an item was not written as stored (or failed its test), or the archive
     is damaged, or the run failed (a password missing or wrong among them):
     one line "path: reason" per item, and the run's own error; also an
     --only PATTERN that names no item, and a link whose target was left out
  5  cancelled
)";
}

std::string VersionText()
{
    return std::string("dozidevo-cli ") + DOZIDEVO_VERSION + "\n";
}

}  // namespace dz::cli
