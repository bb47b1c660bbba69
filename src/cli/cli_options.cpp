// SPDX-License-Identifier: LGPL-2.1-or-later
#include "cli/cli_options.h"

#include "platform/translation.h"

namespace dz::cli {

namespace {

// Turns the words of a command line into a TCliOptions, or throws a TUsageError with a translated
// message, and builds the help and version texts. ParseCommandLine goes through the words once,
// storing options and setting positional words aside, and only then checks which options go
// together, so those checks do not depend on the order of the words. The small setters serve both
// spellings of an option, value in the next word or joined to it, which keeps their checks alike.
// A request for help or the version returns before the combination checks and so needs no ARCHIVE.
void SetPassword(TCliOptions& Options, const std::string& Password)
{
    // What counts is whether a password was set, not whether it has any text. Since -p and
    // --password both end here, one of each is also refused as given twice.
    if (Options.Password)
        throw TUsageError{Tr("the password is given twice")};
    Options.Password = Password;
}

// Takes plain decimal digits only: "8" and "008" both give 8, while "0", "65", "+4" and "4x" are
// refused. A later -j replaces an earlier one.
void SetThreads(TCliOptions& Options, const std::string& Value)
{
    constexpr unsigned MostThreads = 64;
    unsigned Count = 0;
    // Three digits at most bound an accepted count to 999 before the range check, so a long number
    // cannot wrap round into the valid range.
    bool Valid = !Value.empty() && Value.size() <= 3;
    for (const char C : Value) {
        // Once false, Valid stays false. The loop still runs to the end, but the Count it builds
        // from other characters is then thrown away.
        Valid = Valid && C >= '0' && C <= '9';
        // For "12" Count goes from 0 to 1 to 12. The arithmetic is unsigned, so a character below
        // '0' wraps instead of overflowing.
        Count = Count * 10 + static_cast<unsigned>(C - '0');
    }
    // The limit is also written out in this message and in the help text for -j, so a change of
    // MostThreads has to reach all three.
    if (!Valid || Count < 1 || Count > MostThreads)
        throw TUsageError{Tr("-j needs a number of threads from 1 to 64, not '%1'", {Value})};
    Options.Threads = Count;
}

// The value of --only, --exclude or --name.
void TakeValue(TCliOptions& Options, const std::string& Option, const std::string& Value)
{
    // This catches an empty next word as well as a joined form with nothing after the '=', such as
    // "--only=".
    if (Value.empty())
        throw TUsageError{Tr("%1 needs a value", {Option})};
    if (Option == "--only") {
        // Patterns add up in the order given; --only and --exclude may each be repeated, unlike
        // --name.
        Options.Only.push_back(Value);
    } else if (Option == "--exclude") {
        Options.Exclude.push_back(Value);
    } else {
        if (Options.Name)
            throw TUsageError{Tr("%1 is given twice", {"--name"})};
        // The name has to be a single path component, because it names the destination: a slash or
        // ".." would lead to another folder. Names that merely start with a dot, such as ".data",
        // pass.
        if (Value == "." || Value == ".." || Value.find('/') != std::string::npos)
            throw TUsageError{Tr("--name needs a file name, not '%1'", {Value})};
        Options.Name = Value;
    }
}

}  // namespace

// Reading starts at the first element, so the caller has to leave the program's own name out of
// Arguments. Faults in single words are thrown as they are met, ahead of those in combinations.
TCliOptions ParseCommandLine(const std::vector<std::string>& Arguments)
{
    TCliOptions Options;
    std::vector<std::string> Positional;
    bool PositionalOnly = false;
    for (size_t I = 0; I < Arguments.size(); ++I) {
        const std::string& A = Arguments[I];
        // A lone "-" is too short to be an option and so becomes positional, which is how standard
        // input is named as ARCHIVE. The length is tested before A[0] is looked at, and an empty
        // word also counts as positional.
        if (PositionalOnly || A.size() < 2 || A[0] != '-') {
            Positional.push_back(A);
            continue;
        }
        if (A == "--") {
            // The "--" itself is dropped and everything after it is positional, even a second
            // "--". With "-- --list" the archive is a file called "--list".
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
            // Whatever comes next is taken as the value, even if it looks like an option: "--only
            // --list" makes "--list" the pattern and lists nothing.
            if (I + 1 >= Arguments.size())
                throw TUsageError{Tr("%1 needs a value", {A})};
            TakeValue(Options, A, Arguments[++I]);
        } else if (A.rfind("--only=", 0) == 0 || A.rfind("--exclude=", 0) == 0 || A.rfind("--name=", 0) == 0) {
            // The split is at the first '=', so a value may hold more of them: "--only=a=b" gives
            // the option "--only" and the value "a=b".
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
                throw TUsageError{Tr("%1 needs a value", {"--password"})};
            SetPassword(Options, Arguments[++I]);
        } else if (A.rfind("--password=", 0) == 0) {
            // 11 is the length of "--password=". Nothing after the '=' is no error here, unlike
            // with --only: it sets an empty password.
            SetPassword(Options, A.substr(11));
        } else if (A == "--name-encoding") {
            if (I + 1 >= Arguments.size())
                throw TUsageError{Tr("%1 needs a value", {"--name-encoding"})};
            // The name is stored as it comes, with no check that such a character set exists, and
            // the last one given wins.
            Options.NameEncoding = Arguments[++I];
        } else if (A.rfind("--name-encoding=", 0) == 0) {
            // 16 is the length of "--name-encoding=". The earlier test for "--name=" does not
            // catch this word, since a '-' follows "--name" here.
            Options.NameEncoding = A.substr(16);
        } else if (A == "--jobs") {
            if (I + 1 >= Arguments.size())
                throw TUsageError{Tr("%1 needs a value", {"--jobs"})};
            SetThreads(Options, Arguments[++I]);
        } else if (A.rfind("--jobs=", 0) == 0) {
            // 7 is the length of "--jobs=". An empty rest is refused by SetThreads.
            SetThreads(Options, A.substr(7));
        } else if (A.rfind("--", 0) == 0) {
            // This has to stand before the branch for single letters, which would otherwise take
            // the second dash for an option letter. A switch given a value, such as "--list=1",
            // also ends here.
            throw TUsageError{Tr("unknown option '%1'", {A})};
        } else {
            // Letters after one dash may be run together: "-lq" lists quietly. J starts at 1 to
            // pass over the dash.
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
                    // The rest of the word is the value if there is one, otherwise the next word
                    // is. So "-qj4" is quiet with 4 threads, "-j 4" means the same count, and
                    // "-jq" is refused because "q" is no number.
                    if (J + 1 < A.size())
                        SetThreads(Options, A.substr(J + 1));
                    else if (I + 1 < Arguments.size())
                        SetThreads(Options, Arguments[++I]);
                    else
                        throw TUsageError{Tr("%1 needs a value", {"-j"})};
                    // The rest of the word was the value, so its characters must not be read as
                    // further letters.
                    break;
                } else if (C == 'p') {
                    // A letter that follows p belongs to the password: "-pq" sets the password "q"
                    // and does not make the run quiet, while "-qp" sets quiet and takes the next
                    // word.
                    if (J + 1 < A.size())
                        SetPassword(Options, A.substr(J + 1));
                    else if (I + 1 < Arguments.size())
                        SetPassword(Options, Arguments[++I]);
                    else
                        throw TUsageError{Tr("%1 needs a value", {"-p"})};
                    break;
                } else {
                    // Only the letter at fault is named: "-lx" reports '-x'.
                    throw TUsageError{Tr("unknown option '%1'", {std::string("-") + C})};
                }
            }
        }
    }
    // Faults met in the loop have already been thrown, so "--help" beside an unknown option still
    // fails, but a missing ARCHIVE or clashing options do not matter here.
    if (Options.ShowHelp || Options.ShowVersion)
        return Options;
    if (Positional.empty())
        throw TUsageError{Tr("no ARCHIVE given")};
    // The message names the first word too many, the third positional one.
    if (Positional.size() > 2)
        throw TUsageError{Tr("too many arguments: '%1'", {Positional[2]})};
    Options.ArchivePath = Positional[0];
    // TargetFolder stays unset when no second word was given. The checks below rely on that to
    // tell an absent TARGET from a given one.
    if (Positional.size() == 2)
        Options.TargetFolder = Positional[1];
    // From here on the first clash found is the one reported, so the order of these checks decides
    // the message: "--json --test" is told that --json goes with --list.
    if (Options.Password && Options.PasswordFromStdin)
        throw TUsageError{Tr("-p and --password-stdin exclude each other")};
    if (Options.ListOnly && Options.TargetFolder)
        throw TUsageError{Tr("--list takes no TARGET")};
    if (Options.Json && !Options.ListOnly)
        throw TUsageError{Tr("--json goes with --list")};
    if (Options.Test && Options.ListOnly)
        throw TUsageError{Tr("--test and --list exclude each other")};
    if (Options.Test && Options.ToStdout)
        throw TUsageError{Tr("--test and --stdout exclude each other")};
    if (Options.ListOnly && Options.ToStdout)
        throw TUsageError{Tr("--list and --stdout exclude each other")};
    if (Options.Test && Options.TargetFolder)
        throw TUsageError{Tr("--test takes no TARGET")};
    if (Options.ToStdout && Options.TargetFolder)
        throw TUsageError{Tr("--stdout takes no TARGET")};
    // Both would read standard input, where the password's first line and the archive's bytes
    // could not be told apart.
    if (Options.PasswordFromStdin && Options.ArchivePath == "-")
        throw TUsageError{Tr("--password-stdin cannot be used with '-' as ARCHIVE")};
    // A file brings its own name; only an archive from standard input lacks one.
    if (Options.Name && Options.ArchivePath != "-")
        throw TUsageError{Tr("--name goes with '-' as ARCHIVE")};
    // Pairs not checked above are let through, such as --folder with --list.
    return Options;
}

