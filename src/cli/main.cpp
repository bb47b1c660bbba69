// SPDX-License-Identifier: LGPL-2.1-or-later
// dozidevo-cli: the window's unpack road from the command line, for scripts
// and machines without a desktop. Same checks, texts, trial, destination and
// extraction as the window.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/compression_item.h"
#include "archive/piped_archive.h"
#include "cli/cli_options.h"
#include "cli/json_listing.h"
#include "cli/progress_bar.h"
#include "unpack/item_filter.h"
#include "unpack/item_sinks.h"
#include "unpack/unpack_request.h"
#include "names/legacy_names.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"

using namespace dz;
using namespace dz::cli;

namespace {

// Set by Ctrl-C (or SIGTERM, SIGHUP), read at every progress report: the
// Cancel button's flag.
std::atomic<bool> CancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "written from a signal handler");

constexpr int CancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Whether OnCancelSignal, since it was installed, has taken a signal.
std::atomic<bool> CancelSignalTaken{false};

// The first signal asks to cancel; the next one, of any of them, ends the
// program at once (leaving only the run's hidden private folder). Two
// signals can be taken at the same moment by two threads (the handler's mask
// holds back the others in its own thread only): one of them comes first.
// Standard input kept as a file while it is read as an archive: its file
// and private folder, for the handler to remove when a second signal ends
// the program (unlink and rmdir are async-signal-safe). Empty for none.
char SpooledFile[4096];
char SpooledFolder[4096];
std::atomic<bool> Spooled{false};

extern "C" void OnCancelSignal(int Signal)
{
    if (!CancelSignalTaken.exchange(true)) {
        CancelRequested.store(true);
        // The second signal must still come here to remove the spooled input.
        if (!Spooled.load())
            for (const int Cancel : CancelSignals)
                ::signal(Cancel, SIG_DFL);  // async-signal-safe
        return;
    }
    if (Spooled.load()) {
        ::unlink(SpooledFile);
        ::rmdir(SpooledFolder);
    }
    // Ended as this signal ends a program, at once.
    ::signal(Signal, SIG_DFL);
    sigset_t Own;
    sigemptyset(&Own);
    sigaddset(&Own, Signal);
    ::pthread_sigmask(SIG_UNBLOCK, &Own, nullptr);
    ::raise(Signal);
    ::_exit(128 + Signal);
}

extern "C" void OnInterruptWhileTyping(int)
{
    CancelRequested.store(true);
}

// While a password is typed, a signal must interrupt the read so that the
// terminal gets its echo back.
void CatchInterrupt(bool WhileExtracting)
{
    struct sigaction Action {};
    Action.sa_handler = WhileExtracting ? OnCancelSignal : OnInterruptWhileTyping;
    CancelSignalTaken.store(false);
    sigemptyset(&Action.sa_mask);
    for (const int Signal : CancelSignals)
        sigaddset(&Action.sa_mask, Signal);
    Action.sa_flags = WhileExtracting ? SA_RESTART : 0;
    for (const int Signal : CancelSignals)
        sigaction(Signal, &Action, nullptr);
}

constexpr const char* ProgramName = "dozidevo-cli";

// Standard input copied into a private folder (made in Folder) as the file
// Name, so that every format can read it back and forth; removed with the
// object, or by the signal handler.
class TSpooledInput {
public:
    TSpooledInput() = default;
    TSpooledInput(const TSpooledInput&) = delete;
    TSpooledInput& operator=(const TSpooledInput&) = delete;
    ~TSpooledInput() { Remove(); }

