// SPDX-License-Identifier: LGPL-2.1-or-later
// Zip item names stored in a legacy code page (no UTF-8 flag), as archives
// made on other systems hold them: written byte for byte at test time, listed
// and extracted through the real codec library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/compression_item.h"
#include "names/legacy_names.h"
#include "names/lha_names.h"
#include "platform/text_conversion.h"
#include "support/test_support.h"
#include "test_archive_class.h"

using namespace dz;
using dz::test::TempDir;

namespace {

struct LegacyCase {
    const char* Label;
    const char* CodePage;  // as Python names it
    std::vector<std::string> Names;
};

void PrintTo(const LegacyCase& C, std::ostream* Out)
{
    *Out << C.Label;
}

// The tree the names make: every folder on the way, each file with its name.
std::map<std::string, std::string> ExpectedTree(const std::vector<std::string>& Names)
{
    std::map<std::string, std::string> Tree;
    for (std::string Name : Names) {
        const bool Folder = !Name.empty() && Name.back() == '/';
        if (Folder)
            Name.pop_back();
        for (size_t Slash = Name.find('/'); Slash != std::string::npos; Slash = Name.find('/', Slash + 1))
            Tree[Name.substr(0, Slash)] = "<dir>";
        Tree[Name] = Folder ? "<dir>" : Name;
    }
    return Tree;
}

const LegacyCase LegacyCases[] = {
    {"cp866", "cp866",
     {"Документы/", "Документы/Отчёт за январь.txt", "Фотографии/Москва зимой.jpg", "привет.txt",
      "Список покупок.doc"}},
    {"cp1251", "cp1251",
     {"Договор/Приложение к договору.doc", "Бухгалтерия/Счёт-фактура.xls", "Заметки.txt", "Расписание.pdf"}},
    // The second byte of ソ and 表 is 0x5C, a backslash in ASCII.
    {"shift_jis", "shift_jis", {"写真/ソース.txt", "表示.txt", "日本語の文書.doc", "東京/地図.png"}},
    // 穹顶 is F1 B7 B6 A5: valid UTF-8 for a character beyond U+FFFF.
    {"gbk", "gbk", {"文档/报告.txt", "鳟鱼.txt", "中文名称.doc", "穹顶/设计图.png"}},
    {"cp437", "cp437", {"Über die Brücke.txt", "Größe/Straße.doc", "Mädchen.txt", "Café/Menü.pdf"}},
    {"cp850", "cp850", {"Relatório/Informações.doc", "São Paulo.txt", "Ação/João.pdf", "Canção.txt"}},
    // Read as a Hebrew code page these are Hebrew letters and points.
    {"koi8_r", "koi8_r", {"ПРИВЕТ.txt", "привет.txt", "Отчёт/Документы.doc"}},
    {"cp1255", "cp1255", {"שלום.txt", "מסמכים/דוח שנתי.doc", "תמונות/ירושלים.jpg"}},
    {"euc_jp", "euc_jp", {"写真/東京タワー.jpg", "日本語の文書.txt", "会議の議事録.doc"}},
};

}  // namespace

class LegacyNames : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyNames, ListAndExtractDecodedWithTheArchiveCodePage)
{
    const LegacyCase& C = GetParam();
    TempDir Dir;
    const std::string Zip = Dir / "names.zip";
    test::MakeLegacyNameZip(Zip, C.CodePage, C.Names);

    auto Archive = ConstructArchive<test::TTestZipArchive>(Zip, 0, false);
    Archive->ReadItemList();
    std::vector<std::string> Listed;
    for (int32_t I = 0; I < Archive->ItemCount(); ++I)
        Listed.push_back(Utf8FromWide(Archive->ItemAt(I)->PathInArchive()));
    std::vector<std::string> Expected;
    for (std::string Name : C.Names) {
        if (Name.back() == '/')
            Name.pop_back();
        Expected.push_back(Name);
    }
    EXPECT_EQ(Listed, Expected);

    Archive->ExtractEverything(Dir / "out", true);
    EXPECT_EQ(test::Snapshot(Dir / "out"), ExpectedTree(C.Names));
}

INSTANTIATE_TEST_SUITE_P(CodePages, LegacyNames, ::testing::ValuesIn(LegacyCases),
                         [](const auto& Info) { return std::string(Info.param.Label); });

