// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "platform/disk_stream.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/result_text.h"
#include "platform/text_conversion.h"
#include "support/test_support.h"

using namespace dz;
using dz::test::TempDir;

TEST(DiskStream, ReadingModesGiveNoneForFolderOrMissingFile)
{
    TempDir Dir;
    for (auto Mode : {StreamAccessMode::ReadShared, StreamAccessMode::ReadAnyShare}) {
        EXPECT_EQ(OpenDiskStream(Dir.Path().string(), Mode), nullptr);
        EXPECT_EQ(OpenDiskStream(Dir / "missing", Mode), nullptr);
    }
    EXPECT_EQ(OpenDiskStream("", StreamAccessMode::WriteExisting), nullptr);
    EXPECT_EQ(OpenDiskStream("", StreamAccessMode::ReadWrite), nullptr);
    EXPECT_EQ(OpenDiskStream(Dir / "x", static_cast<StreamAccessMode>(9)), nullptr);
}

TEST(DiskStream, CreateNewTruncatesAndReadSharedReads)
{
    TempDir Dir;
    test::WriteFile(Dir / "f", "0123456789");
    std::unique_ptr<TStream> Out(OpenDiskStream(Dir / "f", StreamAccessMode::CreateNew));
    ASSERT_NE(Out, nullptr);
    EXPECT_EQ(Out->GetSize(), 0);
    EXPECT_EQ(Out->Write("abc", 3), 3);
    Out.reset();
    std::unique_ptr<TStream> In(OpenDiskStream(Dir / "f", StreamAccessMode::ReadShared));
    char Buf[8] = {};
    EXPECT_EQ(In->Read(Buf, 8), 3);
    EXPECT_EQ(std::string(Buf, 3), "abc");
    EXPECT_EQ(In->Seek(0, soEnd), 3);
    EXPECT_EQ(In->Write("x", 1), 0);  // read-only: a failed write shows as 0 bytes
}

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
    EXPECT_TRUE(ForceDirectories(Dir / "a/b/c/"));
    EXPECT_TRUE(DirectoryExists(Dir / "a/b/c"));
    EXPECT_THROW(ForceDirectories(""), EDzFileUtilsError);
    test::WriteFile(Dir / "file", "x");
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
    EXPECT_EQ(ExtractFileDir("/c.zip"), "/");
    EXPECT_EQ(ExtractFileDir("c.zip"), "");
    EXPECT_EQ(ExtractFileName("/a/b/c.zip"), "c.zip");
    EXPECT_TRUE(DirectoryExists(ExecutableFolder()));
}

TEST(FileTime, ConvertsBothWaysAndStamps)
{
    const TFileTime T = FileTimeUnixEpoch + 16000000000000000ULL + 1234567;  // 100 ns units
    const timespec S = FileTimeToTimespec(T);
    EXPECT_EQ(S.tv_sec, 1600000000);
    EXPECT_EQ(S.tv_nsec, 123456700);
    EXPECT_EQ(TimespecToFileTime(S), T);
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
    EXPECT_EQ(WideFromUtf8("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
    EXPECT_EQ(WideFromUtf8("\xC3"), std::wstring(L"\xFFFD"));
    EXPECT_EQ(Utf8FromWide(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    // The codec library's form of U+71A31: a surrogate pair in 32-bit units.
    const std::wstring Pair{static_cast<wchar_t>(0xD986), static_cast<wchar_t>(0xDE31), L'x'};
    EXPECT_EQ(Utf8FromWide(Pair), "\xF1\xB1\xA8\xB1x");
    EXPECT_EQ(Utf8FromWide(std::wstring{static_cast<wchar_t>(0xDE31), static_cast<wchar_t>(0xD986)}),
              "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ResultText, KnownCodesAndErrno)
{
    EXPECT_EQ(ResultCodeText(static_cast<int32_t>(0x80004005u)), "Unspecified error");
    EXPECT_EQ(ResultCodeText(static_cast<int32_t>(0x8800001Cu)), "No space left on device");
    EXPECT_EQ(ResultCodeText(static_cast<int32_t>(0x80070002u)), "No such file or directory");
    EXPECT_EQ(ResultCodeText(0x12345678), "");
}
