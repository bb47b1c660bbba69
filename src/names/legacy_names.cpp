// SPDX-License-Identifier: LGPL-2.1-or-later
#include "names/legacy_names.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
        {"ISO-2022-JP", {"CP932", "EUC-JP"}},
        {"GB18030", {"GB18030"}},
        {"BIG5", {"CP950"}},
        {"EUC-TW", {"EUC-TW", "CP950"}},
        {"EUC-KR", {"CP949"}},
        {"UHC", {"CP949"}},
        // Unix archives (tar, cpio) keep KOI8-R names too, which the
        // detector may take for another Cyrillic or a Hebrew code page.
        {"IBM866", {"CP866", "CP1251", "KOI8-R"}},
        {"WINDOWS-1251", {"CP1251", "CP866", "KOI8-R"}},
        {"KOI8-R", {"KOI8-R", "CP866", "CP1251"}},
        {"ISO-8859-5", {"CP866", "CP1251", "KOI8-R"}},
        {"MAC-CYRILLIC", {"CP866", "CP1251", "KOI8-R"}},
        {"IBM855", {"CP866", "CP1251", "KOI8-R"}},
        {"ISO-8859-7", {"CP737", "CP1253"}},
        {"WINDOWS-1253", {"CP737", "CP1253"}},
        {"ISO-8859-8", {"CP862", "CP1255", "KOI8-R"}},
        {"WINDOWS-1255", {"CP862", "CP1255", "KOI8-R"}},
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
// The legacy code pages of the other languages, tried last.
const std::vector<const char*> OtherCodePages = {"CP1251", "KOI8-R", "CP866", "EUC-JP", "CP1253", "CP737",
                                                 "CP1255", "CP862", "CP1256", "CP874"};

enum class TScript { None, Latin, Greek, Cyrillic, Hebrew, Other };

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
    if (C >= 0x5D0 && C <= 0x5EA)
        return TScript::Hebrew;
    if ((C >= 0x620 && C <= 0x64A) || (C >= 0x660 && C <= 0x669) ||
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

bool IsUpper(char32_t C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 0x400 && C <= 0x42F) || (C >= 0x391 && C <= 0x3A9);
}

bool IsLower(char32_t C)
{
    return (C >= 'a' && C <= 'z') || (C >= 0x430 && C <= 0x45F) || (C >= 0x3B1 && C <= 0x3C9);
}

// Hebrew letters that have a final form (kaf, mem, nun, pe, tsadi), and
// those final forms.
bool IsHebrewWithFinalForm(char32_t C)
{
    return C == 0x5DB || C == 0x5DE || C == 0x5E0 || C == 0x5E4 || C == 0x5E6;
}

bool IsHebrewFinal(char32_t C)
{
    return C == 0x5DA || C == 0x5DD || C == 0x5DF || C == 0x5E3 || C == 0x5E5;
}

// How unlike a real name a decoding looks: characters outside letters and
// name punctuation (box drawing, symbols, controls), switches between Latin,
// Greek, Cyrillic and Hebrew letters inside a word, a capital after a small
// letter inside a word (KOI8-R and CP1251 swap the cases), a letter three
// times over, a Cyrillic or Greek word in capitals alone, Thai digits, and
// Hebrew words breaking the final-letter rule
// (what KOI8-R capitals read as CP1255 give).
int Oddness(std::wstring_view Name)
{
    int Odd = 0;
    TScript Previous = TScript::None;
    char32_t Before = 0;
    for (size_t I = 0; I < Name.size(); ++I) {
        const auto C = static_cast<char32_t>(Name[I]);
        const TScript Script = ScriptOf(C);
        // Half-width katakana are rare in names, but are what Shift_JIS
        // makes of most other double-byte text.
        if (C < 0x20 || (C >= 0x7F && Script == TScript::None && !IsNamePunctuation(C)) ||
            (C >= 0xFF61 && C <= 0xFF9F))
            ++Odd;
        if (Script != TScript::None && Script != TScript::Other && Previous != TScript::None &&
            Previous != TScript::Other && Script != Previous)
            ++Odd;
        if (IsUpper(C) && IsLower(Before) && Script != TScript::Latin)
            ++Odd;
        // No word repeats one letter three times over; filler bytes do.
        if (C >= 0x80 && I >= 2 && Name[I - 1] == Name[I] && Name[I - 2] == Name[I])
            ++Odd;
        // A word of Cyrillic or Greek capitals alone is rarer than one of
        // small letters, which is what KOI8-R and CP1251 make of each other.
        if (IsUpper(C) && C >= 0x80 && (I + 1 == Name.size() || !IsUpper(static_cast<char32_t>(Name[I + 1])))) {
            size_t Start = I;
            while (Start > 0 && IsUpper(static_cast<char32_t>(Name[Start - 1])))
                --Start;
            if (I - Start >= 2 && (Start == 0 || !IsLower(static_cast<char32_t>(Name[Start - 1]))))
                ++Odd;
        }
        // Names are numbered with ASCII digits: Thai ones are what CP874
        // makes of the capitals of KOI8-R.
        if (C >= 0xE50 && C <= 0xE59)
            ++Odd;
        if (Script == TScript::Hebrew) {
            const bool WordEnds = I + 1 == Name.size() || ScriptOf(static_cast<char32_t>(Name[I + 1])) != TScript::Hebrew;
            if ((WordEnds && IsHebrewWithFinalForm(C)) || (!WordEnds && IsHebrewFinal(C)))
                ++Odd;
        }
        Previous = Script;
        Before = C;
    }
    return Odd;
}