    // Empty when the copy (Prefix, already read, then the rest) is whole;
    // otherwise why not. Cancelled is set when a signal stopped the copy.
    std::string Spool(const std::string& Folder, const std::string& Name, const std::vector<uint8_t>& Prefix,
                      bool& Cancelled)
    {
        std::string Template = Folder + "/.dozidevo-stdin-XXXXXX";
        if (::mkdtemp(Template.data()) == nullptr)
            return Tr("Cannot create folder \"%1\". %2", {Folder, std::strerror(errno)});
        FFolder = Template;
        FFile = FFolder + "/" + Name;
        if (FFolder.size() >= sizeof SpooledFolder || FFile.size() >= sizeof SpooledFile)
            return Tr("Cannot create file \"%1\". %2", {FFile, std::strerror(ENAMETOOLONG)});
        std::memcpy(SpooledFolder, FFolder.c_str(), FFolder.size() + 1);
        std::memcpy(SpooledFile, FFile.c_str(), FFile.size() + 1);
        Spooled.store(true);
        const int Out = ::open(FFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (Out < 0)
            return Tr("Cannot create file \"%1\". %2", {FFile, std::strerror(errno)});
        std::vector<char> Buffer(1 << 20);
        std::string Error;
        bool PrefixWritten = false;
        for (;;) {
            if (CancelRequested.load()) {
                Cancelled = true;
                break;
            }
            ssize_t N = 0;
            if (!PrefixWritten) {
                PrefixWritten = true;
                Buffer.assign(Prefix.begin(), Prefix.end());
                N = static_cast<ssize_t>(Buffer.size());
                Buffer.resize(std::max<size_t>(Buffer.size(), 1 << 20));
                if (N == 0)
                    continue;
            } else {
                N = ::read(STDIN_FILENO, Buffer.data(), Buffer.size());
            }
            if (N < 0 && errno == EINTR)
                continue;
            if (N < 0) {
                Error = Tr("Cannot read standard input. %1", {std::strerror(errno)});
                break;
            }
            if (N == 0)
                break;
            for (ssize_t Done = 0; Done < N;) {
                const ssize_t W = ::write(Out, Buffer.data() + Done, static_cast<size_t>(N - Done));
                if (W < 0 && errno == EINTR)
                    continue;
                if (W <= 0) {
                    Error = Tr("Cannot write to file \"%1\". %2", {FFile, std::strerror(W < 0 ? errno : EIO)});
                    break;
                }
                Done += W;
            }
            if (!Error.empty())
                break;
        }
        if (::close(Out) != 0 && Error.empty())
            Error = Tr("Cannot write to file \"%1\". %2", {FFile, std::strerror(errno)});
        return Error;
    }

    const std::string& Path() const { return FFile; }

    void Remove()
    {
        Spooled.store(false);
        if (!FFile.empty())
            ::unlink(FFile.c_str());
        if (!FFolder.empty())
            ::rmdir(FFolder.c_str());
        FFile.clear();
        FFolder.clear();
    }

private:
    std::string FFolder;
    std::string FFile;
};

// The first bytes of standard input, enough to tell a format read in one
// pass (fewer only when the input is shorter). Empty when they were read;
// otherwise why not. Cancelled is set when a signal stopped the reading.
std::string ReadInputStart(std::vector<uint8_t>& Start, bool& Cancelled)
{
    Start.resize(PipedPrefixSize);
    size_t Have = 0;
    while (Have < Start.size()) {
        if (CancelRequested.load()) {
            Cancelled = true;
            break;
        }
        const ssize_t N = ::read(STDIN_FILENO, Start.data() + Have, Start.size() - Have);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0) {
            Start.resize(Have);
            return Tr("Cannot read standard input. %1", {std::strerror(errno)});
        }
        if (N == 0)
            break;
        Have += static_cast<size_t>(N);
    }
    Start.resize(Have);
    return {};
}

// The window's texts, with its line break (a CR) as a terminal's, after the
// program's name as every diagnostic of a command starts.
void PrintError(std::string Text)
{
    for (auto& C : Text)
        if (C == '\r')
            C = '\n';
    std::fprintf(stderr, "%s: %s\n", ProgramName, Text.c_str());
}

// A wrong command line: what is wrong, then where to learn more.
void PrintUsageError(const std::string& Text)
{
    std::fprintf(stderr, "%s: %s\n%s\n", ProgramName, Text.c_str(), Tr("Try '%1 --help'.", {ProgramName}).c_str());
}

// The second line of "Need a real file and a real folder.": what is wrong.
void PrintBadInput(const std::string& Detail)
{
    PrintError(Tr(TextNeedRealFileAndFolder));
    PrintError(Detail);
}

