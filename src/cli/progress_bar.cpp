#include "cli/progress_bar.h"

#include <algorithm>

namespace dz::cli {

namespace {
constexpr int BarWidth = 24;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);
}  // namespace

std::string ByteCountText(double Bytes)
{
    static const char* const Units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    size_t Unit = 0;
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

TProgressBar::TProgressBar(std::FILE* Terminal)
    : FTerminal(Terminal), FStart(std::chrono::steady_clock::now()), FLastDraw(FStart)
{
}

void TProgressBar::Update(int64_t Position, int64_t Maximum)
{
    const auto Now = std::chrono::steady_clock::now();
    const int Percent =
        Maximum > 0 ? static_cast<int>(std::clamp<double>(100.0 * double(Position) / double(Maximum), 0, 100)) : 0;
    if (FDrawn && Percent == FLastPercent && Now - FLastDraw < RedrawInterval)
        return;
    FLastPercent = Percent;
    FLastDraw = Now;
    Draw(Position, Maximum, std::chrono::duration<double>(Now - FStart).count());
}

void TProgressBar::Draw(int64_t Position, int64_t Maximum, double Seconds)
{
    const double Fraction = Maximum > 0 ? std::clamp(double(Position) / double(Maximum), 0.0, 1.0) : 0.0;
    const int Filled = static_cast<int>(Fraction * BarWidth);
    std::string Bar(static_cast<size_t>(Filled), '#');
    Bar.append(static_cast<size_t>(BarWidth - Filled), '.');
    const std::string Rate = Seconds > 0.05 ? ByteCountText(double(Position) / Seconds) + "/s" : std::string();
    std::fprintf(FTerminal, "\r[%s] %3d%%  %s / %s  %s\x1b[K", Bar.c_str(), FLastPercent,
                 ByteCountText(double(std::max<int64_t>(Position, 0))).c_str(),
                 ByteCountText(double(std::max<int64_t>(Maximum, 0))).c_str(), Rate.c_str());
    std::fflush(FTerminal);
    FDrawn = true;
}

void TProgressBar::Finish()
{
    if (!FDrawn)
        return;
    std::fputs("\r\x1b[K", FTerminal);
    std::fflush(FTerminal);
    FDrawn = false;
}

}  // namespace dz::cli
