// dozidevo-cli: the window's unpack road from the command line, for scripts
// and machines without a desktop. Same checks, texts, trial, destination and
// extraction as the window.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/compression_item.h"
#include "cli/cli_options.h"
#include "cli/progress_bar.h"
#include "frontend/unpack_request.h"
#include "names/legacy_names.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/text_conversion.h"

using namespace dz;
using namespace dz::cli;

namespace {

// Set by Ctrl-C, read at every progress report: the Cancel button's flag.
std::atomic<bool> CancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "written from a signal handler");

extern "C" void OnInterrupt(int)
{
    CancelRequested.store(true);
}

// While extracting, the first Ctrl-C asks to cancel and a second one ends the
// program at once. While a password is typed, Ctrl-C must interrupt the read
// so that the terminal gets its echo back.
void CatchInterrupt(bool WhileExtracting)
{
    struct sigaction Action {};
    Action.sa_handler = OnInterrupt;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = WhileExtracting ? SA_RESTART | SA_RESETHAND : 0;
    sigaction(SIGINT, &Action, nullptr);
}

constexpr const char* ProgramName = "dozidevo-cli";

// The window's texts, with its line break (a CR) as a terminal's, after the
// program's name as every diagnostic of a command starts.
void PrintError(std::string Text)
{
    for (auto& C : Text)
        if (C == '\r')
            C = '\n';
    std::fprintf(stderr, "%s: %s\n", ProgramName, Text.c_str());
}

// The second line of "Need a real file and a real folder.": what is wrong.
void PrintBadInput(const std::string& Detail)
{
    PrintError(TextNeedRealFileAndFolder);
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
        std::fputs("Password: ", stderr);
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

// Item names come from the archive: control characters must not reach the
// terminal.
std::string PrintableName(const std::wstring& Name)
{
    std::string Text = Utf8FromWide(Name);
    for (auto& C : Text)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
            C = '?';
    return Text;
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

void ListItems(TDzDecompressArchive& Archive)
{
    for (int32_t I = 0; I < Archive.ItemCount(); ++I) {
        TDzCompressionItem& Item = *Archive.ItemAt(I);
        const std::string When = Item.IsPresent(ItemPropertyKind::LastWriteTime)
                                     ? LocalTimeText(Item.LastWriteTime())
                                     : std::string(19, '-');
        std::string Path = PrintableName(Item.PathInArchive());
        if (Item.IsDirectory() && (Path.empty() || Path.back() != '/'))
            Path += '/';
        std::printf("%s %14lld  %s\n", When.c_str(), static_cast<long long>(Item.UncompressedSize()), Path.c_str());
    }
}

constexpr const char* TextNothingExtracted = "Nothing was extracted.";

// True when no item got an output: an empty archive, or one whose only items
// are names like ".." that are kept out of the destination.
bool NothingExtracted(TDzDecompressArchive& Archive)
{
    for (int32_t I = 0; I < Archive.ItemCount(); ++I) {
        TDzCompressionItem& Item = *Archive.ItemAt(I);
        if (Item.OperationOutcome == TOperationOutcome::Succeeded && !Item.DiskFileName().empty())
            return false;
    }
    return true;
}

int Run(const std::vector<std::string>& Arguments)
{
    TCliOptions Options;
    try {
        Options = ParseCommandLine(Arguments);
    } catch (const TUsageError& E) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", ProgramName, E.Message.c_str(), ProgramName);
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
    if (Options.NameEncoding && !CodePageKnown(*Options.NameEncoding)) {
        std::fprintf(stderr, "%s: unknown name encoding '%s'\nTry '%s --help'.\n", ProgramName,
                     Options.NameEncoding->c_str(), ProgramName);
        return ExitBadInput;
    }

    if (!SevenzipLibraryBesideExecutable()) {
        PrintError(LibraryMissingText());
        return ExitLibraryMissing;
    }
    std::string Target = Options.TargetFolder.value_or(ExtractFileDir(Options.ArchivePath));
    if (Target.empty())
        Target = ".";
    if (!ArchivePathAcceptable(Options.ArchivePath)) {
        PrintBadInput("ARCHIVE \"" + Options.ArchivePath + "\" is not an existing file.");
        return ExitBadInput;
    }
    // A TARGET that does not exist yet is made once the archive has opened.
    if (!Options.ListOnly && !TargetFolderAcceptable(Target) && ::access(Target.c_str(), F_OK) == 0) {
        PrintBadInput("TARGET \"" + Target + "\" is not a folder.");
        return ExitBadInput;
    }
    std::string Password = Options.Password.value_or(std::string());
    if (Options.PasswordFromStdin) {
        const std::optional<std::string> Typed = ReadPasswordFromStdin();
        if (!Typed) {
            PrintError(TextExtractionAborted);
            return ExitCancelled;
        }
        Password = *Typed;
    }
    const std::wstring WidePassword = WideFromUtf8(Password);

    CatchInterrupt(true);
    std::string OpenFailure;
    std::unique_ptr<TDzDecompressArchive> Archive = OpenArchiveByTrial(
        Options.ArchivePath, WidePassword, Options.NameEncoding.value_or(std::string()), &OpenFailure);
    if (!Archive) {
        PrintError(OpenFailure.empty() ? std::string(TextOpenFailed) : OpenFailure);
        return ExitNotOpened;
    }
    if (Options.ListOnly) {
        ListItems(*Archive);
        return ExitSuccess;
    }
    if (CancelRequested.load()) {
        PrintError(TextExtractionAborted);
        return ExitCancelled;
    }
    if (!TargetFolderAcceptable(Target) && !ForceDirectories(Target)) {
        const int Reason = errno;
        PrintBadInput("TARGET \"" + Target + "\" cannot be created: " + std::strerror(Reason) + ".");
        return ExitBadInput;
    }

    std::optional<TProgressBar> Bar;
    if (!Options.Quiet && ::isatty(STDERR_FILENO) != 0) {
        TProgressBar::WatchTerminalSize();
        Bar.emplace(stderr);
    }
    TExtractionProgress OnProgress;
    if (Bar)
        OnProgress = [&Bar](int64_t Position, int64_t Maximum) {
            if (!CancelRequested.load())
                Bar->Update(Position, Maximum);
        };

    std::string Destination;
    std::optional<std::string> Failure;
    try {
        Destination = RunExtraction(*Archive, Options.ArchivePath, Target, WidePassword, CancelRequested, OnProgress);
    } catch (const std::exception& E) {
        Failure = E.what();
    } catch (...) {
        Failure = "Unknown error";
    }
    if (Bar)
        Bar->Finish();
    const bool Cancelled = Archive->AbortRequested.load();
    const bool NothingWritten = !Failure && !Cancelled && NothingExtracted(*Archive);
    Archive.reset();

    if (Cancelled) {
        PrintError(TextExtractionAborted);
        return ExitCancelled;
    }
    if (Failure) {
        PrintError(*Failure);
        return ExitExtractionFailed;
    }
    if (NothingWritten) {
        // Every item was skipped (or there was none): no destination to name.
        PrintError(TextNothingExtracted);
        return ExitSuccess;
    }
    std::printf("%s\n", Destination.c_str());
    return ExitSuccess;
}

}  // namespace

int main(int argc, char** argv)
{
    UseUtf8CharacterLocale();
    // Past a file-size limit the system would end the program at once and
    // leave the item half-written; ignored, the write fails with EFBIG and the
    // item is removed and reported like any other failed write.
    ::signal(SIGXFSZ, SIG_IGN);
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& E) {
        PrintError(E.what());
    } catch (...) {
        PrintError("Unknown error");
    }
    return ExitExtractionFailed;
}
