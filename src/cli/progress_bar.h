// The progress line that dozidevo-cli draws on a terminal: bar, percent,
// bytes done of the total and the rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dz::cli {

// "12.3 MiB" style, binary units.
std::string ByteCountText(double Bytes);

class TProgressBar {
public:
    explicit TProgressBar(std::FILE* Terminal);
    // Redraws at most every tenth of a second, or when the percent changes.
    void Update(int64_t Position, int64_t Maximum);
    // Clears the line, so that what follows starts on a clean one.
    void Finish();

private:
    void Draw(int64_t Position, int64_t Maximum, double Seconds);

    std::FILE* FTerminal;
    std::chrono::steady_clock::time_point FStart;
    std::chrono::steady_clock::time_point FLastDraw;
    int FLastPercent = -1;
    bool FDrawn = false;
};

}  // namespace dz::cli