TEST(LegacyNames, UnflaggedAsciiAndUtf8NamesAreUntouched)
{
    TempDir Dir;
    const std::string Zip = Dir / "mixed.zip";
    // Names already valid UTF-8 (a Linux zip without the flag) stay exactly as
    // stored.
    test::MakeLegacyNameZip(Zip, "utf-8", {"plain.txt", "Ünïcödé/naïve.txt", "Жёлтый.txt"});
    auto Archive = ConstructArchive<test::TTestZipArchive>(Zip, 0, false);
    Archive->ReadItemList();
    ASSERT_EQ(Archive->ItemCount(), 3);
    EXPECT_EQ(Utf8FromWide(Archive->ItemAt(1)->PathInArchive()), "Ünïcödé/naïve.txt");
    EXPECT_EQ(Utf8FromWide(Archive->ItemAt(2)->PathInArchive()), "Жёлтый.txt");
}

TEST(LegacyNames, AForcedCodePageWins)
{
    TempDir Dir;
    const std::string Zip = Dir / "forced.zip";
    test::MakeLegacyNameZip(Zip, "cp1251", {"Заметки.txt", "Расписание.pdf"});
    auto Archive = ConstructArchive<test::TTestZipArchive>(Zip, 0, false);
    Archive->NameEncoding = "CP866";  // wrong on purpose: the bytes read as CP866
    Archive->ReadItemList();
    ASSERT_EQ(Archive->ItemCount(), 2);
    EXPECT_EQ(Utf8FromWide(Archive->ItemAt(0)->PathInArchive()), "╟рьхЄъш.txt");
}

TEST(LegacyNames, CharactersBeyondTheBasicPlaneComeWhole)
{
    // The library hands such a character as a surrogate pair; the item gives
    // it as one character, and writes the name as stored.
    TempDir Dir;
    const std::string Names[] = {"\U0001D11E clef.txt", "\U0001F600/\U00020BB7.txt"};
    for (const std::string& Name : Names) {
        std::filesystem::create_directories(std::filesystem::path(Dir / ("in/" + Name)).parent_path());
        test::WriteFile(Dir / ("in/" + Name), Name);
    }
    test::MustRun("zip -q -X -UN=UTF8 ../names.zip " + test::Quoted(Names[0]) + " " + test::Quoted(Names[1]),
                  Dir / "in");
    auto Archive = ConstructArchive<test::TTestZipArchive>(Dir / "names.zip", 0, false);
    Archive->ReadItemList();
    ASSERT_EQ(Archive->ItemCount(), 2);
    EXPECT_EQ(Archive->ItemAt(0)->PathInArchive(), L"\U0001D11E clef.txt");
    EXPECT_EQ(Archive->ItemAt(1)->PathInArchive(), L"\U0001F600/\U00020BB7.txt");
    EXPECT_EQ(Archive->ItemAt(1)->PathInArchiveUtf8(), Names[1]);
    Archive->ExtractEverything(Dir / "out", true);
    EXPECT_EQ(test::Snapshot(Dir / "out"),
              (std::map<std::string, std::string>{
                  {Names[0], Names[0]}, {"\U0001F600", "<dir>"}, {Names[1], Names[1]}}));
}

// Names alone (an archive read in one pass meets them one at a time) that
// read as names in more than one code page: the user's own language's code
// pages come first.
TEST(LegacyNames, TheUsersLanguageDecidesWhatTheDetectorCannot)
{
    const std::string Stored = "\xC6\xFC\xCB\xDC\xB8\xEC.txt";  // 日本語.txt in EUC-JP, 泣塑胳.txt in GBK
    const struct {
        const char* Language;
        const char* CodePage;
    } Cases[] = {{"ja_JP.UTF-8", "EUC-JP"}, {"zh_CN.UTF-8", "GB18030"}};
    const char* Was = std::getenv("LANG");
    const std::string Saved = Was != nullptr ? Was : "";
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    for (const auto& Case : Cases) {
        ::setenv("LANG", Case.Language, 1);
        const std::string Chosen = DetectNameCodePage({Stored});
        EXPECT_EQ(Chosen, Case.CodePage) << Case.Language;
    }
    if (Was != nullptr)
        ::setenv("LANG", Saved.c_str(), 1);
    else
        ::unsetenv("LANG");
}

// Bytes that no code page reads as a name stay as they are: the item keeps
// them (as U+EF80..U+EFFF) and the file on disk bears them, never those
// private-use characters.
TEST(LegacyNames, BytesNoCodePageReadsAreWrittenAsStored)
{
    EXPECT_EQ(DetectNameCodePage({std::string(23, '\xFF') + ".txt"}), "");
    EXPECT_EQ(DetectNameCodePage({"bad\xFF\xFE.txt"}), "");
    EXPECT_EQ(WithStoredBytes(Utf8FromWide(WideKeepingStoredBytes("a\xFF\xC3" "b\xEE\xBE\x80/\xD0\xBF"))),
              "a\xFF\xC3" "b\xEE\xBE\x80/\xD0\xBF");
    EXPECT_EQ(WideKeepingStoredBytes("\xD0\xBF\xFF"), L"\x43F\xEFFF");
}

