// SPDX-License-Identifier: LGPL-2.1-or-later
// Damaged, hostile and interrupted extractions through the archive layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "archive/compression_item.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "support/test_support.h"
#include "test_archive_class.h"

using namespace dz;
using dz::test::TempDir;

namespace {
template <class T>
std::unique_ptr<T> Open(const std::string& Name, bool Mask = false)
{
    auto Archive = ConstructArchive<T>(Name, 0, Mask);
    Archive->ReadItemList();
    return Archive;
}

// Writes a zip with the given entries (name -> content) through Python's
// zipfile, which stores names as given.
void MakeZip(const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Entries)
{
    std::string Script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    for (const auto& [Name, Content] : Entries)
        Script += "z.writestr(zipfile.ZipInfo(" + std::string("r'''") + Name + "'''), b'" + Content + "')\n";
    Script += "z.close()\n";
    test::WriteFile(Path + ".py", Script);
    test::MustRun("python3 '" + Path + ".py' '" + Path + "'");
}
}  // namespace

TEST(DamagedArchives, CrcErrorAfterTheOtherItemsAndNoOutputOfTheBadOne)
{
    // A small item, and one large enough to be written by a thread of its
    // own, damaged near its end, once most of it is on disk.
    const struct {
        size_t Size;
        size_t DamagedAt;
    } Cases[] = {{4000, 100}, {40u << 20, (40u << 20) - 100}};
    // Written behind the decoder past 16 MiB, however many processors this
    // machine has.
    ::setenv("DOZIDEVO_WRITE_BEHIND", "1", 1);
    struct TUnset {
        ~TUnset() { ::unsetenv("DOZIDEVO_WRITE_BEHIND"); }
    } Unset;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Size);
        TempDir Dir;
        test::WriteFile(Dir / "t/a.txt", "first file");
        test::WriteFile(Dir / "t/b.txt", std::string(C.Size, 'B'));
        test::WriteFile(Dir / "t/c.txt", "last file");
        test::MustRun("zip -q -0 ../s.zip a.txt b.txt c.txt", Dir / "t");
        // Damage one byte inside b.txt's stored data.
        test::MustRun("python3 -c \"import sys; d=bytearray(open('s.zip','rb').read()); i=d.index(b'BBBB'); d[i+" +
                          std::to_string(C.DamagedAt) + "]^=1; open('s.zip','wb').write(d)\"",
                      Dir.Path().string());
        auto Archive = Open<test::TTestZipArchive>(Dir / "s.zip");
        EXPECT_EQ(test::ErrorTextOf([&] { Archive->ExtractEverything(Dir / "out", true); }), "CRC error");
        EXPECT_EQ(test::ReadFile(Dir / "out/a.txt"), "first file");
        EXPECT_FALSE(FileExists(Dir / "out/b.txt"));
        EXPECT_EQ(test::ReadFile(Dir / "out/c.txt"), "last file");
    }
}

TEST(DamagedArchives, TruncatedArchivesRaiseAndTheirDamagedItemIsDiscarded)
{
    TempDir Dir;
    test::WriteFile(Dir / "big.bin", test::BinaryBytes(400000, 5));
    test::MustRun("7z a -bd s.7z big.bin >/dev/null && zip -q s.zip big.bin && gzip -k big.bin"
                  " && truncate -s 200000 s.7z && truncate -s 200000 s.zip && truncate -s 200000 big.bin.gz",
                  Dir.Path().string());
    // The item list of a 7z lies at its end: the open fails, and says why.
    EXPECT_THROW(Open<test::TTest7zArchive>(Dir / "s.7z"), EDzArchiveRefused);
    EXPECT_EQ(test::ErrorTextOf([&] { Open<test::TTest7zArchive>(Dir / "s.7z"); }),
              "Unexpected end of the archive: it is cut short");
    // The library lists a truncated zip from its local headers; the damage shows when extracting.
    auto Zip = Open<test::TTestZipArchive>(Dir / "s.zip");
    EXPECT_THROW(Zip->ExtractEverything(Dir / "zip", true), EDzError);
    EXPECT_FALSE(FileExists(Dir / "zip/big.bin"));
    auto Gz = Open<test::TTestGZipArchive>(Dir / "big.bin.gz");
    EXPECT_THROW(Gz->ExtractEverything(Dir / "gz", true), EDzError);
    EXPECT_FALSE(FileExists(Dir / "gz/big.bin"));
}

