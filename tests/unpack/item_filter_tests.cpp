// SPDX-License-Identifier: LGPL-2.1-or-later
// The items --only and --exclude take, by their paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unpack/item_filter.h"

using namespace dz;

namespace {

// Checks which paths a filter made of --only and --exclude patterns takes, and which --only
// patterns it reports as unmatched. Each case holds both lists, a path and the expected answer,
// and gets a filter of its own. The second test keeps one filter through several calls, because
// Takes also records which patterns have matched.
struct FilterCase {
    std::vector<std::string> Only;
    std::vector<std::string> Exclude;
    const char* Path;
    bool Taken;
};

}  // namespace

TEST(ItemFilter, PatternsTakePathsAndWhatIsBelowTheFoldersTheyName)
{
    // A plain name is matched by whole path parts from the start: "docs" takes docs/a.txt, but
    // neither docsx/a.txt nor src/docs. "*.txt" also reaches deep/down/a.txt.
    const std::vector<FilterCase> Cases = {
        {{}, {}, "any/thing", true},
        {{"docs"}, {}, "docs", true},
        {{"docs"}, {}, "docs/a.txt", true},
        {{"docs"}, {}, "docs/deep/b.txt", true},
        {{"docs"}, {}, "docsx/a.txt", false},
        {{"docs"}, {}, "src/docs", false},
        {{"docs/"}, {}, "./docs/a.txt", true},
        {{"./docs"}, {}, "/docs/a.txt", true},
        {{"*.txt"}, {}, "deep/down/a.txt", true},
        {{"*.txt"}, {}, "a.txt.gz", false},
        {{"d?cs/[ab].txt"}, {}, "docs/b.txt", true},
        {{"d?cs/[ab].txt"}, {}, "docs/c.txt", false},
        {{"docs//a.txt"}, {}, "docs/a.txt", true},
        {{"src", "docs"}, {}, "docs/a.txt", true},
        {{}, {"docs"}, "docs/a.txt", false},
        {{}, {"docs"}, "src/a.txt", true},
        {{"docs"}, {"*.bin"}, "docs/x.bin", false},
        {{"docs"}, {"*.bin"}, "docs/x.txt", true},
        {{"two\nlines"}, {}, "two\nlines/x", true},
    };
    for (const FilterCase& Case : Cases) {
        const TItemFilter Filter(Case.Only, Case.Exclude);
        EXPECT_EQ(Filter.Takes(Case.Path), Case.Taken) << Case.Path;
    }
}

TEST(ItemFilter, OnlyPatternsThatTookNothingAreNamedAsGiven)
{
    const TItemFilter Filter({"./docs/", "*.c", "none"}, {"docs"});
    EXPECT_FALSE(Filter.Takes("docs/a.txt"));  // taken by --only, left out by --exclude: still matched
    EXPECT_FALSE(Filter.Takes("README"));
    EXPECT_EQ(Filter.UnmatchedOnly(), (std::vector<std::string>{"*.c", "none"}));
    // This match comes after the first report, so the next one must have dropped "*.c".
    EXPECT_TRUE(Filter.Takes("src/main.c"));
    EXPECT_EQ(Filter.UnmatchedOnly(), std::vector<std::string>{"none"});
}
