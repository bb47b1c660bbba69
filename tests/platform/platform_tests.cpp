// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk_stream.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/result_text.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"
#include "support/test_support.h"

using namespace dz;
using dz::test::TempDir;

// Exercises the platform layer against real files and fixed tables: disk streams, folders and
// paths, file times, text conversion, result codes and translated texts. The tests that touch
// files each make their own TempDir, so they share no files and need no order among themselves.
// How a call reports failure is part of what is held fixed: a null stream, a count of 0 bytes,
// false with errno set, an exception or an empty text.
TEST(DiskStream, ReadingModesGiveNoneForFolderOrMissingFile)
{
    TempDir Dir;
    for (auto Mode : {StreamAccessMode::ReadShared, StreamAccessMode::ReadAnyShare}) {
        // On POSIX systems a folder can be opened for reading, so a successful open alone does not
        // make a stream; the folder has to be turned away separately.
        EXPECT_EQ(OpenDiskStream(Dir.Path().string(), Mode), nullptr);
        EXPECT_EQ(OpenDiskStream(Dir / "missing", Mode), nullptr);
    }
    EXPECT_EQ(OpenDiskStream("", StreamAccessMode::WriteExisting), nullptr);
    EXPECT_EQ(OpenDiskStream("", StreamAccessMode::ReadWrite), nullptr);
    EXPECT_EQ(OpenDiskStream(Dir / "x", static_cast<StreamAccessMode>(9)), nullptr);
}

// The file starts with ten bytes, so a size of 0 after CreateNew shows that the old content went,
// not just that a file was opened.
TEST(DiskStream, CreateNewTruncatesAndReadSharedReads)
{
    TempDir Dir;
    test::WriteFile(Dir / "f", "0123456789");
    std::unique_ptr<TStream> Out(OpenDiskStream(Dir / "f", StreamAccessMode::CreateNew));
    ASSERT_NE(Out, nullptr);
    EXPECT_EQ(Out->GetSize(), 0);
    EXPECT_EQ(Out->Write("abc", 3), 3);
    // Destroys the writing stream before the file is opened again for reading.
    Out.reset();
    std::unique_ptr<TStream> In(OpenDiskStream(Dir / "f", StreamAccessMode::ReadShared));
    char Buf[8] = {};
    // Asking for 8 bytes of a 3-byte file gives a short count, not an error.
    EXPECT_EQ(In->Read(Buf, 8), 3);
    EXPECT_EQ(std::string(Buf, 3), "abc");
    EXPECT_EQ(In->Seek(0, soEnd), 3);
    EXPECT_EQ(In->Write("x", 1), 0);  // read-only: a failed write shows as 0 bytes
}

// A plain read-only open of a FIFO blocks until a writer comes, so a regression here shows as a
// hanging test rather than a failed expectation.
TEST(DiskStream, AFifoWithoutWriterReadsAsEmptyInsteadOfWaiting)
{
    TempDir Dir;
    test::MustRun("mkfifo fifo", Dir.Path().string());
    std::unique_ptr<TStream> In(OpenDiskStream(Dir / "fifo", StreamAccessMode::ReadShared));
    ASSERT_NE(In, nullptr);
    char Buf[4];
    EXPECT_EQ(In->Read(Buf, 4), 0);
}

TEST(DiskStream, CreatingInMissingFolderRaisesWithFileName)
{
    TempDir Dir;
    try {
        // Should the call return instead of throwing, delete frees the stream before FAIL ends the
        // test.
        delete OpenDiskStream(Dir / "no/such/file", StreamAccessMode::CreateNew);
        FAIL() << "no error";
    } catch (const EFileStreamError& E) {
        EXPECT_NE(std::string(E.what()).find("no/such/file"), std::string::npos) << E.what();
    }
}