TEST(HostilePaths, ANameCutAtANulIsRefusedUnderItsWholeName)
{
    TempDir Dir;
    MakeZip(Dir / "nul.zip", {{"ok.txt", "fine"}, {"a.txtXevil.sh", "evil"}, {"pad.txtY", "padded"}});
    // The stand-ins become NUL bytes in both headers: one inside the name,
    // one only padding its end (which names nothing else).
    test::MustRun("python3 -c \"d=open('nul.zip','rb').read().replace(b'a.txtX', b'a.txt\\0')"
                  ".replace(b'pad.txtY', b'pad.txt\\0'); open('nul.zip','wb').write(d)\"",
                  Dir.Path().string());
    auto Archive = Open<test::TTestZipArchive>(Dir / "nul.zip");
    ASSERT_EQ(Archive->ItemCount(), 3);
    EXPECT_EQ(Archive->ItemAt(1)->PathInArchiveUtf8(), "a.txt");
    Archive->ContinueAfterItemFailure = true;
    EXPECT_NO_THROW(Archive->ExtractEverything(Dir / "out", true));
    ASSERT_EQ(Archive->ItemFailures.size(), 1u);
    EXPECT_EQ(Archive->ItemFailures[0].Path, std::string("a.txt\0evil.sh", 13));
    EXPECT_EQ(Archive->ItemFailures[0].Reason, "The name holds a NUL character: not written");
    EXPECT_EQ(Archive->ItemAt(1)->OperationOutcome, TOperationOutcome::OutputFailed);
    EXPECT_EQ(test::Snapshot(Dir / "out"),
              (std::map<std::string, std::string>{{"ok.txt", "fine"}, {"pad.txt", "padded"}}));
}

TEST(DecoderMemory, TheNeedIsReadFromTheMethodAsTheLibraryNamesIt)
{
    const struct {
        const char* Method;
        uint64_t Need;
        const char* Shown;
    } Cases[] = {
        {"LZMA2:1536m CRC64", 1536ull << 20, "1536 MiB"},
        {"BCJ LZMA:25", 1ull << 25, "32 MiB"},
        {"LZMA:20:pb0 BCJ2", 1ull << 20, "1 MiB"},
        {"PPMD:o6:mem1536m", 1536ull << 20, "1536 MiB"},
        {"PPMD:o32:mem30", 1ull << 30, "1 GiB"},
        {"LZMA2:3m LZMA:24", 1ull << 24, "16 MiB"},
        {"LZMA2:3m", 3ull << 20, "3 MiB"},
        {"LZMA:48k", 48ull << 10, "48 KiB"},
        {"LZMA:eos", 0, ""},
        {"Deflate", 0, ""},
        {"BZip2", 0, ""},
        {"", 0, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Method);
        EXPECT_EQ(DecoderMemoryNeed(Case.Method), Case.Need);
        if (Case.Need != 0) {
            EXPECT_EQ(MemoryAmountText(Case.Need), Case.Shown);
        }
    }
    EXPECT_TRUE(MemoryCanBeHad(1 << 20));
    EXPECT_FALSE(MemoryCanBeHad(uint64_t{1} << 62));
}

TEST(HostilePaths, EveryEntryStaysInsideTheDestination)
{
    TempDir Dir;
    MakeZip(Dir / "evil.zip", {{"../evil1.txt", "1"},
                               {"/abs/evil2.txt", "2"},
                               {"C:\\evil3.txt", "3"},
                               {"..\\evil4.txt", "4"},
                               {"a/../../evil5.txt", "5"},
                               {"../../x/../evil6.txt", "6"}});
    auto Archive = Open<test::TTestZipArchive>(Dir / "evil.zip");
    Archive->ExtractEverything(Dir / "dest/out", true);
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Dir.Path())) {
        const std::string P = Entry.path().string();
        if (P.find("evil") != std::string::npos && P.find("evil.zip") == std::string::npos) {
            EXPECT_EQ(P.rfind(Dir / "dest/out/", 0), 0u) << "outside the destination: " << P;
        }
    }
    EXPECT_EQ(test::Snapshot(Dir / "dest").size(), test::Snapshot(Dir / "dest/out").size() + 1);
}

