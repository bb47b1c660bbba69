// SPDX-License-Identifier: LGPL-2.1-or-later
#include "sevenzip/bstr.h"

#include <cstdlib>
#include <cstring>

namespace dz::sevenzip {

// Builds and reads strings whose pointer sits just past a four-byte length, so freeing and
// measuring both step back four bytes to the start of the malloc block. L"ab" takes 4 + 8 + 4
// bytes and stores 8: the terminator is not counted.
BSTR SysAllocString(std::wstring_view Text)
{
    const size_t Bytes = Text.size() * sizeof(wchar_t);
    auto* Block = static_cast<char*>(std::malloc(sizeof(uint32_t) + Bytes + sizeof(wchar_t)));
    if (Block == nullptr)
        return nullptr;
    const auto Length = static_cast<uint32_t>(Bytes);
    std::memcpy(Block, &Length, sizeof Length);
    auto* Chars = reinterpret_cast<wchar_t*>(Block + sizeof(uint32_t));
    if (Bytes != 0)
        std::memcpy(Chars, Text.data(), Bytes);
    Chars[Text.size()] = L'\0';
    return Chars;
}

void SysFreeString(BSTR Text) noexcept
{
    if (Text != nullptr)
        std::free(reinterpret_cast<char*>(Text) - sizeof(uint32_t));
}

uint32_t SysStringByteLen(BSTR Text) noexcept
{
    if (Text == nullptr)
        return 0;
    uint32_t Length = 0;
    // The prefix counts bytes, so divide by sizeof(wchar_t) for characters.
    std::memcpy(&Length, reinterpret_cast<const char*>(Text) - sizeof(uint32_t), sizeof Length);
    return Length;
}

}  // namespace dz::sevenzip
