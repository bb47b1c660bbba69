// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/file_mask.h"

#include <cwctype>

#include "platform/text_conversion.h"

namespace dz {

// Tests file names against wildcard masks and cuts mask lists apart. MatchesFileMask answers the
// catch-all masks at once; otherwise it widens both texts and leaves the comparison to
// WildcardMatch.
std::wstring UpperCase(std::wstring Text)
{
    for (auto& C : Text)
        C = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(C)));
    return Text;
}

namespace {

// Greedy matching with one backtrack point: on a mismatch only the last '*'
// needs to swallow one more character, so the test stays linear-ish and
// never recurses.
bool WildcardMatch(const std::wstring& Name, const std::wstring& Mask)
{
    size_t N = 0;
    size_t M = 0;
    size_t StarMask = std::wstring::npos;
    size_t StarName = 0;
    while (N < Name.size()) {
        // A '*' in the mask is kept out of the literal comparison, so a name that itself holds '*'
        // still reaches the wildcard branch.
        if (M < Mask.size() && (Mask[M] == L'?' || (Mask[M] != L'*' && Mask[M] == Name[N]))) {
            ++N;
            ++M;
        } else if (M < Mask.size() && Mask[M] == L'*') {
            StarMask = M++;
            StarName = N;
        } else if (StarMask != std::wstring::npos) {
            // "*ab" against "aab": 'b' fails on the second 'a', so N goes back to 1 and "ab" then
            // matches.
            M = StarMask + 1;
            N = ++StarName;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a".
    while (M < Mask.size() && Mask[M] == L'*')
        ++M;
    return M == Mask.size();
}

}  // namespace

bool MatchesFileMask(const std::string& FileName, const std::string& Mask, bool CaseSensitive)
{
    if (Mask.empty() || Mask == "*" || Mask == "*.*")
        return true;
    std::wstring Name = WideFromUtf8(FileName);
    std::wstring Pattern = WideFromUtf8(Mask);
    // "makefile" becomes "makefile.", which also lets "make*.*" accept it.
    if (Name.find(L'.') == std::wstring::npos)
        Name += L'.';
    if (!CaseSensitive) {
        Name = UpperCase(std::move(Name));
        Pattern = UpperCase(std::move(Pattern));
    }
    return WildcardMatch(Name, Pattern);
}

void SplitAtSeparator(const std::string& Text, char Separator, std::vector<std::string>& List)
{
    List.clear();
    size_t Start = 0;
    while (Start < Text.size()) {
        const size_t At = Text.find(Separator, Start);
        if (At == std::string::npos) {
            List.push_back(Text.substr(Start));
            break;
        }
        List.push_back(Text.substr(Start, At - Start));
        // For "a;" Start becomes 2, the size, so no empty last part is added.
        Start = At + 1;
    }
}

}  // namespace dz
