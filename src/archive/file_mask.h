// SPDX-License-Identifier: LGPL-2.1-or-later
// File-name masks as the format registry uses them, and splitting a mask list
// at its separator.
#pragma once

#include <string>
#include <vector>

namespace dz {

// Whether the whole of FileName matches the whole of Mask. '*' matches any run
// of characters (none included, '/' too), '?' exactly one character, every
// other character only itself. An empty mask, "*" and "*.*" match every name.
// A name without any '.' is tested with a '.' appended, so "*." matches the
// names that hold no dot at all. Unless CaseSensitive, both are upper-cased
// first. Works on characters, not bytes: FileName and Mask are UTF-8.
bool MatchesFileMask(const std::string& FileName, const std::string& Mask, bool CaseSensitive);

// Text with every character upper-cased as the locale's wide classification
// says (the comparison rule of masks and of compound extensions).
std::wstring UpperCase(std::wstring Text);

// Clears List and fills it with the parts of Text between separators: "a;;b"
// gives "a", "" and "b"; a trailing separator adds nothing ("a;" gives "a");
// the empty text gives no part.
void SplitAtSeparator(const std::string& Text, char Separator, std::vector<std::string>& List);

}  // namespace dz
