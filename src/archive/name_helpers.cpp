#include "archive/name_helpers.h"

namespace dz {

std::wstring ExtensionOf(const std::wstring& Name)
{
    const auto Dot = Name.find_last_of(L'.');
    if (Dot == std::wstring::npos)
        return {};
    if (Name.find_first_of(L";\\/", Dot) != std::wstring::npos)
        return {};
    return Name.substr(Dot);
}

std::wstring ReplaceExtension(const std::wstring& Name, const std::wstring& NewExtension)
{
    const std::wstring Old = ExtensionOf(Name);
    return Name.substr(0, Name.size() - Old.size()) + NewExtension;
}

std::wstring NamePartOf(const std::wstring& Name)
{
    const auto Sep = Name.find_last_of(L";\\/");
    return Sep == std::wstring::npos ? Name : Name.substr(Sep + 1);
}

}  // namespace dz