TEST(HostilePaths, AFileWithoutAnyComponentIsRefusedAndListed)
{
    TempDir Dir;
    MakeZip(Dir / "dots.zip", {{"..", "dotdot"}, {"./", ""}, {"ok.txt", "fine"}});
    auto Archive = Open<test::TTestZipArchive>(Dir / "dots.zip");
    // The layer's own contract: the first item that cannot be written raises.
    EXPECT_EQ(test::ErrorTextOf([&] { Archive->ExtractEverything(Dir / "raised", true); }), EmptyNameRefusal);
    EXPECT_FALSE(test::fs::exists(Dir / "raised/ok.txt"));

    // Every item tried: the failure is listed, the rest is written.
    Archive->ContinueAfterItemFailure = true;
    EXPECT_NO_THROW(Archive->ExtractEverything(Dir / "out", true));
    EXPECT_EQ(test::ReadFile(Dir / "out/ok.txt"), "fine");
    EXPECT_EQ(test::ListTree(Dir / "out"), std::vector<std::string>{"ok.txt"});
    ASSERT_EQ(Archive->ItemFailures.size(), 1u);
    EXPECT_EQ(Archive->ItemFailures[0].Path, "..");
    EXPECT_EQ(Archive->ItemFailures[0].Reason, EmptyNameRefusal);
    EXPECT_EQ(Archive->ItemAt(0)->OperationOutcome, TOperationOutcome::OutputFailed);
    EXPECT_EQ(Archive->ItemAt(2)->OperationOutcome, TOperationOutcome::Succeeded);
}

TEST(Cancel, InsideALargeItemStopsQuietlyAndRemovesIt)
{
    TempDir Dir;
    test::WriteFile(Dir / "t/a-small.txt", "small");
    test::WriteFile(Dir / "t/b-large.bin", test::BinaryBytes(30 << 20, 11));
    test::WriteFile(Dir / "t/c-later.txt", "later");
    test::MustRun("7z a -bd -mx=0 -ms=off ../s.7z a-small.txt b-large.bin c-later.txt >/dev/null", Dir / "t");
    auto Archive = Open<test::TTest7zArchive>(Dir / "s.7z");
    int Reports = 0;
    Archive->ProgressEvent = [&](TDzCompressionArchive* Sender, int64_t Position, int64_t Maximum) {
        ++Reports;
        if (Position > Maximum / 3)
            Sender->AbortRequested = true;
    };
    EXPECT_NO_THROW(Archive->ExtractEverything(Dir / "out", true));
    EXPECT_GT(Reports, 1);
    EXPECT_EQ(test::ReadFile(Dir / "out/a-small.txt"), "small");
    EXPECT_FALSE(FileExists(Dir / "out/b-large.bin"));
    EXPECT_FALSE(FileExists(Dir / "out/c-later.txt"));
    EXPECT_EQ(Archive->ItemAt(2)->OperationOutcome, TOperationOutcome::NoOperation);
}

TEST(Cancel, DuringOpenReturnsQuietly)
{
    TempDir Dir;
    // Enough items for the handler to report its progress while it lists.
    test::MustRun("mkdir t && cd t && seq 1 3000 | xargs touch && zip -q ../s.zip *", Dir.Path().string());
    auto Archive = ConstructArchive<test::TTestZipArchive>(Dir / "s.zip", 0, false);
    Archive->AbortRequested = true;
    EXPECT_NO_THROW(Archive->ReadItemList());
    // The open stopped at the handler's first report: nothing opened or listed.
    EXPECT_FALSE(Archive->HandlerOpened);
    EXPECT_EQ(Archive->ItemCount(), 0);
}

