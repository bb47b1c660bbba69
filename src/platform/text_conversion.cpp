// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/text_conversion.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace dz {

namespace {
constexpr wchar_t Replacement = 0xFFFD;

void AppendUtf8(std::string& Out, char32_t C)
{
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}
}  // namespace

std::wstring WideFromUtf8(std::string_view Text) noexcept
{
    std::wstring Out;
    try {
        Out.reserve(Text.size());
        size_t I = 0;
        const size_t N = Text.size();
        while (I < N) {
            const auto B0 = static_cast<unsigned char>(Text[I]);
            if (B0 < 0x80) {
                Out += static_cast<wchar_t>(B0);
                ++I;
                continue;
            }
            int Len = 0;
            char32_t C = 0;
            char32_t Min = 0;
            if ((B0 & 0xE0) == 0xC0) { Len = 2; C = B0 & 0x1F; Min = 0x80; }
            else if ((B0 & 0xF0) == 0xE0) { Len = 3; C = B0 & 0x0F; Min = 0x800; }
            else if ((B0 & 0xF8) == 0xF0) { Len = 4; C = B0 & 0x07; Min = 0x10000; }
            else { Out += Replacement; ++I; continue; }
            int Got = 1;
            while (Got < Len && I + static_cast<size_t>(Got) < N &&
                   (static_cast<unsigned char>(Text[I + static_cast<size_t>(Got)]) & 0xC0) == 0x80) {
                C = (C << 6) | (static_cast<unsigned char>(Text[I + static_cast<size_t>(Got)]) & 0x3F);
                ++Got;
            }
            I += static_cast<size_t>(Got);
            if (Got < Len || C < Min || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
                Out += Replacement;
            else
                Out += static_cast<wchar_t>(C);
        }
    } catch (...) {
        Out.clear();
    }
    return Out;
}

std::string Utf8FromWide(std::wstring_view Text) noexcept
{
    std::string Out;
    try {
        // Most names are ASCII throughout, or up to some point: that part is
        // copied unit by unit.
        Out.resize(Text.size());
        size_t Ascii = 0;
        while (Ascii < Text.size() && static_cast<char32_t>(Text[Ascii]) < 0x80) {
            Out[Ascii] = static_cast<char>(Text[Ascii]);
            ++Ascii;
        }
        Out.resize(Ascii);
        for (size_t I = Ascii; I < Text.size(); ++I) {
            auto C = static_cast<char32_t>(Text[I]);
            // The codec library writes characters beyond U+FFFF as UTF-16
            // surrogate pairs even in its 32-bit wide strings.
            if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Text.size()) {
                const auto Low = static_cast<char32_t>(Text[I + 1]);
                if (Low >= 0xDC00 && Low <= 0xDFFF) {
                    C = 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00);
                    ++I;
                }
            }
            if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
                C = Replacement;
            AppendUtf8(Out, C);
        }
    } catch (...) {
        Out.clear();
    }
    return Out;
}

void UseUtf8CharacterLocale() noexcept
{
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* Codeset = nl_langinfo(CODESET);
        if (Codeset != nullptr && std::strcmp(Codeset, "UTF-8") == 0)
            return;
    }
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace dz
