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

// Makes the C library's character functions (and the codec library's name
// conversions, which use them) work in UTF-8 even when the environment names
// no UTF-8 locale.
void UseUtf8CharacterLocale() noexcept;

}  // namespace dz