// Lead bytes of the double-byte code pages whose second byte may be 0x5C.
bool IsLeadByte(uint8_t B, const std::string& CodePage)
{
    if (CodePage == "CP932" || CodePage == "SHIFT_JIS" || CodePage == "SJIS")
        return (B >= 0x81 && B <= 0x9F) || (B >= 0xE0 && B <= 0xFC);
    if (CodePage == "GBK" || CodePage == "GB18030" || CodePage == "CP936" || CodePage == "CP950" ||
        CodePage == "BIG5" || CodePage == "BIG5-HKSCS")
        return B >= 0x81 && B <= 0xFE;
    return false;
}

// How many characters of a double-byte code page end in the byte 0x5C: a
// reading that takes such a byte for a backslash (or the separator a reader
// made of it) splits a character, so each one speaks for this code page.
int SecondBytesAsBackslash(const std::string& Bytes, const std::string& CodePage)
{
    int Count = 0;
    for (size_t I = 0; I + 1 < Bytes.size(); ++I) {
        if (!IsLeadByte(static_cast<uint8_t>(Bytes[I]), CodePage))
            continue;
        Count += Bytes[I + 1] == '\\' ? 1 : 0;
        ++I;
    }
    return Count;
}

// The legacy code pages of a language (its ISO 639 code), best first.
std::vector<std::string> LanguageCodePages(const std::string& Locale)
{
    const std::string Language = Locale.substr(0, Locale.find_first_of("_.@"));
    const std::string Territory =
        Locale.find('_') != std::string::npos ? Locale.substr(Locale.find('_') + 1, 2) : std::string();
    if (Language == "ru" || Language == "be" || Language == "bg" || Language == "mk" || Language == "sr")
        return {"CP1251", "CP866", "KOI8-R"};
    if (Language == "uk")
        return {"CP1251", "CP866", "KOI8-U"};
    if (Language == "ja")
        return {"CP932", "EUC-JP"};
    if (Language == "zh")
        return Territory == "TW" || Territory == "HK" ? std::vector<std::string>{"CP950"}
                                                      : std::vector<std::string>{"GB18030"};
    if (Language == "ko")
        return {"CP949"};
    if (Language == "el")
        return {"CP737", "CP1253"};
    if (Language == "he" || Language == "iw")
        return {"CP862", "CP1255"};
    if (Language == "ar" || Language == "fa")
        return {"CP1256"};
    if (Language == "th")
        return {"CP874"};
    if (Language == "tr" || Language == "az")
        return {"CP857", "CP1254"};
    if (Language == "vi")
        return {"CP1258"};
    if (Language == "lt" || Language == "lv" || Language == "et")
        return {"CP775", "CP1257"};
    if (Language == "pl" || Language == "cs" || Language == "sk" || Language == "hu" || Language == "sl" ||
        Language == "hr" || Language == "ro" || Language == "bs")
        return {"CP852", "CP1250"};
    if (Language == "de" || Language == "fr" || Language == "es" || Language == "it" || Language == "pt" ||
        Language == "nl" || Language == "da" || Language == "sv" || Language == "no" || Language == "nb" ||
        Language == "fi" || Language == "is" || Language == "ca")
        return {"CP850", "CP437", "CP1252"};
    return {};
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

std::vector<std::string> UserLanguageCodePages()
{
    for (const char* Variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* Value = std::getenv(Variable);
        if (Value != nullptr && *Value != '\0')
            return LanguageCodePages(Value);
    }
    return {};
}

bool ReadsAsNames(const std::string& StoredName, const std::string& CodePage)
{
    const std::optional<std::wstring> Decoded = DecodeName(StoredName, CodePage);
    return Decoded && Oddness(*Decoded) == 0;
}

std::string StoredBytesFor(std::string_view StoredName, const std::string& CodePage)
{
    std::string Bytes(StoredName);
    for (size_t I = 0; I + 1 < Bytes.size(); ++I) {
        if (!IsLeadByte(static_cast<uint8_t>(Bytes[I]), CodePage))
            continue;
        if (Bytes[I + 1] == '/')
            Bytes[I + 1] = '\\';
        ++I;  // the second byte of the pair
    }
    return Bytes;
}

std::string DetectNameCodePage(const std::vector<std::string>& StoredNames, bool SplitAtBackslash)
{
    const std::string Verdict = DetectorVerdict(StoredNames);
    std::vector<std::string> Candidates;
    const auto Add = [&Candidates](const std::string& CodePage) {
        if (std::find(Candidates.begin(), Candidates.end(), CodePage) == Candidates.end())
            Candidates.push_back(CodePage);
    };
    const TVerdict* Trusted = nullptr;
    for (const TVerdict& Known : Verdicts())
        if (Verdict == Known.Detected)
            Trusted = &Known;
    // Where readings look alike, the detector's verdict comes first; on a few
    // bytes (a name or two, as an archive read in one pass meets them) it is
    // a guess, and then, as when it names no code page, the user's own
    // language's code pages come first.
    size_t Undecoded = 0;
    for (const std::string& Name : StoredNames)
        Undecoded += static_cast<size_t>(std::count_if(Name.begin(), Name.end(), [](char C) { return C & 0x80; }));
    constexpr size_t EnoughForAVerdict = 24;
    if (Trusted != nullptr && Undecoded >= EnoughForAVerdict)
        for (const char* CodePage : Trusted->CodePages)
            Add(CodePage);
    for (const std::string& CodePage : UserLanguageCodePages())
        Add(CodePage);
    if (Trusted != nullptr)
        for (const char* CodePage : Trusted->CodePages)
            Add(CodePage);
    for (const char* CodePage : DefaultCodePages)
        Add(CodePage);
    // Any other reading that looks less odd still wins.
    for (const char* CodePage : OtherCodePages)
        Add(CodePage);
    // The first candidate whose names look least odd; a name it cannot
    // convert at all counts as very odd.
    constexpr int Unconvertible = 1000;
    std::string Best;
    int BestOddness = std::numeric_limits<int>::max();
    int BestCharacters = 0;
    for (const std::string& CodePage : Candidates) {
        int Total = 0;
        int Characters = 0;
        for (const std::string& Name : StoredNames) {
            const std::string Bytes = SplitAtBackslash ? StoredBytesFor(Name, CodePage) : Name;
            const std::optional<std::wstring> Decoded = DecodeName(Bytes, CodePage);
            Total += Decoded ? Oddness(*Decoded) - SecondBytesAsBackslash(Bytes, CodePage) : Unconvertible;
            if (Decoded)
                Characters += static_cast<int>(
                    std::count_if(Decoded->begin(), Decoded->end(), [](wchar_t C) { return C >= 0x80; }));
        }
        if (Total < BestOddness) {
            Best = CodePage;
            BestOddness = Total;
            BestCharacters = Characters;
        }
    }
    // Not even the best reading looks like names (most of what it gives are
    // symbols): the stored bytes are kept as they are.
    if (BestOddness > 0 && BestOddness * 2 >= BestCharacters)
        return {};
    return Best;
}

std::vector<std::wstring> DecodeLegacyNames(std::vector<std::wstring> Names, const std::string& CodePage,
                                            bool SplitAtBackslash)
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
    const std::string Chosen = CodePage.empty() ? DetectNameCodePage(Stored, SplitAtBackslash) : CodePage;
    if (Chosen.empty())
        return Names;
    for (size_t I = 0; I < Legacy.size(); ++I)
        if (std::optional<std::wstring> Decoded =
                DecodeName(SplitAtBackslash ? StoredBytesFor(Stored[I], Chosen) : Stored[I], Chosen))
            Names[Legacy[I]] = std::move(*Decoded);
    return Names;
}

}  // namespace dz