namespace {

std::string Le(uint64_t Value, size_t Width)
{
    std::string Bytes;
    for (size_t I = 0; I < Width; ++I)
        Bytes.push_back(static_cast<char>((Value >> (8 * I)) & 0xFF));
    return Bytes;
}

std::string Utf16(const std::u16string& Text)
{
    std::string Bytes;
    for (const char16_t Unit : Text)
        Bytes += Le(Unit, 2);
    return Bytes;
}

// A level 2 LHA header (its CRC fields left zero) and Data after it.
std::string LhaLevel2(const std::string& Method, const std::string& Data,
                      const std::vector<std::pair<uint8_t, std::string>>& Extended)
{
    std::string Chain;
    for (size_t I = 0; I < Extended.size(); ++I)
        Chain += static_cast<char>(Extended[I].first) + Extended[I].second +
                 Le(I + 1 < Extended.size() ? 3 + Extended[I + 1].second.size() : 0, 2);
    const size_t First = Extended.empty() ? 0 : 3 + Extended[0].second.size();
    return Le(26 + Chain.size(), 2) + Method + Le(Data.size(), 4) + Le(Data.size(), 4) + Le(1600000000, 4) +
           "\x20\x02" + Le(0, 2) + "U" + Le(First, 2) + Chain + Data;
}

std::vector<TLhaDeclaredName> DeclaredNames(const std::string& Archive)
{
    return ReadLhaDeclaredNames(
        [&Archive](int64_t Offset, uint8_t* Buffer, size_t Count) -> size_t {
            if (Offset < 0 || static_cast<size_t>(Offset) >= Archive.size())
                return 0;
            const size_t Got = std::min(Count, Archive.size() - static_cast<size_t>(Offset));
            std::memcpy(Buffer, Archive.data() + Offset, Got);
            return Got;
        },
        static_cast<int64_t>(Archive.size()));
}

}  // namespace

// The names an LHA archive declares in UTF-16, header by header; a file that
// does not walk as a chain of headers declares none, so that the names stay
// as the codec library read them.
TEST(LhaDeclaredNames, ReadHeaderByHeaderOrNotAtAll)
{
    const std::string Chain =
        LhaLevel2("-lhd-", "", {{0x02, "__\xff"}, {0x45, Utf16(u"\u30d5\uffff\u00e4\uffff")}}) +
        LhaLevel2("-lh0-", "data", {{0x01, "___.txt"}, {0x44, Utf16(u"\u30c6\U0001F600.txt")}}) +
        LhaLevel2("-lh0-", "x", {{0x01, "lone.txt"}, {0x44, Utf16(u"\xd800.txt")}}) +
        LhaLevel2("-lh0-", "plain", {{0x01, "plain.txt"}});
    const std::vector<TLhaDeclaredName> Names = DeclaredNames(Chain + '\0');
    ASSERT_EQ(Names.size(), 4u);
    EXPECT_TRUE(Names[0].IsFolder);
    EXPECT_EQ(Names[0].Folder, std::wstring(L"\u30d5/\u00e4"));
    EXPECT_EQ(Names[0].Name, std::nullopt);
    EXPECT_FALSE(Names[1].IsFolder);
    EXPECT_EQ(Names[1].Name, std::wstring(L"\u30c6\U0001F600.txt"));
    EXPECT_EQ(Names[1].Folder, std::nullopt);
    EXPECT_EQ(Names[2].Name, std::nullopt);  // a lone surrogate is no name
    EXPECT_EQ(Names[3].Name, std::nullopt);
    EXPECT_EQ(Names[3].Folder, std::nullopt);

    const struct {
        const char* Label;
        std::string Archive;
    } Unreadable[] = {
        {"a stub in front", "MZ" + Chain},
        {"cut in the last header's data", Chain.substr(0, Chain.size() - 2)},
        {"cut in an extended header", Chain.substr(0, 40)},
        {"an extended header running past its header",
         LhaLevel2("-lh0-", "d", {{0x44, Utf16(u"a")}}).replace(0, 2, Le(27, 2))},
        {"an unknown level", LhaLevel2("-lh0-", "d", {}).replace(20, 1, "\x07")},
    };
    for (const auto& Case : Unreadable)
        EXPECT_TRUE(DeclaredNames(Case.Archive).empty()) << Case.Label;
}
