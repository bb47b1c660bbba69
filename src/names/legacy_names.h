// SPDX-License-Identifier: LGPL-2.1-or-later
// Item names stored in a legacy code page (zips without the UTF-8 flag, tar
// without a declared character set, cpio, LHA, ARJ, CAB without its UTF-8
// flag, old RAR). The codec library hands such a name back with every byte it
// could not read as UTF-8 turned into U+EF00 + byte (U+EF80..U+EFFF), and so
// does WideKeepingStoredBytes for names read raw, so the stored bytes can be
// recovered and decoded with the code page the archive was made in, detected
// once over all such names of the archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_conversion.h"

namespace dz {

// True when the library left bytes of this name undecoded.
bool HoldsUndecodedBytes(std::wstring_view Name) noexcept;
// The same for the name in UTF-8, where each such character is EE BE xx or EE BF xx.
bool HoldsUndecodedBytes(std::string_view Utf8Name) noexcept;
// The bytes as stored in the archive.
std::string StoredNameBytes(std::wstring_view Name);

// The code page (an iconv name) that decodes these stored names best: the
// detector's verdict where it can be trusted, with the related code pages
// the verdict is often mistaken for; otherwise the legacy code pages of the
// user's own language first (from LC_ALL, LC_CTYPE or LANG), then CP437, the
// zip format's own default, and the other DOS and East Asian code pages.
// Empty when not even the best reading looks like names: their bytes are
// then kept as they are.
// SplitAtBackslash: the reader took every byte 0x5C for a separator (as
// for formats made on Windows), so that the second byte of a double-byte
// character may have become one (see StoredBytesFor).
std::string DetectNameCodePage(const std::vector<std::string>& StoredNames, bool SplitAtBackslash = false);

// Whether CodePage reads the stored name as a name: it converts it, and
// nothing of the result looks odd.
bool ReadsAsNames(const std::string& StoredName, const std::string& CodePage);

// The legacy code pages of the user's language, best first; empty for a
// language without any (or none set).
std::vector<std::string> UserLanguageCodePages();

// The stored bytes of a name as Codepage reads them: a double-byte code page
// whose second bytes include 0x5C ('\') has that byte back where a reader
// took it for a separator (a lead byte followed by '/' or '\').
std::string StoredBytesFor(std::string_view StoredName, const std::string& CodePage);

// The bytes decoded with the code page; none when it cannot convert them.
std::optional<std::wstring> DecodeName(std::string_view Bytes, const std::string& CodePage);

// True when iconv knows the code page.
bool CodePageKnown(const std::string& CodePage);

// The names with every one that holds undecoded bytes decoded with CodePage,
// or with the code page detected over all of them when CodePage is empty.
// Names that cannot be decoded keep their form; the others are untouched.
std::vector<std::wstring> DecodeLegacyNames(std::vector<std::wstring> Names, const std::string& CodePage,
                                            bool SplitAtBackslash = false);

}  // namespace dz
