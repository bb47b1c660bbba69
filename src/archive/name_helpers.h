// SPDX-License-Identifier: LGPL-2.1-or-later
// Extension and name helpers. An item's path separates its parts with ';',
// '/' or '\' (archives use either); a file name of this system only with '/'.
#pragma once

#include <string>
#include <string_view>

namespace dz {

inline constexpr std::wstring_view ItemPathSeparators = L";\\/";
inline constexpr std::string_view FilePathSeparators = "/";

// From the last '.' to the end, the dot included, when none of Separators
// follows it; else empty.
std::wstring ExtensionOf(const std::wstring& Name, std::wstring_view Separators = ItemPathSeparators);
std::string ExtensionOf(const std::string& Name, std::string_view Separators = FilePathSeparators);
std::wstring ReplaceExtension(const std::wstring& Name, const std::wstring& NewExtension);
// After the last ';', '/' or '\'.
std::wstring NamePartOf(const std::wstring& Name);
// A compressed file's name (its folder dropped) without the compressor's
// extension (".tgz", ".tlz" and the like give ".tar"), or as it is when it
// has none of them.
std::string DecodedFileName(const std::string& File);

}  // namespace dz
