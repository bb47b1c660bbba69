// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/name_helpers.h"

#include <cstring>

#include "platform/file_system.h"

namespace dz {

namespace {

// Splits item paths and file names into folder, name and extension by looking at their characters
// alone. Both ExtensionOf overloads share one template, which takes the last dot and gives nothing
// when a separator follows it; ReplaceExtension cuts by the length of what ExtensionOf returns.
// DecodedFileName matches lists of suffixes instead.
template <typename TChar>
std::basic_string<TChar> ExtensionAfter(const std::basic_string<TChar>& Name, std::basic_string_view<TChar> Separators)
{
    const auto Dot = Name.find_last_of(TChar('.'));
    if (Dot == std::basic_string<TChar>::npos)
        return {};
    if (Name.find_first_of(Separators, Dot) != std::basic_string<TChar>::npos)
        return {};
    return Name.substr(Dot);
}

}  // namespace

std::wstring ExtensionOf(const std::wstring& Name, std::wstring_view Separators)
{
    return ExtensionAfter(Name, Separators);
}

std::string ExtensionOf(const std::string& Name, std::string_view Separators)
{
    return ExtensionAfter(Name, Separators);
}

std::wstring ReplaceExtension(const std::wstring& Name, const std::wstring& NewExtension)
{
    // Without an extension Old is empty and the new one is simply appended: "a.b/c" with ".x"
    // gives "a.b/c.x".
    const std::wstring Old = ExtensionOf(Name);
    return Name.substr(0, Name.size() - Old.size()) + NewExtension;
}

std::wstring NamePartOf(const std::wstring& Name)
{
    const auto Sep = Name.find_last_of(ItemPathSeparators);
    return Sep == std::wstring::npos ? Name : Name.substr(Sep + 1);
}

std::string DecodedFileName(const std::string& Name)
{
    const std::string File = ExtractFileName(Name);
    std::string Lower = File;
    // Only ASCII letters change, so Lower stays as long as File and a suffix found in it can be
    // cut from File: "A.TGZ" gives "A.tar".
    for (char& C : Lower)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    // Strictly longer, so a file called just ".gz" keeps its name.
    const auto EndsWith = [&](const std::string& End) {
        return Lower.size() > End.size() && Lower.compare(Lower.size() - End.size(), End.size(), End) == 0;
    };
    for (const char* Tarball : {".tgz", ".tpz", ".tbz2", ".tbz", ".txz", ".tzst", ".tlz", ".tlz4"})
        if (EndsWith(Tarball))
            return File.substr(0, File.size() - std::strlen(Tarball)) + ".tar";
    for (const char* Extension : {".gz", ".gzip", ".bz2", ".bzip2", ".xz", ".zst", ".zstd", ".lz", ".lz4", ".lzma"})
        if (EndsWith(Extension))
            return File.substr(0, File.size() - std::strlen(Extension));
    return File;
}

}  // namespace dz
