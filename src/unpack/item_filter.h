// SPDX-License-Identifier: LGPL-2.1-or-later
// The items a run takes by their paths: shell patterns to take (--only) and
// to leave out (--exclude).
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace dz {

class TItemFilter {
public:
    TItemFilter(std::vector<std::string> Only, std::vector<std::string> Exclude);

    // Whether the item of this path (as stored) is taken: no Only pattern,
    // or one of them takes it, and no Exclude pattern takes it. A pattern
    // takes a path that it matches whole (a shell pattern: '*' and '?' match
    // '/' too, "[...]" a class; a leading "./" and a trailing '/' are
    // ignored, on both sides) or whose folder (any leading part of it ending
    // before a '/') it matches: "docs" takes docs/a.txt. Safe from several
    // threads.
    bool Takes(const std::string& Path) const;
    // The Only patterns (as given) that took no path asked about so far.
    std::vector<std::string> UnmatchedOnly() const;
    bool Empty() const { return FOnly.empty() && FExclude.empty(); }

private:
    std::vector<std::string> FOnlyGiven;
    std::vector<std::string> FOnly;
    std::vector<std::string> FExclude;
    mutable std::mutex FLock;
    mutable std::vector<bool> FOnlyMatched;
};

// A pattern (or a path) as it is matched: a leading "./" (or '/') and
// trailing '/' dropped, repeated '/' made one.
std::string PatternForm(const std::string& Text);
// Whether Pattern takes Path, both in PatternForm.
bool PatternTakes(const std::string& Pattern, const std::string& Path);

}  // namespace dz
