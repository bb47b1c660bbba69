// Extension and name helpers on wide names. Separators: '.', ';', '/' and
// '\' (item paths may use either; file names use '/').
#pragma once

#include <string>

namespace dz {

// From the last '.' to the end, when no ';', '/' or '\' follows it; else empty.
std::wstring ExtensionOf(const std::wstring& Name);
std::wstring ReplaceExtension(const std::wstring& Name, const std::wstring& NewExtension);
// After the last ';', '/' or '\'.
std::wstring NamePartOf(const std::wstring& Name);

}  // namespace dz
