// SPDX-License-Identifier: LGPL-2.1-or-later
// UTF-8 file and window texts to and from the wide strings the codec library
// speaks (UTF-32 wchar_t here, though the library writes a character beyond
// U+FFFF as a UTF-16 surrogate pair). Invalid input becomes U+FFFD; nothing
// throws.
#pragma once

#include <string>
#include <string_view>

namespace dz {

std::wstring WideFromUtf8(std::string_view Text) noexcept;
std::string Utf8FromWide(std::wstring_view Text) noexcept;

// Stored name bytes as text: valid UTF-8 decoded, every other byte kept as
// U+EF00 + byte (U+EF80..U+EFFF), as the codec library keeps the bytes of a
// name it cannot decode.
std::wstring WideKeepingStoredBytes(std::string_view Bytes);
// A UTF-8 path with every kept byte (U+EF80..U+EFFF) given back as the byte
// itself: the name on disk of an item whose stored name no code page
// decoded, so that no private-use character reaches a file name.
std::string WithStoredBytes(std::string_view Utf8Name);

// Makes the C library's character functions (and the codec library's name
// conversions, which use them) work in UTF-8 even when the environment names
// no UTF-8 locale.
void UseUtf8CharacterLocale() noexcept;

}  // namespace dz
