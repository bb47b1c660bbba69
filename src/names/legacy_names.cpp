// SPDX-License-Identifier: LGPL-2.1-or-later
#include "names/legacy_names.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/text_conversion.h"

namespace dz {

namespace {

// A byte 0x80..0xFF that is no part of valid UTF-8 comes back as U+EF00 + byte.
constexpr char32_t ByteMarkBase = 0xEF00;
constexpr char32_t FirstByteMark = 0xEF80;
constexpr char32_t LastByteMark = 0xEFFF;

bool IsByteMark(char32_t C)
{
    return C >= FirstByteMark && C <= LastByteMark;
}

// The code pages worth trying for a verdict of the detector, best first. Zip
// names from Windows are in its DOS code page (some tools write the ANSI one);
// the detector knows the languages but is trained on the other code pages of
// each, so its verdict mostly names the language. For Latin text it cannot
// tell the DOS code pages apart at all: those verdicts fall to the default.
struct TVerdict {
    const char* Detected;
    std::vector<const char*> CodePages;
};

const std::vector<TVerdict>& Verdicts()
{
    static const std::vector<TVerdict> Table = {
        {"SHIFT_JIS", {"CP932"}},
        {"EUC-JP", {"EUC-JP", "CP932"}},
        {"GB18030", {"GB18030"}},
        {"BIG5", {"CP950"}},
        {"EUC-TW", {"EUC-TW", "CP950"}},
        {"EUC-KR", {"CP949"}},
        {"UHC", {"CP949"}},
        {"IBM866", {"CP866", "CP1251"}},
        {"WINDOWS-1251", {"CP1251", "CP866"}},
        {"KOI8-R", {"CP866", "CP1251"}},
        {"ISO-8859-5", {"CP866", "CP1251"}},
        {"MAC-CYRILLIC", {"CP866", "CP1251"}},
        {"IBM855", {"CP866", "CP1251"}},
        {"ISO-8859-7", {"CP737", "CP1253"}},
        {"WINDOWS-1253", {"CP737", "CP1253"}},
        {"ISO-8859-8", {"CP862", "CP1255"}},
        {"WINDOWS-1255", {"CP862", "CP1255"}},
        {"ISO-8859-6", {"CP1256"}},
        {"WINDOWS-1256", {"CP1256"}},
        {"ISO-8859-9", {"CP857", "CP437", "CP850", "CP1254"}},
        {"TIS-620", {"CP874"}},
        {"ISO-8859-11", {"CP874"}},
        {"WINDOWS-1258", {"CP1258"}},
        {"ISO-8859-13", {"CP775", "CP1257"}},
        {"WINDOWS-1257", {"CP775", "CP1257"}},
        {"ISO-8859-4", {"CP775", "CP1257"}},
    };
    return Table;
}

// When the detector is unsure (few names, or Latin text): the zip format's
// own default first, then the Western and Central European DOS code pages,
// then the East Asian ones, which win only where every Latin reading is odd.
const std::vector<const char*> DefaultCodePages = {"CP437", "CP850", "CP852", "CP932", "GB18030", "CP949", "CP950"};

enum class TScript { None, Latin, Greek, Cyrillic, Other };

// Letters of the scripts names are written in, and the punctuation they use.
TScript ScriptOf(char32_t C)
{
    if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'))
        return TScript::Latin;
    if (C < 0x80)
        return TScript::None;
    if ((C >= 0xC0 && C <= 0x24F && C != 0xD7 && C != 0xF7) || (C >= 0x1E00 && C <= 0x1EFF))
        return TScript::Latin;
    if (C >= 0x386 && C <= 0x3CE)
        return TScript::Greek;
    if (C >= 0x400 && C <= 0x4FF)
        return TScript::Cyrillic;
    if ((C >= 0x5D0 && C <= 0x5EA) || (C >= 0x620 && C <= 0x64A) || (C >= 0x660 && C <= 0x669) ||
        (C >= 0xE01 && C <= 0xE5B) || (C >= 0x3040 && C <= 0x30FF) || (C >= 0x3400 && C <= 0x9FFF) ||
        (C >= 0xAC00 && C <= 0xD7A3) || (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFF10 && C <= 0xFF9F) ||
        (C >= 0x20000 && C <= 0x3FFFF))
        return TScript::Other;
    return TScript::None;
}

bool IsNamePunctuation(char32_t C)
{
    return C == 0xAB || C == 0xBB || C == 0xB7 || (C >= 0x2010 && C <= 0x201F) || C == 0x2116 ||
           (C >= 0x3000 && C <= 0x303F) || (C >= 0xFF01 && C <= 0xFF0F);
}

// How unlike a real name a decoding looks: characters outside letters and
// name punctuation (box drawing, symbols, controls), and switches between
// Latin, Greek and Cyrillic letters inside a word.
int Oddness(std::wstring_view Name)
{
    int Odd = 0;
    TScript Previous = TScript::None;
    for (const wchar_t W : Name) {
        const auto C = static_cast<char32_t>(W);
        const TScript Script = ScriptOf(C);
        if (C < 0x20 || (C >= 0x7F && Script == TScript::None && !IsNamePunctuation(C)))
            ++Odd;
        if (Script != TScript::None && Script != TScript::Other && Previous != TScript::None &&
            Previous != TScript::Other && Script != Previous)
            ++Odd;
        Previous = Script;
    }
    return Odd;
}

std::string DetectorVerdict(const std::vector<std::string>& StoredNames)
{
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> Detector(uchardet_new(),
                                                                                    uchardet_delete);
    if (!Detector)
        return {};
    for (const std::string& Name : StoredNames) {
        uchardet_handle_data(Detector.get(), Name.data(), Name.size());
        uchardet_handle_data(Detector.get(), "\n", 1);
    }
    uchardet_data_end(Detector.get());
    const char* Charset = uchardet_get_charset(Detector.get());
    std::string Verdict = Charset != nullptr ? Charset : "";
    for (char& C : Verdict)
        if (C >= 'a' && C <= 'z')
            C = static_cast<char>(C - 'a' + 'A');
    return Verdict;
}

}  // namespace

bool HoldsUndecodedBytes(std::wstring_view Name) noexcept
{
    for (const wchar_t W : Name)
        if (IsByteMark(static_cast<char32_t>(W)))
            return true;
    return false;
}

bool HoldsUndecodedBytes(std::string_view Utf8Name) noexcept
{
    for (size_t At = Utf8Name.find('\xEE'); At != std::string_view::npos; At = Utf8Name.find('\xEE', At + 1))
        if (At + 1 < Utf8Name.size() && (Utf8Name[At + 1] == '\xBE' || Utf8Name[At + 1] == '\xBF'))
            return true;
    return false;
}

std::string StoredNameBytes(std::wstring_view Name)
{
    std::string Bytes;
    size_t Start = 0;
    for (size_t I = 0; I <= Name.size(); ++I) {
        if (I < Name.size() && !IsByteMark(static_cast<char32_t>(Name[I])))
            continue;
        Bytes += Utf8FromWide(Name.substr(Start, I - Start));
        if (I < Name.size())
            Bytes += static_cast<char>(static_cast<char32_t>(Name[I]) - ByteMarkBase);
        Start = I + 1;
    }
    return Bytes;
}

bool CodePageKnown(const std::string& CodePage)
{
    const iconv_t Converter = iconv_open("UTF-8", CodePage.c_str());
    if (Converter == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(Converter);
    return true;
}

std::optional<std::wstring> DecodeName(std::string_view Bytes, const std::string& CodePage)
{
    const iconv_t Converter = iconv_open("UTF-8", CodePage.c_str());
    if (Converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string In(Bytes);
    std::string Out(In.size() * 4 + 16, '\0');
    char* InPointer = In.data();
    size_t InLeft = In.size();
    char* OutPointer = Out.data();
    size_t OutLeft = Out.size();
    const size_t Result = iconv(Converter, &InPointer, &InLeft, &OutPointer, &OutLeft);
    const bool Flushed = iconv(Converter, nullptr, nullptr, &OutPointer, &OutLeft) != static_cast<size_t>(-1);
    iconv_close(Converter);
    if (Result == static_cast<size_t>(-1) || InLeft != 0 || !Flushed)
        return std::nullopt;
    Out.resize(Out.size() - OutLeft);
    return WideFromUtf8(Out);
}

std::string DetectNameCodePage(const std::vector<std::string>& StoredNames)
{
    const std::string Verdict = DetectorVerdict(StoredNames);
    const std::vector<const char*>* Candidates = &DefaultCodePages;
    for (const TVerdict& Known : Verdicts())
        if (Verdict == Known.Detected)
            Candidates = &Known.CodePages;
    // The first candidate whose names look least odd; a name it cannot
    // convert at all counts as very odd.
    constexpr int Unconvertible = 1000;
    std::string Best;
    int BestOddness = std::numeric_limits<int>::max();
    for (const char* CodePage : *Candidates) {
        int Total = 0;
        for (const std::string& Name : StoredNames) {
            const std::optional<std::wstring> Decoded = DecodeName(Name, CodePage);
            Total += Decoded ? Oddness(*Decoded) : Unconvertible;
        }
        if (Total < BestOddness) {
            Best = CodePage;
            BestOddness = Total;
        }
    }
    return Best;
}

std::vector<std::wstring> DecodeLegacyNames(std::vector<std::wstring> Names, const std::string& CodePage)
{
    std::vector<size_t> Legacy;
    std::vector<std::string> Stored;
    for (size_t I = 0; I < Names.size(); ++I) {
        if (HoldsUndecodedBytes(Names[I])) {
            Legacy.push_back(I);
            Stored.push_back(StoredNameBytes(Names[I]));
        }
    }
    if (Legacy.empty())
        return Names;
    const std::string Chosen = CodePage.empty() ? DetectNameCodePage(Stored) : CodePage;
    for (size_t I = 0; I < Legacy.size(); ++I)
        if (std::optional<std::wstring> Decoded = DecodeName(Stored[I], Chosen))
            Names[Legacy[I]] = std::move(*Decoded);
    return Names;
}

}  // namespace dz