// Builds the text and returns it without printing. The options are written out by hand, so a new
// one in ParseCommandLine must be added here too.
std::string HelpText(const std::string& ProgramName)
{
    // Each paragraph, and each option, is one text of the catalogs; the
    // option names and the words in capitals stay as they are.
    std::string Text = Tr("Usage: %1 [options] ARCHIVE [TARGET]\n", {ProgramName}) + "\n";
    // Neighbouring literals are joined before Tr is called, so the whole paragraph, line breaks
    // included, is one text to look up, and changing a single word of it changes that text.
    Text += Tr("Unpacks ARCHIVE into the folder TARGET/NAME, where NAME is the archive's file\n"
               "name without its final extension (backup.zip -> backup). A compressed tarball\n"
               "gives the files of its tar in one pass, and NAME drops the compound extension\n"
               "(backup.tar.gz, backup.tgz -> backup); a deb package gives the files of its\n"
               "data. When the archive holds one entry alone, a folder or a file of any\n"
               "name (backup.zip holding only backup/..., proj-main.zip holding only proj/...,\n"
               "a zip holding only report.pdf), that entry is placed in TARGET under its own\n"
               "name, not inside a folder (--folder keeps the folder). TARGET defaults to\n"
               "the folder that holds ARCHIVE; a TARGET that does not exist yet is created,\n"
               "with its parents. For a split archive name the first volume (backup.7z.001);\n"
               "the others are read in order. What was placed (the folder, or the one entry)\n"
               "is printed on standard output at the end; errors go to standard error.\n");
    // Blank lines between paragraphs are added outside Tr, so a translation cannot lose them.
    Text += "\n";
    Text += Tr("Options:\n");
    // Descriptions begin 27 characters in, and the continuation lines carry those spaces inside
    // the text; a translation has to keep them for the columns to line up.
    Text += Tr("  -p, --password PASSWORD  the archive's password. A password on the command\n"
               "                           line is visible to other users of this machine (in\n"
               "                           the process list and often in the shell history);\n"
               "                           prefer --password-stdin.\n");
    Text += Tr("      --password-stdin     read the password from the first line of standard\n"
               "                           input.\n");
    // The option and its value take 29 characters, more than the 27 before the description column,
    // so the description starts on the next line.
    Text += Tr("      --name-encoding CHARSET\n"
               "                           the code page of item names stored without a\n"
               "                           character set (zips from older systems: CP866,\n"
               "                           CP1251, SHIFT_JIS, GBK, CP437, CP850, ...; any\n"
               "                           name iconv knows). Detected from the names when\n"
               "                           not given.\n");
    // The default described here is not filled in by the parser, which sets Threads only when -j
    // or --jobs is given.
    Text += Tr("  -j, --jobs N             extract with N threads (1 to 64). The default is\n"
               "                           the number of online cores, at most 8. Items are\n"
               "                           spread over the threads for zip, tar, cpio, iso\n"
               "                           and udf archives and for 7z archives with several\n"
               "                           solid blocks (or none), on one file, without\n"
               "                           encrypted items or hard links; every other\n"
               "                           archive is extracted by one thread (the codec may\n"
               "                           still use more inside it). -j 1 extracts in\n"
               "                           archive order.\n");
    Text += Tr("  -l, --list               list the items (modification time, size, path)\n"
               "                           without extracting anything; a compressed tarball\n"
               "                           or a package lists the files an unpack gives.\n");
    Text += Tr("      --json               with -l: the listing as one JSON document, for\n"
               "                           programs (see the manual page).\n");
    Text += Tr("  -t, --test               decode every item and verify every check the\n"
               "                           archive carries, writing nothing: one line per\n"
               "                           failing item, status 0 or 4. Uses the threads an\n"
               "                           extraction would.\n");
    Text += Tr("      --only PATTERN       take only the items PATTERN names (repeatable): a\n"
               "                           shell pattern ('*' and '?' match '/' too) matched\n"
               "                           against the item's path, a folder taking what is\n"
               "                           below it. A pattern that names no item is\n"
               "                           reported (status 4).\n");
    Text += Tr("      --exclude PATTERN    leave out the items PATTERN names (repeatable).\n"
               "                           A link whose target was left out is reported.\n");
    // The parser refuses --stdout with --list, --test or a TARGET, but does not look at whether
    // the output is a terminal.
    Text += Tr("      --stdout             write the bytes of the files taken (--only, or the\n"
               "                           one file of a compressed file) to standard output\n"
               "                           one after the other, and nothing else there; a\n"
               "                           failed check still fails the run (status 4).\n"
               "                           Refused when standard output is a terminal.\n");
    // Without --name the parser leaves Name unset; it does not store the default named here.
    Text += Tr("      --name NAME          with '-' as ARCHIVE: the archive's name, which\n"
               "                           names the destination and hints its format\n"
               "                           (default: stdin).\n");
    Text += Tr("      --one-layer          unpack one layer only: a compressed tarball gives\n"
               "                           its .tar (backup.tgz -> backup.tar), a deb package\n"
               "                           its members, an rpm package its payload.\n");
    Text += Tr("      --folder             always make the folder TARGET/NAME and put every\n"
               "                           item inside it, also for an archive whose one\n"
               "                           entry stands alone.\n");
    Text += Tr("  -q, --quiet              no progress line. The line is drawn on standard\n"
               "                           error only when it is a terminal, fitted to its\n"
               "                           width.\n");
    Text += Tr("  -h, --help               show this help and exit.\n");
    Text += Tr("  -V, --version            show the version and exit.\n");
    Text += Tr("  --                       end of the options: ARCHIVE and TARGET follow, even\n"
               "                           when they start with a dash.\n");
    Text += "\n";
    Text += Tr("ARCHIVE '-' reads the archive from standard input. A compressed stream, a\n"
               "tar or a cpio is decoded as it comes; any other format is copied into a\n"
               "private temporary file first (a line on standard error names it), in TARGET\n"
               "(default: the current folder) when it exists already, or else (and for -l,\n"
               "-t and --stdout) in $TMPDIR or /tmp, and removed at the end, also after a\n"
               "second signal. A terminal on standard input is refused.\n");
    Text += "\n";
    Text += Tr("Everything is written into a hidden private folder in TARGET, renamed into\n"
               "place at the end as NAME (or the lone entry's name), or NAME (2), NAME (3),\n"
               "... when that is taken: nothing that exists is overwritten or merged into.\n");
    Text += "\n";
    Text += Tr("When the archive needs a password that was not given (or the one given is\n"
               "wrong), it is asked for on the terminal (/dev/tty, without echo), again after\n"
               "a wrong one, up to three times; Ctrl-C or Ctrl-D at the question cancels.\n"
               "Without a terminal the run fails with \"Password needed for \"ARCHIVE\"\". A\n"
               "wrong password keeps nothing of the run.\n");
    Text += "\n";
    Text += Tr("Ctrl-C (or SIGTERM, SIGHUP) cancels the extraction at its next progress\n"
               "report; the items already written whole are put in place. A second signal\n"
               "ends the program at once, leaving only the hidden private folder.\n");
    Text += "\n";
    // A TUsageError belongs to status 2, a wrong command line. Status 4 is also quoted in the
    // texts for --test, --only and --stdout, so renumbering it means changing those as well.
    Text += Tr("Exit status:\n"
               "  0  the archive was extracted (or listed, or tested whole)\n"
               "  1  the codec library 7z.so is missing beside the program\n"
               "  2  bad input: a wrong command line, ARCHIVE is not an existing regular\n"
               "     file, TARGET is not a folder and cannot be created, or --stdout with\n"
               "     standard output a terminal\n"
               "  3  the archive could not be opened; a second line says why: it cannot be\n"
               "     read, no format reads it, a volume is missing (\"Missing volume:\n"
               "     x.part2.rar\"), its item list is encrypted and the password is missing or\n"
               "     wrong, or the names of a RAR archive are encrypted; or standard input\n"
               "     could not be copied into a temporary file\n"
               "  4  an item was not written as stored (or failed its test), or the archive\n"
               "     is damaged, or the run failed (a password missing or wrong among them):\n"
               "     one line \"path: reason\" per item, and the run's own error; also an\n"
               "     --only PATTERN that names no item, and a link whose target was left out\n"
               "  5  cancelled\n");
    return Text;
}

std::string VersionText()
{
    // The std::string in front makes each + join text, as two plain literals cannot be added. This
    // line does not go through Tr, so it reads the same in every language.
    return std::string("dozidevo-cli ") + DOZIDEVO_VERSION + "\n";
}

}  // namespace dz::cli
