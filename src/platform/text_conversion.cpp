// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/text_conversion.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace dz {

namespace {
// Converts names between UTF-8 and wide strings in two ways. WideFromUtf8 and Utf8FromWide put
// U+FFFD for whatever is malformed, which loses the original bytes. WideKeepingStoredBytes instead
// maps each byte that is not valid UTF-8 to a character in U+EF80..U+EFFF, and WithStoredBytes
// turns those back into bytes once the name has been written as UTF-8.
constexpr wchar_t Replacement = 0xFFFD;

// Writes one to four bytes by the size of C: U+20AC gives E2 82 AC. Surrogates and values above
// 0x10FFFF are not checked here; the caller replaces them first.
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

// Being noexcept, it answers a failed allocation with an empty string, which looks the same as
// empty input.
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
            // Min is the smallest value that needs this length; it exposes overlong forms such as
            // C0 80, which decodes to 0.
            if ((B0 & 0xE0) == 0xC0) { Len = 2; C = B0 & 0x1F; Min = 0x80; }
            else if ((B0 & 0xF0) == 0xE0) { Len = 3; C = B0 & 0x0F; Min = 0x800; }
            else if ((B0 & 0xF8) == 0xF0) { Len = 4; C = B0 & 0x07; Min = 0x10000; }
            else { Out += Replacement; ++I; continue; }
            // Stops at the first byte that is no continuation, which is then read as a new start:
            // E2 82 41 gives U+FFFD and "A".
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
        // Cuts off the unfilled rest, so that the loop below appends right after the ASCII part.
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

// Takes the user's character set when it is UTF-8 and C.UTF-8 otherwise. Only LC_CTYPE changes,
// but for the whole process.
void UseUtf8CharacterLocale() noexcept
{
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* Codeset = nl_langinfo(CODESET);
        if (Codeset != nullptr && std::strcmp(Codeset, "UTF-8") == 0)
            return;
    }
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::wstring WideKeepingStoredBytes(std::string_view Bytes)
{
    std::wstring Out;
    Out.reserve(Bytes.size());
    size_t I = 0;
    while (I < Bytes.size()) {
        const auto B0 = static_cast<unsigned char>(Bytes[I]);
        if (B0 < 0x80) {
            Out += static_cast<wchar_t>(B0);
            ++I;
            continue;
        }
        size_t Length = 0;
        char32_t C = 0;
        char32_t Least = 0;
        if ((B0 & 0xE0) == 0xC0) {
            Length = 2, C = B0 & 0x1F, Least = 0x80;
        } else if ((B0 & 0xF0) == 0xE0) {
            Length = 3, C = B0 & 0x0F, Least = 0x800;
        } else if ((B0 & 0xF8) == 0xF0) {
            Length = 4, C = B0 & 0x07, Least = 0x10000;
        }
        // Length is still 0 for a stray continuation byte or one from F8 up, which makes it
        // invalid at once.
        bool Valid = Length > 0 && I + Length <= Bytes.size();
        for (size_t K = 1; Valid && K < Length; ++K) {
            const auto B = static_cast<unsigned char>(Bytes[I + K]);
            Valid = (B & 0xC0) == 0x80;
            C = (C << 6) | (B & 0x3F);
        }
        // Characters of the kept-byte range itself would be read back as
        // bytes: they are kept as their bytes too.
        Valid = Valid && C >= Least && C <= 0x10FFFF && (C < 0xD800 || C > 0xDFFF) && !(C >= 0xEF80 && C <= 0xEFFF);
        if (!Valid) {
            // B0 is at least 0x80 here, so the result lies in U+EF80..U+EFFF: E9 becomes U+EFE9.
            // Only this one byte is consumed; those after it are tried afresh.
            Out += static_cast<wchar_t>(0xEF00 + B0);
            ++I;
            continue;
        }
        Out += static_cast<wchar_t>(C);
        I += Length;
    }
    return Out;
}

// Expects UTF-8 made from the result of WideKeepingStoredBytes. A real U+EF80 comes back whole
// too: its bytes EE BE 80 were kept as three characters, and each returns as one byte.
std::string WithStoredBytes(std::string_view Utf8Name)
{
    // Every character of the kept range starts with EE in UTF-8, so a name without that byte needs
    // no change.
    if (Utf8Name.find('\xEE') == std::string_view::npos)
        return std::string(Utf8Name);
    std::string Out;
    Out.reserve(Utf8Name.size());
    for (size_t I = 0; I < Utf8Name.size(); ++I) {
        if (Utf8Name[I] == '\xEE' && I + 2 < Utf8Name.size() && (Utf8Name[I + 1] == '\xBE' || Utf8Name[I + 1] == '\xBF')) {
            // U+EF80..U+EFFF: EE BE 80..BF and EE BF 80..BF.
            const auto Low = static_cast<unsigned char>(Utf8Name[I + 2]) & 0x3F;
            // The second byte tells the upper half from the lower: U+EFE9 is EE BF A9, and 0xC0 +
            // 0x29 gives back E9.
            const unsigned High = Utf8Name[I + 1] == '\xBE' ? 0x80 : 0xC0;
            Out += static_cast<char>(High + Low);
            I += 2;
            continue;
        }
        Out += Utf8Name[I];
    }
    return Out;
}

}  // namespace dz
