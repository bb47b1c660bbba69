// SPDX-License-Identifier: LGPL-2.1-or-later
#include "cli/progress_bar.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace dz::cli {

namespace {

// Both count only the cells between the brackets. A line with no room for the narrower one goes
// without a bar.
constexpr int WidestBar = 24;
constexpr int NarrowestBar = 5;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

// Counted by the SIGWINCH handler; each bar remembers the count it has drawn for.
std::atomic<unsigned> Resizes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "written from a signal handler");

// Runs in signal context, where stdio must not be used, so it only bumps an atomic counter and
// leaves the drawing to a later Update.
extern "C" void OnWindowChange(int)
{
    TProgressBar::TerminalResized();
}

int DescriptorColumns(std::FILE* Terminal)
{
    // The ioctl fails when the stream is a pipe or a file, and a terminal may report zero columns;
    // both end at the fallback of 80.
    winsize Size{};
    if (::ioctl(::fileno(Terminal), TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
        return Size.ws_col;
    return 80;
}

}  // namespace

std::string ByteCountText(double Bytes)
{
    static const char* const Units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    size_t Unit = 0;
    // The bound on Unit stops at the last entry, so larger values stay in PiB. 1536 is divided
    // once and gives "1.5 KiB".
    while (Bytes >= 1024.0 && Unit + 1 < std::size(Units)) {
        Bytes /= 1024.0;
        ++Unit;
    }
    char Text[32];
    if (Unit == 0)
        std::snprintf(Text, sizeof Text, "%.0f %s", Bytes, Units[Unit]);
    else
        std::snprintf(Text, sizeof Text, "%.1f %s", Bytes, Units[Unit]);
    return Text;
}

std::string ProgressLine(int Percent, int64_t Position, int64_t Maximum, const std::string& Rate, int Columns)
{
    // Clamped before the cast, since a negative int would become a huge size_t.
    const size_t Room = static_cast<size_t>(std::max(Columns - 1, 0));
    if (Maximum == UnknownTotal) {
        // No bar and no percent of a total not known: the bytes, then the rate.
        const std::string Done = ByteCountText(static_cast<double>(std::max<int64_t>(Position, 0)));
        const std::string Whole = Rate.empty() ? Done : Done + "  " + Rate;
        return (Whole.size() <= Room ? Whole : Done).substr(0, Room);
    }
    char PercentText[8];
    std::snprintf(PercentText, sizeof PercentText, "%3d%%", std::clamp(Percent, 0, 100));
    const std::string Counts = ByteCountText(static_cast<double>(std::max<int64_t>(Position, 0))) + " / " +
                               ByteCountText(static_cast<double>(std::max<int64_t>(Maximum, 0)));
    // Ordered from longest to shortest; the loop takes the first that leaves room for a bar.
    const std::string Tails[] = {std::string(PercentText) + "  " + Counts + (Rate.empty() ? "" : "  " + Rate),
                                 std::string(PercentText) + "  " + Counts, PercentText};
    for (const std::string& Tail : Tails) {
        // "[" bar "] " tail
        const size_t Around = Tail.size() + 3;
        // Also keeps the unsigned Room - Around below from wrapping. With a 24-character tail, 80
        // columns give Room 79 and a bar of 24; 30 columns give Room 29, less than 27 + 5, so the
        // next tail is tried.
        if (Room < Around + NarrowestBar)
            continue;
        const int Width = static_cast<int>(std::min<size_t>(WidestBar, Room - Around));
        // Rounds down, so the bar is full only at 100: 99 * 24 / 100 is 23.
        const int Filled = std::clamp(Percent, 0, 100) * Width / 100;
        return "[" + std::string(static_cast<size_t>(Filled), '#') + std::string(static_cast<size_t>(Width - Filled), '.') +
               "] " + Tail;
    }
    return std::string(PercentText).substr(0, Room);
}

TProgressBar::TProgressBar(std::FILE* Terminal, std::function<int()> Columns)
    : FTerminal(Terminal),
      FColumns(Columns ? std::move(Columns) : [Terminal] { return DescriptorColumns(Terminal); }),
      FStart(std::chrono::steady_clock::now()),
      FLastDraw(FStart),
      FSeenResizes(Resizes.load())
{
}

void TProgressBar::WatchTerminalSize()
{
    struct sigaction Action {};
    Action.sa_handler = OnWindowChange;
    sigemptyset(&Action.sa_mask);
    // SA_RESTART lets restartable system calls resume after a resize instead of failing with
    // EINTR.
    Action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &Action, nullptr);
}

void TProgressBar::TerminalResized()
{
    Resizes.fetch_add(1);
}

void TProgressBar::Update(int64_t Position, int64_t Maximum)
{
    const auto Now = std::chrono::steady_clock::now();
    // Stays 0 for an unknown or zero total, so after the first draw only time or a resize causes a
    // redraw.
    const int Percent = Maximum > 0 ? static_cast<int>(std::clamp<double>(
                                          100.0 * static_cast<double>(Position) / static_cast<double>(Maximum), 0, 100))
                                    : 0;
    // Read once: a resize that lands after this load still differs from the stored count and
    // forces a redraw at the next Update.
    const unsigned SeenNow = Resizes.load();
    if (FDrawn && Percent == FLastPercent && SeenNow == FSeenResizes && Now - FLastDraw < RedrawInterval)
        return;
    FSeenResizes = SeenNow;
    FLastPercent = Percent;
    FLastDraw = Now;
    Draw(Position, Maximum, std::chrono::duration<double>(Now - FStart).count());
}

void TProgressBar::Draw(int64_t Position, int64_t Maximum, double Seconds)
{
    // An average since construction, not the current speed; left out at first, while the divisor
    // is close to zero.
    const std::string Rate =
        Seconds > 0.05 ? ByteCountText(static_cast<double>(Position) / Seconds) + "/s" : std::string();
    // Back to the line's start, the line, then clear what an older, longer
    // line left behind.
    std::fprintf(FTerminal, "\r%s\x1b[K", ProgressLine(FLastPercent, Position, Maximum, Rate, FColumns()).c_str());
    // The line has no newline, so a buffered stream could hold it back.
    std::fflush(FTerminal);
    FDrawn = true;
}

void TProgressBar::Finish()
{
    if (!FDrawn)
        return;
    std::fputs("\r\x1b[K", FTerminal);
    std::fflush(FTerminal);
    // Makes a second Finish do nothing and the next Update draw at once.
    FDrawn = false;
}

}  // namespace dz::cli
