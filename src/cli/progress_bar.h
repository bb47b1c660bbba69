// SPDX-License-Identifier: LGPL-2.1-or-later
// The progress line that dozidevo-cli draws on a terminal: bar, percent,
// bytes done of the total and the rate, cut to the terminal's width and drawn
// anew when the terminal is resized.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace dz::cli {

// "12.3 MiB" style, binary units.
std::string ByteCountText(double Bytes);

// A Maximum for a total not known (standard input read as it comes): the
// line shows the bytes done and the rate alone.
inline constexpr int64_t UnknownTotal = -1;

// The line for Columns columns, never longer than Columns - 1 characters (a
// line that reaches the last column wraps on many terminals). What does not
// fit goes first the rate, then the byte counts, then the bar.
std::string ProgressLine(int Percent, int64_t Position, int64_t Maximum, const std::string& Rate, int Columns);

class TProgressBar {
public:
    // Columns answers the terminal's width; by default that of Terminal's
    // descriptor (80 when it has none).
    explicit TProgressBar(std::FILE* Terminal, std::function<int()> Columns = {});
    // Redraws at most every tenth of a second, or when the percent changes
    // or the terminal has been resized.
    void Update(int64_t Position, int64_t Maximum);
    // Clears the line, so that what follows starts on a clean one.
    void Finish();

    // Makes SIGWINCH reach every bar (a handler that only notes the resize).
    static void WatchTerminalSize();
    // What the handler does: the next Update redraws at the new width.
    static void TerminalResized();

private:
    void Draw(int64_t Position, int64_t Maximum, double Seconds);

    std::FILE* FTerminal;
    std::function<int()> FColumns;
    std::chrono::steady_clock::time_point FStart;
    std::chrono::steady_clock::time_point FLastDraw;
    int FLastPercent = -1;
    unsigned FSeenResizes = 0;
    bool FDrawn = false;
};

}  // namespace dz::cli
