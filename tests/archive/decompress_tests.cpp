// SPDX-License-Identifier: LGPL-2.1-or-later
// Opening, listing and extracting real archives made at test time by real
// tools, through the archive layer alone.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "archive/compression_item.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "support/test_support.h"
#include "test_archive_class.h"

using namespace dz;
using dz::test::TempDir;

namespace {

template <class T>
std::unique_ptr<T> Open(const std::string& Name, bool Mask = false, const std::wstring& Password = {})
{
    auto Archive = ConstructArchive<T>(Name, 0, Mask);
    Archive->ArchivePassword = Password;
    Archive->ReadItemList();
    return Archive;
}

// The sample tree as the formats that keep everything give it back.
void ExpectSameTree(const std::string& Source, const std::string& Extracted, bool KeepsTimes = true)
{
    EXPECT_EQ(test::Snapshot(Extracted), test::Snapshot(Source));
    if (!KeepsTimes)
        return;
    for (const char* F : {"top.txt", "docs/deep/nested/leaf.txt", "docs/empty.txt", "bin/blob.bin"})
        EXPECT_EQ(test::MTime(Extracted + "/" + F), test::MTime(Source + "/" + F)) << F;
}

struct FormatCase {
    const char* Name;
    const char* Archive;
    const char* Make;  // run in the tree's folder; $A is the archive path
    std::function<std::unique_ptr<TDzDecompressArchive>(const std::string&)> Open;
    bool KeepsEmptyFolder;
};

}  // namespace

class RealFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RealFormats, ExtractTheSampleTree)
{
    const FormatCase& C = GetParam();
    TempDir Dir;
    const std::string Tree = Dir / "tree";
    test::MakeSampleTree(Tree);
    const std::string ArchivePath = Dir / C.Archive;
    std::string Make = C.Make;
    for (size_t P; (P = Make.find("$A")) != std::string::npos;)
        Make.replace(P, 2, "'" + ArchivePath + "'");
    test::MustRun(Make, Tree);
    auto Archive = C.Open(ArchivePath);
    EXPECT_GT(Archive->ItemCount(), 5);
    const std::string Out = Dir / "out";
    Archive->ExtractEverything(Out, true);
    if (!C.KeepsEmptyFolder)
        std::filesystem::create_directories(Out + "/empty-folder");
    ExpectSameTree(Tree, Out);
    for (int32_t I = 0; I < Archive->ItemCount(); ++I)
        EXPECT_EQ(Archive->ItemAt(I)->OperationOutcome, TOperationOutcome::Succeeded) << I;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RealFormats,
    ::testing::Values(
        FormatCase{"zip", "s.zip", "zip -qr $A .", [](auto& N) { return Open<test::TTestZipArchive>(N); }, true},
        FormatCase{"7z", "s.7z", "7z a -bd -mtm=on $A . >/dev/null", [](auto& N) { return Open<test::TTest7zArchive>(N); },
                   true},
        FormatCase{"tar", "s.tar", "tar cf $A .", [](auto& N) { return Open<test::TTestTarArchive>(N); }, true},
        FormatCase{"cpio", "s.cpio", "find . | cpio -o -H newc --quiet > $A",
                   [](auto& N) { return Open<test::TTestCpioArchive>(N); }, true},
        FormatCase{"iso", "s.iso", "genisoimage -quiet -R -J -o $A .",
                   [](auto& N) { return Open<test::TTestIsoArchive>(N); }, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SingleStreams, GzipAndBzip2NameTheirItem)
{
    TempDir Dir;
    const std::string Body = test::BinaryBytes(100000, 3);
    test::WriteFile(Dir / "report.csv", Body);
    test::SetMTime(Dir / "report.csv", 1500000000);
    test::MustRun("gzip -k report.csv && bzip2 -k report.csv && cat report.csv | gzip -n > noname.gz", Dir.Path().string());
    auto Gz = Open<test::TTestGZipArchive>(Dir / "report.csv.gz");
    Gz->ExtractEverything(Dir / "gz", true);
    EXPECT_EQ(test::ReadFile(Dir / "gz/report.csv"), Body);
    EXPECT_EQ(test::MTime(Dir / "gz/report.csv"), 1500000000);
    auto Bz = Open<test::TTestBZip2Archive>(Dir / "report.csv.bz2");
    Bz->ExtractEverything(Dir / "bz", true);
    EXPECT_EQ(test::ReadFile(Dir / "bz/report.csv"), Body);
    auto NoName = Open<test::TTestGZipArchive>(Dir / "noname.gz");
    NoName->ExtractEverything(Dir / "nn", true);
    EXPECT_EQ(test::ReadFile(Dir / "nn/noname"), Body);  // named after the archive
}

TEST(SplitArchives, SevenZipZipAndTarGzThroughAVolumeMask)
{
    TempDir Dir;
    const std::string Tree = Dir / "tree";
    test::MakeSampleTree(Tree);
    test::WriteFile(Tree + "/bin/big.bin", test::BinaryBytes(300000, 9));
    test::MustRun("7z a -bd -mx=0 -v50k ../s.7z . >/dev/null && 7z a -bd -tzip -mx=0 -v50k ../s.zip . >/dev/null"
                  " && tar czf - . | split -b 40k -d -a 3 --numeric-suffixes=1 - ../s.tgz.",
                  Tree);
    ASSERT_TRUE(FileExists(Dir / "s.7z.005"));
    ASSERT_TRUE(FileExists(Dir / "s.zip.005"));
    ASSERT_TRUE(FileExists(Dir / "s.tgz.003"));
    auto Seven = Open<test::TTest7zArchive>(Dir / "s.7z.%.3d", true);
    Seven->ExtractEverything(Dir / "o7z", true);
    ExpectSameTree(Tree, Dir / "o7z");
    auto Zip = Open<test::TTestZipArchive>(Dir / "s.zip.%.3d", true);
    Zip->ExtractEverything(Dir / "ozip", true);
    ExpectSameTree(Tree, Dir / "ozip");
    auto Tgz = Open<test::TTestGZipArchive>(Dir / "s.tgz.%.3d", true);
    Tgz->ExtractEverything(Dir / "otgz", true);
    const std::string Inner = Dir / "otgz/s.tar";  // the unnamed item: the first volume's name, .001 removed, .tgz standing for .tar
    ASSERT_TRUE(FileExists(Inner));
    auto Tar = Open<test::TTestTarArchive>(Inner);
    Tar->ExtractEverything(Dir / "otar", true);
    ExpectSameTree(Tree, Dir / "otar");
}

TEST(Passwords, RightOnesExtractWrongOnesLeaveNothing)
{
    TempDir Dir;
    const std::string Tree = Dir / "tree";
    test::MakeSampleTree(Tree);
    // A zip's password check is one byte (two with AES) drawn at random when the archive is made, so a
    // wrong password passes it now and then and the item fails its CRC instead. Such an archive does not
    // show the mapping under test: make it again until the codec's own tester calls every item a wrong
    // password.
    test::MustRun("for Try in 1 2 3 4 5 6 7 8 9 10; do rm -f ../zc.zip ../aes.zip;"
                  " zip -qr -P secret ../zc.zip . && 7z a -bd -tzip -psecret -mem=AES256 ../aes.zip . >/dev/null"
                  " || exit 1;"
                  " { 7z t -bd -pwrong ../zc.zip; 7z t -bd -pwrong ../aes.zip; } 2>&1 | grep -qiE 'crc|data error' || break; done"
                  " && 7z a -bd -psecret ../p.7z . >/dev/null && 7z a -bd -psecret -mhe=on ../he.7z . >/dev/null",
                  Tree);
    for (const char* Name : {"zc.zip", "aes.zip"}) {
        SCOPED_TRACE(Name);
        const std::string RightOut = Dir / ("right-" + std::string(Name));
        const std::string WrongOut = Dir / ("wrong-" + std::string(Name));
        auto Right = Open<test::TTestZipArchive>(Dir / Name, false, L"secret");
        Right->ExtractEverything(RightOut, true);
        EXPECT_EQ(test::Snapshot(RightOut), test::Snapshot(Tree));
        auto Wrong = Open<test::TTestZipArchive>(Dir / Name, false, L"wrong");
        try {
            Wrong->ExtractEverything(WrongOut, true);
            ADD_FAILURE() << "a wrong password extracted";
        } catch (const EDzCompressionError& E) {
            EXPECT_EQ(E.what(), "Wrong password for \"" + std::string(Name) + "\"");
        }
        // Only folders and the empty file may stand: no item that failed left its output.
        for (const auto& [Path, Content] : test::Snapshot(WrongOut))
            EXPECT_TRUE(Content == "<dir>" || Path == "docs/empty.txt") << Path;
    }
    auto Seven = Open<test::TTest7zArchive>(Dir / "p.7z", false, L"secret");
    Seven->ExtractEverything(Dir / "right7z", true);
    EXPECT_EQ(test::Snapshot(Dir / "right7z"), test::Snapshot(Tree));
    auto Wrong7z = Open<test::TTest7zArchive>(Dir / "p.7z", false, L"wrong");
    // The key turns the data into noise, which fails the first item: that is
    // the password too.
    try {
        Wrong7z->ExtractEverything(Dir / "wrong7z", true);
        ADD_FAILURE() << "a wrong password extracted";
    } catch (const EDzPasswordError& E) {
        EXPECT_STREQ(E.what(), "Wrong password for \"p.7z\"");
    }
    auto HeaderEncrypted = Open<test::TTest7zArchive>(Dir / "he.7z", false, L"secret");
    EXPECT_GT(HeaderEncrypted->ItemCount(), 5);
    EXPECT_THROW(Open<test::TTest7zArchive>(Dir / "he.7z"), EDzCompressionError);
}
