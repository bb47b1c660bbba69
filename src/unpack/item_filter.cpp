// SPDX-License-Identifier: LGPL-2.1-or-later
#include "unpack/item_filter.h"

#include <fnmatch.h>

namespace dz {

// Shell patterns are matched against item paths here, both sides first brought to one form. The
// constructor converts the two pattern lists once. Takes converts each path it is asked about and
// marks, under FLock, the Only patterns that matched, which UnmatchedOnly reads back.
std::string PatternForm(const std::string& Text)
{
    std::string Form;
    Form.reserve(Text.size());
    for (const char C : Text)
        if (C != '/' || (!Form.empty() && Form.back() != '/'))
            Form += C;
    // Runs after repeated '/' are merged, so ".//./a/" is "././a/" here and ends as "a".
    while (Form.rfind("./", 0) == 0)
        Form.erase(0, 2);
    while (!Form.empty() && Form.back() == '/')
        Form.pop_back();
    return Form;
}

bool PatternTakes(const std::string& Pattern, const std::string& Path)
{
    if (::fnmatch(Pattern.c_str(), Path.c_str(), 0) == 0)
        return true;
    for (auto Slash = Path.find('/'); Slash != std::string::npos; Slash = Path.find('/', Slash + 1))
        if (::fnmatch(Pattern.c_str(), Path.substr(0, Slash).c_str(), 0) == 0)
            return true;
    return false;
}

// Members are initialised in their declared order: FOnlyGiven copies Only before it is moved from,
// and FOnlyMatched takes its size from the filled FOnly.
TItemFilter::TItemFilter(std::vector<std::string> Only, std::vector<std::string> Exclude)
    : FOnlyGiven(Only), FOnly(std::move(Only)), FExclude(std::move(Exclude)), FOnlyMatched(FOnly.size(), false)
{
    for (auto& Pattern : FOnly)
        Pattern = PatternForm(Pattern);
    for (auto& Pattern : FExclude)
        Pattern = PatternForm(Pattern);
}

bool TItemFilter::Takes(const std::string& Path) const
{
    const std::string Form = PatternForm(Path);
    bool Taken = FOnly.empty();
    // No early exit: each pattern that matches must be marked, even when an Exclude pattern then
    // drops the item.
    for (size_t I = 0; I < FOnly.size(); ++I)
        if (PatternTakes(FOnly[I], Form)) {
            Taken = true;
            std::lock_guard Guard(FLock);
            FOnlyMatched[I] = true;
        }
    if (!Taken)
        return false;
    for (const std::string& Pattern : FExclude)
        if (PatternTakes(Pattern, Form))
            return false;
    return true;
}

std::vector<std::string> TItemFilter::UnmatchedOnly() const
{
    std::lock_guard Guard(FLock);
    std::vector<std::string> Unmatched;
    for (size_t I = 0; I < FOnly.size(); ++I)
        if (!FOnlyMatched[I])
            Unmatched.push_back(FOnlyGiven[I]);
    return Unmatched;
}

}  // namespace dz