// One line from standard input, without echo when it is a terminal; none
// when Ctrl-C interrupts the typing.
std::optional<std::string> ReadPasswordFromStdin()
{
    const bool Terminal = ::isatty(STDIN_FILENO) != 0;
    termios Saved{};
    const bool EchoOff = Terminal && ::tcgetattr(STDIN_FILENO, &Saved) == 0;
    if (EchoOff) {
        termios Quiet = Saved;
        Quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &Quiet);
        std::fputs((Tr("Password:") + std::string(" ")).c_str(), stderr);
    }
    CatchInterrupt(false);
    std::string Line;
    char C = 0;
    for (;;) {
        const ssize_t N = ::read(STDIN_FILENO, &C, 1);
        if (N < 0 && errno == EINTR && !CancelRequested.load())
            continue;
        if (N <= 0 || C == '\n')
            break;
        Line += C;
    }
    if (EchoOff) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &Saved);
        std::fputs("\n", stderr);
    }
    if (CancelRequested.load())
        return std::nullopt;
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    return Line;
}

enum class TTerminalAnswer { Answered, Cancelled, NoTerminal };

// Asks for the password of the archive on the controlling terminal, without
// echo, whatever standard input and output are; Note (what went wrong with
// the last one) comes first. Ctrl-C or Ctrl-D cancels.
TTerminalAnswer AskPasswordOnTerminal(const std::string& ArchiveName, const std::string& Note, std::string& Password)
{
    const int Terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Terminal < 0)
        return TTerminalAnswer::NoTerminal;
    if (!Note.empty())
        PrintError(PrintableText(Note));
    std::fflush(stderr);
    termios Saved{};
    const bool EchoOff = ::tcgetattr(Terminal, &Saved) == 0;
    if (EchoOff) {
        termios Quiet = Saved;
        Quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        Quiet.c_lflag |= static_cast<tcflag_t>(ICANON);
        ::tcsetattr(Terminal, TCSAFLUSH, &Quiet);
    }
    const std::string Prompt = Tr("Password for \"%1\":", {PrintableText(ArchiveName)}) + " ";
    [[maybe_unused]] const ssize_t Written = ::write(Terminal, Prompt.data(), Prompt.size());
    const bool WasCancelled = CancelRequested.load();
    CatchInterrupt(false);
    std::string Line;
    char C = 0;
    bool Ended = false;
    for (;;) {
        const ssize_t N = ::read(Terminal, &C, 1);
        if (N < 0 && errno == EINTR && !CancelRequested.load())
            continue;
        if (N <= 0)
            break;
        if (C == '\n') {
            Ended = true;
            break;
        }
        Line += C;
    }
    if (EchoOff)
        ::tcsetattr(Terminal, TCSAFLUSH, &Saved);
    [[maybe_unused]] const ssize_t NewLine = ::write(Terminal, "\n", 1);
    ::close(Terminal);
    CatchInterrupt(true);
    if (CancelRequested.load() && !WasCancelled)
        return TTerminalAnswer::Cancelled;
    if (!Ended && Line.empty())
        return TTerminalAnswer::Cancelled;  // end of input (Ctrl-D)
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    Password = Line;
    return TTerminalAnswer::Answered;
}

// How many times one run asks for a password.
constexpr int MaxPasswordQuestions = 3;

// Item names come from the archive: control characters must not reach the
// terminal.
std::string PrintableName(const std::wstring& Name)
{
    return PrintableText(Utf8FromWide(Name));
}

std::string LocalTimeText(TFileTime Time)
{
    const timespec When = FileTimeToTimespec(Time);
    std::tm Local{};
    if (::localtime_r(&When.tv_sec, &Local) == nullptr)
        return std::string(19, '-');
    char Text[32];
    std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M:%S", &Local);
    return Text;
}

void ListItems(TDzDecompressArchive& Archive, const std::function<bool(TDzCompressionItem&)>& Takes)
{
    for (int32_t I = 0; I < Archive.ItemCount(); ++I) {
        TDzCompressionItem& Item = *Archive.ItemAt(I);
        if (Takes && !Takes(Item))
            continue;
        const std::string When = Item.IsPresent(ItemPropertyKind::LastWriteTime)
                                     ? LocalTimeText(Item.LastWriteTime())
                                     : std::string(19, '-');
        std::string Path = PrintableName(Item.PathInArchive());
        if (Path.empty() && !Item.IsDirectory()) {
            // A compressed stream that stores no name is shown under the name
            // an unpack gives it (x.tar.gz -> x.tar).
            try {
                Path = PrintableName(Item.InnerArchiveName());
            } catch (const EDzCompressionError&) {
            }
        }
        if (Item.IsDirectory() && (Path.empty() || Path.back() != '/'))
            Path += '/';
        std::printf("%s %14lld  %s\n", When.c_str(), static_cast<long long>(Item.UncompressedSize()), Path.c_str());
    }
}