// A second extraction asked for while one runs is refused and changes
// nothing, not even which items are marked.
TEST(Extraction, ARefusedSecondExtractionChangesNoMark)
{
    TempDir Dir;
    test::WriteFile(Dir / "t/a.txt", "a");
    test::WriteFile(Dir / "t/b.txt", "b");
    test::MustRun("7z a -bd ../s.7z a.txt b.txt >/dev/null", Dir / "t");
    auto Archive = Open<test::TTest7zArchive>(Dir / "s.7z");
    ASSERT_EQ(Archive->ItemCount(), 2);
    Archive->ItemAt(0)->IsMarked = true;
    Archive->ItemAt(1)->IsMarked = false;
    std::string Refusal;
    bool Marked = true;
    Archive->ProgressEvent = [&](TDzCompressionArchive*, int64_t, int64_t) {
        if (!Refusal.empty())
            return;
        Refusal = test::ErrorTextOf([&] { Archive->ExtractEverything(Dir / "again", true); });
        Marked = Archive->ItemAt(1)->IsMarked;
    };
    Archive->ExtractMarked(Dir / "out", true);
    EXPECT_EQ(Refusal, "Operation is not supported while decompressing");
    EXPECT_FALSE(Marked);
    EXPECT_FALSE(Archive->ItemAt(1)->IsMarked);
    EXPECT_EQ(test::ListTree(Dir / "out"), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(FileExists(Dir / "again"));
}

// Where each stored path lands below the destination: components split at
// either separator, drives and empty or "." parts dropped, ".." taking away
// the component before it and never climbing above the destination.
TEST(ContainedItemPath, KeepsEveryPathBelowTheDestination)
{
    const std::pair<const char*, const char*> Cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"a/../../evil5.txt", "evil5.txt"},
        {"../evil.txt", "evil.txt"},
        {"../../outside/evil.txt", "outside/evil.txt"},
        {"/abs/path.txt", "abs/path.txt"},
        {"C:\\evil.txt", "evil.txt"},
        {"..\\..\\outside\\evil.txt", "outside/evil.txt"},
        {"a/./b//c.txt", "a/b/c.txt"},
        {"a/b/../../../c.txt", "c.txt"},
        {"..", ""},
        {"./", ""},
        {"d/..", ""},
    };
    for (const auto& [Stored, Expected] : Cases)
        EXPECT_EQ(ContainedItemPath(Stored), Expected) << Stored;
}

TEST(SplitVolumes, MissingOrUnreadableVolumes)
{
    TempDir Dir;
    test::WriteFile(Dir / "t/big.bin", test::BinaryBytes(200000, 4));
    test::MustRun("7z a -bd -mx=0 -v50k ../s.7z big.bin >/dev/null", Dir / "t");
    test::MustRun("mkdir gap sock && cp s.7z.00* gap/ && cp s.7z.00* sock/ && rm gap/s.7z.002 sock/s.7z.003"
                  " && python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('sock/s.7z.003')\"",
                  Dir.Path().string());
    EXPECT_THROW(Open<test::TTest7zArchive>(Dir / "gap/s.7z.%.3d", true), EDzError);
    // A volume that exists but cannot be opened: the file error itself reaches the caller.
    EXPECT_THROW(Open<test::TTest7zArchive>(Dir / "sock/s.7z.%.3d", true), EFileStreamError);
}

TEST(Listing, TwiceGivesTheSameItemsAndWrongFormatRaises)
{
    TempDir Dir;
    test::WriteFile(Dir / "a.txt", "a");
    test::MustRun("7z a -bd s.7z a.txt >/dev/null", Dir.Path().string());
    auto Archive = Open<test::TTest7zArchive>(Dir / "s.7z");
    Archive->ReadItemList();
    ASSERT_EQ(Archive->ItemCount(), 1);
    EXPECT_EQ(Archive->ItemAt(0)->PathInArchive(), L"a.txt");
    EXPECT_EQ(test::ErrorTextOf([&] { Open<test::TTestZipArchive>(Dir / "s.7z"); }),
              "Sevenzip: Error result (00000001) \"Incorrect function\"");
    EXPECT_EQ(test::ErrorTextOf([&] { Open<TDzSevenzipDecompressArchive>(Dir / "s.7z"); }),
              "Sevenzip: Failed to get in archive interface for class {00000000-0000-0000-0000-000000000000}");
    auto Unlisted = ConstructArchive<test::TTest7zArchive>(Dir / "s.7z", 0, false);
    Unlisted->ExtractEverything(Dir / "none", true);  // nothing listed, nothing extracted, no folder
    EXPECT_FALSE(DirectoryExists(Dir / "none"));
}
