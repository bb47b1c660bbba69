// SPDX-License-Identifier: LGPL-2.1-or-later
// Item names stored in a legacy code page (zips without the UTF-8 flag).
// The codec library hands such a name back with every byte it could not read
// as UTF-8 turned into U+EF00 + byte (U+EF80..U+EFFF), so the stored bytes
// can be recovered and decoded with the code page the archive was made in,
// detected once over all such names of the archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// True when the library left bytes of this name undecoded.
bool HoldsUndecodedBytes(std::wstring_view Name) noexcept;
// The same for the name in UTF-8, where each such character is EE BE xx or EE BF xx.
bool HoldsUndecodedBytes(std::string_view Utf8Name) noexcept;
// The bytes as stored in the archive.
std::string StoredNameBytes(std::wstring_view Name);

// The code page (an iconv name) that decodes these stored names best: the
// detector's verdict where it can be trusted, otherwise the DOS code page of
// the language it saw, or CP437, the zip format's own default.
std::string DetectNameCodePage(const std::vector<std::string>& StoredNames);

// The bytes decoded with the code page; none when it cannot convert them.
std::optional<std::wstring> DecodeName(std::string_view Bytes, const std::string& CodePage);

// True when iconv knows the code page.
bool CodePageKnown(const std::string& CodePage);

// The names with every one that holds undecoded bytes decoded with CodePage,
// or with the code page detected over all of them when CodePage is empty.
// Names that cannot be decoded keep their form; the others are untouched.
std::vector<std::wstring> DecodeLegacyNames(std::vector<std::wstring> Names, const std::string& CodePage);

}  // namespace dz