int Run(const std::vector<std::string>& Arguments)
{
    TCliOptions Options;
    try {
        Options = ParseCommandLine(Arguments);
    } catch (const TUsageError& E) {
        PrintUsageError(E.Message);
        return ExitBadInput;
    }
    if (Options.ShowHelp) {
        std::fputs(HelpText(ProgramName).c_str(), stdout);
        return ExitSuccess;
    }
    if (Options.ShowVersion) {
        std::fputs(VersionText().c_str(), stdout);
        return ExitSuccess;
    }
    // A document for programs, and the lines beside it, keep the texts as
    // they are written whatever the user's language.
    if (Options.Json)
        UseSourceTexts();
    if (Options.NameEncoding && !CodePageKnown(*Options.NameEncoding)) {
        PrintUsageError(Tr("unknown name encoding '%1'", {*Options.NameEncoding}));
        return ExitBadInput;
    }

    // An item's bytes on a terminal would be noise, and could drive it.
    if (Options.ToStdout && ::isatty(STDOUT_FILENO) != 0) {
        PrintUsageError(Tr("--stdout refused: standard output is a terminal"));
        return ExitBadInput;
    }
    // Only a run that writes into TARGET has one to check.
    const bool WritesTree = !Options.ListOnly && !Options.Test && !Options.ToStdout;

    if (!SevenzipLibraryBesideExecutable()) {
        PrintError(LibraryMissingText());
        return ExitLibraryMissing;
    }
    const bool FromStdin = Options.ArchivePath == "-";
    std::string Target = Options.TargetFolder.value_or(FromStdin ? std::string() : ExtractFileDir(Options.ArchivePath));
    if (Target.empty())
        Target.assign(1, '.');  // "= \".\"" trips a false -Wrestrict of GCC 12
    // Standard input whose first bytes say it is read in one pass (a
    // compressed stream, a tar, a cpio) is decoded as it comes. Anything else
    // is read into a file first: most formats must seek, and the run reads it
    // again from other threads. Beside the tree it goes to, or among the
    // temporary files when nothing is written there (yet).
    TSpooledInput Spool;
    std::vector<uint8_t> InputStart;
    TPipedFormat PipedFormat = TPipedFormat::Unknown;
    if (FromStdin) {
        // An archive is not typed in: a terminal there is a mistake, not a wait.
        if (::isatty(STDIN_FILENO) != 0) {
            PrintBadInput(Tr("ARCHIVE \"-\" is standard input, and standard input is a terminal."));
            return ExitBadInput;
        }
        const char* Temporary = std::getenv("TMPDIR");
        // A TARGET still to be made is made only once the archive has opened.
        const std::string SpoolIn = WritesTree && TargetFolderAcceptable(Target)
                                        ? Target
                                        : (Temporary != nullptr && *Temporary != '\0' ? Temporary : "/tmp");
        // A signal interrupts a read that waits on the pipe: the copy stops at once.
        CatchInterrupt(false);
        bool SpoolCancelled = false;
        std::string SpoolError = ReadInputStart(InputStart, SpoolCancelled);
        if (SpoolError.empty() && !SpoolCancelled)
            PipedFormat = PipedFormatOf(InputStart.data(), InputStart.size());
        if (SpoolError.empty() && !SpoolCancelled && PipedFormat == TPipedFormat::Unknown)
            SpoolError = Spool.Spool(SpoolIn, Options.Name.value_or("stdin"), InputStart, SpoolCancelled);
        if (SpoolCancelled) {
            PrintError(Tr(TextExtractionAborted));
            return ExitCancelled;
        }
        if (!SpoolError.empty()) {
            PrintError(Tr("Standard input cannot be kept in a temporary file: %1", {PrintableText(SpoolError)}));
            return ExitNotOpened;
        }
        if (PipedFormat == TPipedFormat::Unknown) {
            PrintError(
                Tr("standard input read into a temporary file, removed at the end: %1", {PrintableText(Spool.Path())}));
            Options.ArchivePath = Spool.Path();
        }
    }
    const bool Piped = PipedFormat != TPipedFormat::Unknown;
    if (!Piped && !ArchivePathAcceptable(Options.ArchivePath)) {
        PrintBadInput(Tr("ARCHIVE \"%1\" is not an existing regular file.", {Options.ArchivePath}));
        return ExitBadInput;
    }
    // A TARGET that does not exist yet is made once the archive has opened.
    if (WritesTree && !TargetFolderAcceptable(Target) && ::access(Target.c_str(), F_OK) == 0) {
        PrintBadInput(Tr("TARGET \"%1\" is not a folder.", {Target}));
        return ExitBadInput;
    }
    std::string Password = Options.Password.value_or(std::string());
    if (Options.PasswordFromStdin) {
        const std::optional<std::string> Typed = ReadPasswordFromStdin();
        if (!Typed) {
            PrintError(Tr(TextExtractionAborted));
            return ExitCancelled;
        }
        Password = *Typed;
    }
    const std::wstring WidePassword = WideFromUtf8(Password);

    // The progress line, once there is one, gives way to a question.
    std::optional<TProgressBar> Bar;
    int Questions = 0;
    const TPasswordPrompt AskPassword = [&Bar, &Questions](const std::string& Name, const std::string& Note,
                                                           std::wstring& Typed) {
        if (Questions >= MaxPasswordQuestions)
            return TPasswordAnswer::NotAsked;
        if (Bar)
            Bar->Finish();
        std::string Line;
        switch (AskPasswordOnTerminal(Name, Note, Line)) {
        case TTerminalAnswer::NoTerminal:
            return TPasswordAnswer::NotAsked;
        case TTerminalAnswer::Cancelled:
            return TPasswordAnswer::Cancelled;
        case TTerminalAnswer::Answered:
            break;
        }
        ++Questions;
        Typed = WideFromUtf8(Line);
        return TPasswordAnswer::Given;
    };

    CatchInterrupt(true);
    TOpenFailure OpenFailure;
    std::unique_ptr<TDzDecompressArchive> Archive;
    TDzPipedArchive* PipedArchive = nullptr;
    try {
        if (Piped) {
            // Named as the input is called: its folder is named after it.
            Options.ArchivePath = Options.Name.value_or("stdin");
            auto Stream = ConstructArchive<TDzPipedArchive>(Options.ArchivePath, PipedFormat, STDIN_FILENO,
                                                            std::move(InputStart), CancelRequested);
            Stream->OneLayer = Options.OneLayer;
            Stream->NameEncoding = Options.NameEncoding.value_or(std::string());
            Stream->ArchivePassword = WidePassword;
            OpenFailure.Tried.push_back(Stream->ArchiveClass().ClassName());
            try {
                Stream->ReadItemList();
                PipedArchive = Stream.get();
                Archive = std::move(Stream);
            } catch (const ESevenzipLoadError&) {
                throw;
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& E) {
                OpenFailure.Reason = E.what();
                OpenFailure.Cancelled = CancelRequested.load();
            }
        } else {
            Archive = OpenArchiveByTrial(Options.ArchivePath, WidePassword,
                                         Options.NameEncoding.value_or(std::string()), &OpenFailure, AskPassword);
        }
    } catch (const ESevenzipLoadError& Error) {
        PrintError(Error.what());
        PrintError(PrintableText(Error.Reason));
        return ExitLibraryMissing;
    }
    if (OpenFailure.Cancelled) {
        PrintError(Tr(TextExtractionAborted));
        return ExitCancelled;
    }
    if (!Archive) {
        PrintError(Tr(TextOpenFailed));
        PrintError(PrintableText(OpenFailure.Reason));
        return ExitNotOpened;
    }
    std::optional<TItemFilter> Filter;
    if (!Options.Only.empty() || !Options.Exclude.empty())
        Filter.emplace(Options.Only, Options.Exclude);
    if (Options.ListOnly) {
        // A tarball or a package lists the files an unpack gives.
        std::unique_ptr<TDzDecompressArchive> Inner = OpenArchiveInside(*Archive, Options.OneLayer);
        std::string Damage;
        if (Inner) {
            try {
                ListArchiveInside(*Inner);
            } catch (const std::exception& E) {
                Damage = E.what();
            }
        }
        TDzDecompressArchive& Listed = Inner ? *Inner : *Archive;
        std::function<bool(TDzCompressionItem&)> Takes;
        if (Filter)
            Takes = [&Filter](TDzCompressionItem& Item) { return Filter->Takes(Item.PathInArchiveUtf8()); };
        if (Options.Json) {
            TJsonArchiveFacts Facts;
            Facts.Path = Piped ? std::string("-") : Options.ArchivePath;
            Facts.Formats.push_back(FormatName(Archive->ArchiveClass().ClassName()));
            // A plain tar or cpio from a pipe is the archive it holds.
            if (Inner && !(PipedArchive != nullptr && PipedArchive->Plain()))
                Facts.Formats.push_back(FormatName(Inner->ArchiveClass().ClassName()));
            for (const std::string& Tried : OpenFailure.Tried)
                Facts.ClassesTried.push_back(FormatName(Tried));
            Facts.ItemListEncrypted = Archive->PasswordRequested;
            WriteJsonListing(stdout, *Archive, Listed, Facts, Takes, Damage);
        } else {
            ListItems(Listed, Takes);
        }
        std::fflush(stdout);
        if (!Damage.empty())
            PrintError(PrintableText(Damage));
        return Damage.empty() ? ExitSuccess : ExitExtractionFailed;
    }
    if (CancelRequested.load()) {
        PrintError(Tr(TextExtractionAborted));
        return ExitCancelled;
    }
    if (WritesTree && !TargetFolderAcceptable(Target) && !ForceDirectories(Target)) {
        const int Reason = errno;
        PrintBadInput(Tr("TARGET \"%1\" cannot be created: %2.", {Target, std::strerror(Reason)}));
        return ExitBadInput;
    }

    if (!Options.Quiet && ::isatty(STDERR_FILENO) != 0) {
        TProgressBar::WatchTerminalSize();
        Bar.emplace(stderr);
    }
    TExtractionProgress OnProgress;
    if (Bar)
        OnProgress = [&Bar, PipedArchive](int64_t Position, int64_t Maximum) {
            if (CancelRequested.load())
                return;
            // A pipe's length is known only at its end: the bytes read so far.
            if (PipedArchive != nullptr)
                Bar->Update(PipedArchive->BytesRead(), UnknownTotal);
            else
                Bar->Update(Position, Maximum);
        };

    TRunChoice Choice;
    if (Options.AlwaysFolder)
        Choice.Placement = TPlacement::ArchiveFolder;
    if (Filter) {
        Choice.Takes = [&Filter](const std::string& Path, bool) { return Filter->Takes(Path); };
    }
    if (Options.Test)
        Choice.Sink = [](TDzCompressionItem&) -> TStream* { return new TDiscardStream; };
    if (Options.ToStdout) {
        // The files' bytes alone, one file after the other: a folder or a
        // link has none to give.
        Choice.Sink = [](TDzCompressionItem& Item) -> TStream* {
            if (Item.OutputKind() == TItemOutputKind::File)
                return new TDescriptorStream(STDOUT_FILENO, Tr("standard output"));
            return new TDiscardStream;
        };
        Choice.InOrder = true;
    }
    const TRunOutcome Result =
        RunExtraction(*Archive, Options.ArchivePath, Target, WidePassword, CancelRequested, OnProgress, AskPassword,
                      Options.OneLayer, Options.Threads.value_or(DefaultThreadCount()), Choice);
    if (Bar)
        Bar->Finish();
    Archive.reset();
    std::vector<std::string> Unmatched;
    if (Filter && !Result.Cancelled)
        Unmatched = Filter->UnmatchedOnly();

    if (!Result.Folder.empty())
        std::printf("%s\n", PrintableText(Result.Folder).c_str());
    std::fflush(stdout);
    for (const std::string& Line : FailureLines(Result))
        PrintError(Line);
    for (const std::string& Pattern : Unmatched)
        PrintError(Tr("--only \"%1\": no item matches", {PrintableText(Pattern)}));
    if (Result.Cancelled) {
        PrintError(Tr(TextExtractionAborted));
        return ExitCancelled;
    }
    return Result.Succeeded() && Unmatched.empty() ? ExitSuccess : ExitExtractionFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    UseUtf8CharacterLocale();
    SetUpTranslation();
    // Past a file-size limit the system would end the program at once and
    // leave the item half-written; ignored, the write fails with EFBIG and the
    // item is removed and reported like any other failed write.
    ::signal(SIGXFSZ, SIG_IGN);
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& E) {
        PrintError(E.what());
    } catch (...) {
        PrintError(Tr("Unknown error"));
    }
    return ExitExtractionFailed;
}
