// SPDX-License-Identifier: LGPL-2.1-or-later
// The texts and times of the JSON listing, on their own.
#include <gtest/gtest.h>

#include <string>

#include "cli/json_listing.h"

using namespace dz;
using namespace dz::cli;

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsBytesThatAreNotUtf8)
{
    const struct {
        std::string Text;
        const char* Json;
    } Cases[] = {
        {"plain/path.txt", R"("plain/path.txt")"},
        {"Grüße – Ω 😀", R"("Grüße – Ω 😀")"},
        {"two\nlines\t\"q\"\\", R"("two\nlines\t\"q\"\\")"},
        {std::string("nul\0bell\x07" "del\x7f", 13), R"("nul\u0000bell\u0007del\u007f")"},
        // Not UTF-8: each such byte as a lone low surrogate of its value.
        {"caf\xe9", R"("caf\udce9")"},
        {"\xff\xfe", R"("\udcff\udcfe")"},
        {"cut \xc3", R"("cut \udcc3")"},
        {"overlong \xc0\xaf", R"("overlong \udcc0\udcaf")"},
        {"surrogate \xed\xa0\x80", R"("surrogate \udced\udca0\udc80")"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(JsonString(Case.Text), Case.Json) << Case.Json;
}

TEST(JsonString, TimesAreUtcWithTheFractionTheyHave)
{
    // 100-ns units since 1601.
    constexpr TFileTime Epoch = 116444736000000000ULL;
    EXPECT_EQ(JsonTime(Epoch + 1600000000ULL * 10000000ULL), "2020-09-13T12:26:40Z");
    EXPECT_EQ(JsonTime(Epoch + 1600000000ULL * 10000000ULL + 5000000ULL), "2020-09-13T12:26:40.5Z");
    EXPECT_EQ(JsonTime(Epoch + 1600000000ULL * 10000000ULL + 1ULL), "2020-09-13T12:26:40.0000001Z");
    EXPECT_EQ(FormatName("TDzGZipDecompressArchive"), "gzip");
    EXPECT_EQ(FormatName("TDz7zDecompressArchive"), "7z");
}