TEST(FileSystem, ExistenceFoldersAndDeletion)
{
    TempDir Dir;
    EXPECT_TRUE(DirectoryExists(Dir.Path().string()));
    EXPECT_FALSE(FileExists(Dir.Path().string()));
    EXPECT_TRUE(ForceDirectories(Dir / "a/b/c"));
    // Succeeds although the folders exist already and the path ends in a slash.
    EXPECT_TRUE(ForceDirectories(Dir / "a/b/c/"));
    EXPECT_TRUE(DirectoryExists(Dir / "a/b/c"));
    EXPECT_THROW(ForceDirectories(""), EDzFileUtilsError);
    test::WriteFile(Dir / "file", "x");
    // errno is read right after each call, since any later library call may change it.
    EXPECT_FALSE(ForceDirectories(Dir / "file/sub"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(ForceDirectories(Dir / "file"));
    EXPECT_EQ(errno, ENOTDIR) << "the reason, not the EEXIST of the attempt";
    EXPECT_FALSE(DeleteFileAt(Dir / "a"));
    EXPECT_TRUE(DeleteFileAt(Dir / "file"));
    EXPECT_FALSE(FileExists(Dir / "file"));
}

TEST(FileSystem, PathParts)
{
    EXPECT_EQ(ExtractFileDir("/a/b/c.zip"), "/a/b");
    // The root keeps its slash: an empty result would look like the bare name below, which has no
    // folder.
    EXPECT_EQ(ExtractFileDir("/c.zip"), "/");
    EXPECT_EQ(ExtractFileDir("c.zip"), "");
    EXPECT_EQ(ExtractFileName("/a/b/c.zip"), "c.zip");
    EXPECT_TRUE(DirectoryExists(ExecutableFolder()));
}

TEST(FileTime, ConvertsBothWaysAndStamps)
{
    // 16,000,000,000,000,000 units make 1,600,000,000 seconds, and the other 1,234,567 units make
    // 123,456,700 ns.
    const TFileTime T = FileTimeUnixEpoch + 16000000000000000ULL + 1234567;  // 100 ns units
    const timespec S = FileTimeToTimespec(T);
    EXPECT_EQ(S.tv_sec, 1600000000);
    EXPECT_EQ(S.tv_nsec, 123456700);
    EXPECT_EQ(TimespecToFileTime(S), T);
    // Times before 1970 round down: 500 ns before the epoch falls in second -1, where plain
    // integer division would give 0.
    EXPECT_EQ(FileTimeToTimespec(FileTimeUnixEpoch - 5).tv_sec, -1);

    TempDir Dir;
    EXPECT_TRUE(StampFileTimes(Dir / "new", std::nullopt, std::nullopt, T));  // created empty
    EXPECT_EQ(test::MTime(Dir / "new"), 1600000000);
    EXPECT_FALSE(StampFileTimes(Dir.Path().string(), std::nullopt, T, T));  // a folder gets no times
}

TEST(TextConversion, RoundTripsAndReplacesInvalidInput)
{
    const std::string Utf8 = "Grüße – Ω 😀";
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(Utf8)), Utf8);
    // The literals are split because a hex escape would take the following b as one more digit.
    EXPECT_EQ(WideFromUtf8("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
    // A lead byte with nothing after it becomes one replacement character.
    EXPECT_EQ(WideFromUtf8("\xC3"), std::wstring(L"\xFFFD"));
    EXPECT_EQ(Utf8FromWide(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    // The codec library's form of U+71A31: a surrogate pair in 32-bit units.
    const std::wstring Pair{static_cast<wchar_t>(0xD986), static_cast<wchar_t>(0xDE31), L'x'};
    // 0xD986 gives 0x186 and 0xDE31 gives 0x231; 0x10000 + (0x186 << 10) + 0x231 is 0x71A31. The x
    // shows that the pair uses up exactly two units.
    EXPECT_EQ(Utf8FromWide(Pair), "\xF1\xB1\xA8\xB1x");
    // In the wrong order the halves form no pair, and each is replaced by itself.
    EXPECT_EQ(Utf8FromWide(std::wstring{static_cast<wchar_t>(0xDE31), static_cast<wchar_t>(0xD986)}),
              "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ResultText, KnownCodesAndErrno)
{
    EXPECT_EQ(ResultCodeText(static_cast<int32_t>(0x80004005u)), "Unspecified error");
    // The low bits, 0x1C, are 28, which is ENOSPC on Linux.
    EXPECT_EQ(ResultCodeText(static_cast<int32_t>(0x8800001Cu)), "No space left on device");
    EXPECT_EQ(ResultCodeText(static_cast<int32_t>(0x80070002u)), "No such file or directory");
    EXPECT_EQ(ResultCodeText(0x12345678), "");
}

// The language lists of the environment, as the catalogs are looked up.
TEST(Translation, LanguagesOfTheEnvironmentsLists)
{
    // The codeset after the dot is dropped but an @ modifier stays. C and empty entries are
    // skipped and the list goes on, whereas English ends it and keeps what came before.
    const struct {
        const char* List;
        std::vector<std::string> Languages;
    } Cases[] = {
        {"de", {"de"}},
        {"de_DE.UTF-8", {"de_DE"}},
        {"de_DE.UTF-8@euro", {"de_DE@euro"}},
        {"sr@latin:ru", {"sr@latin", "ru"}},
        {"pt_BR:pt:de", {"pt_BR", "pt", "de"}},
        {"fr::ja", {"fr", "ja"}},
        // English has no catalog: what follows it would win over it.
        {"en_GB:de", {}},
        {"de:en:fr", {"de"}},
        {"C", {}},
        {"POSIX", {}},
        {"C.UTF-8", {}},
        {"C.UTF-8:ru", {"ru"}},
        {"", {}},
        {"1x:../de", {}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(LanguagesOfList(Case.List), Case.Languages) << Case.List;
}

// Filling one value after another would go wrong: "%1: %2" with "x%2y" and "z" would turn into
// "xzy: z". A doubled percent sign is no escape: in "%%1" the first stays and %1 is filled.
TEST(Translation, PlaceholdersAreFilledInOnePass)
{
    const struct {
        const char* Text;
        std::vector<std::string_view> Values;
        std::string Filled;
    } Cases[] = {
        {"Unpacked %1 items into %2", {"3", "/t/x"}, "Unpacked 3 items into /t/x"},
        {"%2 in %1", {"a", "b"}, "b in a"},
        // A value holding a placeholder stays as it is.
        {"%1: %2", {"x%2y", "z"}, "x%2y: z"},
        {"%1 and %1", {"a"}, "a and a"},
        {"%3 has no value, 100% stays, %%1 too", {"a"}, "%3 has no value, 100% stays, %a too"},
        {"ends with %", {}, "ends with %"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(FillPlaceholders(Case.Text, Case.Values), Case.Filled) << Case.Text;
}

// Without a catalog language chosen (the tests run with LC_MESSAGES=C),
// every text is its source, and counts take the English forms.
TEST(Translation, SourceTextsWithoutALanguage)
{
    EXPECT_TRUE(TranslationLanguages().empty());
    EXPECT_STREQ(Tr("Unknown error"), "Unknown error");
    EXPECT_EQ(Tr("Try '%1 --help'.", {"dozidevo-cli"}), "Try 'dozidevo-cli --help'.");
    // The number goes in twice: 1 chooses the form, and "1" is the text put in place of %1.
    EXPECT_EQ(TrCount("%1 item could not be unpacked", "%1 items could not be unpacked", 1, {"1"}),
              "1 item could not be unpacked");
    // Zero takes the plural form in English.
    EXPECT_EQ(TrCount("%1 item could not be unpacked", "%1 items could not be unpacked", 0, {"0"}),
              "0 items could not be unpacked");
}
