// SPDX-License-Identifier: LGPL-2.1-or-later
// The command line's progress line: cut to the terminal's width, drawn anew
// at the new width when the terminal is resized.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/progress_bar.h"

namespace dz::cli {
namespace {

struct TLineCase {
    int Columns;
    const char* Line;
};

TEST(ProgressLine, FitsTheWidthDroppingRateThenCountsThenBar)
{
    const int64_t MiB = 1024 * 1024;
    const std::vector<TLineCase> Cases = {
        {120, "[############............]  50%  15.0 MiB / 30.0 MiB  7.5 MiB/s"},
        {64, "[############............]  50%  15.0 MiB / 30.0 MiB  7.5 MiB/s"},
        {63, "[###########............]  50%  15.0 MiB / 30.0 MiB  7.5 MiB/s"},
        {40, "[#####......]  50%  15.0 MiB / 30.0 MiB"},
        {34, "[##...]  50%  15.0 MiB / 30.0 MiB"},
        {33, "[############............]  50%"},
        {13, "[##...]  50%"},
        {12, " 50%"},
        {3, " 5"},
        {0, ""},
    };
    for (const TLineCase& Case : Cases) {
        const std::string Line = ProgressLine(50, 15 * MiB, 30 * MiB, "7.5 MiB/s", Case.Columns);
        EXPECT_EQ(Line, Case.Line) << Case.Columns << " columns";
        EXPECT_LE(static_cast<int>(Line.size()), std::max(Case.Columns - 1, 0)) << Case.Columns << " columns";
    }
    EXPECT_EQ(ProgressLine(100, 5, 5, "", 80), "[########################] 100%  5 B / 5 B");
}

// A total not known (a pipe): the bytes read and the rate, no bar, no percent.
TEST(ProgressLine, AnUnknownTotalShowsTheBytesReadAlone)
{
    const int64_t MiB = 1024 * 1024;
    const std::vector<TLineCase> Cases = {
        {80, "15.0 MiB  7.5 MiB/s"},
        {20, "15.0 MiB  7.5 MiB/s"},
        {19, "15.0 MiB"},
        {5, "15.0"},
        {0, ""},
    };
    for (const TLineCase& Case : Cases)
        EXPECT_EQ(ProgressLine(0, 15 * MiB, UnknownTotal, "7.5 MiB/s", Case.Columns), Case.Line)
            << Case.Columns << " columns";
    EXPECT_EQ(ProgressLine(0, 5, UnknownTotal, "", 80), "5 B");
}

// What the bar wrote: the lines between carriage returns, without the
// clearing sequences.
std::vector<std::string> DrawnLines(std::FILE* File)
{
    std::fflush(File);
    std::rewind(File);
    std::string Text;
    for (int C = std::fgetc(File); C != EOF; C = std::fgetc(File))
        Text += static_cast<char>(C);
    std::vector<std::string> Lines;
    size_t Start = 0;
    while ((Start = Text.find('\r', Start)) != std::string::npos) {
        const size_t End = Text.find("\x1b[K", Start);
        Lines.push_back(Text.substr(Start + 1, End - Start - 1));
        Start = End;
    }
    return Lines;
}

TEST(ProgressBar, ResizedTerminalGetsTheLineAtItsNewWidth)
{
    std::FILE* File = std::tmpfile();
    ASSERT_NE(File, nullptr);
    int Columns = 80;
    TProgressBar Bar(File, [&Columns] { return Columns; });
    Bar.Update(10, 100);
    // The same percent at once: nothing new to draw.
    Bar.Update(10, 100);
    Columns = 20;
    Bar.Update(10, 100);
    // The terminal says it changed.
    TProgressBar::TerminalResized();
    Bar.Update(10, 100);
    Bar.Finish();
    const std::vector<std::string> Lines = DrawnLines(File);
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0], "[##......................]  10%  10 B / 100 B");
    EXPECT_EQ(Lines[1], "[#...........]  10%");
    EXPECT_EQ(Lines[2], "") << "the end clears the line";
    std::fclose(File);
}

}  // namespace
}  // namespace dz::cli
