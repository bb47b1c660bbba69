// SPDX-License-Identifier: LGPL-2.1-or-later
// Volumes, progress and outcomes of the archive base, with real files.
#include <gtest/gtest.h>

#include <memory>

#include "archive/compression_item.h"
#include "platform/dz_error.h"
#include "support/test_support.h"
#include "test_archive_class.h"

using namespace dz;
using dz::test::TempDir;
using dz::test::TTest7zArchive;

TEST(ArchiveVolumes, NamedArchiveHasOneLazyRecordOpenedOnce)
{
    TempDir Dir;
    test::WriteFile(Dir / "x.7z", "0123456789");
    // With false as the last argument the name is one plain file and gets its record at once; with
    // true, as in the next test, it is a mask and the list starts empty.
    auto Archive = ConstructArchive<TTest7zArchive>(Dir / "x.7z", 0, false);
    ASSERT_EQ(Archive->VolumeCount(), 1);
    EXPECT_EQ(Archive->VolumeAt(0)->Stream, nullptr);
    EXPECT_TRUE(Archive->VolumeAt(0)->OwnsStream);
    EXPECT_EQ(Archive->ActiveVolumeIndex, -1);

    int Requests = 0;
    // The handler only counts and leaves its arguments alone, so the archive opens the file by
    // itself.
    Archive->VolumeRequestEvent = [&](TDzCompressionArchive*, int32_t, std::string&, TStream*&, bool&) { ++Requests; };
    TStream* First = Archive->ProvideVolumeStream(0);
    ASSERT_NE(First, nullptr);
    // Moved off the start on purpose, so that the position of 0 below proves that a repeated
    // request rewinds the stream.
    First->Seek(5, soBeginning);
    EXPECT_EQ(Archive->ProvideVolumeStream(0), First);  // same stream, back at 0
    EXPECT_EQ(First->GetPosition(), 0);
    // Two requests for volume 0, one event: a stream that is already open is handed out without
    // asking again.
    EXPECT_EQ(Requests, 1);
    EXPECT_EQ(Archive->ProvideVolumeStream(1), nullptr);  // an empty mask names nothing
    EXPECT_EQ(Archive->VolumeCount(), 1);
    // The index follows the last request, even one that found nothing.
    EXPECT_EQ(Archive->ActiveVolumeIndex, 1);
}

TEST(ArchiveVolumes, MaskOpensNumberedVolumesAndStopsAtFirstMissing)
{
    TempDir Dir;
    test::WriteFile(Dir / "x.7z.001", "a");
    test::WriteFile(Dir / "x.7z.002", "b");
    // Left beyond the gap at 003, so a count that stays at 2 shows that the search does not skip
    // ahead.
    test::WriteFile(Dir / "x.7z.004", "d");
    auto Archive = ConstructArchive<TTest7zArchive>(Dir / "x.7z.%.3d", 0, true);
    EXPECT_EQ(Archive->VolumeCount(), 0);
    EXPECT_EQ(Archive->VolumeNameMask, Dir / "x.7z.%.3d");
    ASSERT_NE(Archive->ProvideVolumeStream(0), nullptr);
    ASSERT_NE(Archive->ProvideVolumeStream(1), nullptr);
    EXPECT_EQ(Archive->VolumeCount(), 2);
    // Indexes count from 0 and names from 1, so index 1 is "x.7z.002".
    EXPECT_EQ(Archive->VolumeAt(1)->FileName, Dir / "x.7z.002");
    EXPECT_EQ(Archive->ProvideVolumeStream(2), nullptr);  // missing: no record, but active
    EXPECT_EQ(Archive->VolumeCount(), 2);
    EXPECT_EQ(Archive->ActiveVolumeIndex, 2);
}

TEST(ArchiveVolumes, PlaceholdersAreNamedAfterTheirOwnNumbers)
{
    TempDir Dir;
    test::WriteFile(Dir / "x.7z.001", "a");
    test::WriteFile(Dir / "x.7z.004", "d");
    auto Archive = ConstructArchive<TTest7zArchive>(Dir / "x.7z.%.3d", 0, true);
    ASSERT_NE(Archive->ProvideVolumeStream(0), nullptr);
    // Jumping from index 0 to 3 fills 1 and 2 with records that have a name but no stream; neither
    // of those files exists.
    ASSERT_NE(Archive->ProvideVolumeStream(3), nullptr);
    ASSERT_EQ(Archive->VolumeCount(), 4);
    EXPECT_EQ(Archive->VolumeAt(1)->FileName, Dir / "x.7z.002");
    EXPECT_EQ(Archive->VolumeAt(2)->FileName, Dir / "x.7z.003");
    EXPECT_EQ(Archive->VolumeAt(1)->Stream, nullptr);
    EXPECT_EQ(Archive->VolumeAt(3)->FileName, Dir / "x.7z.004");
    // Four records end at index 3, so 4 is the first index out of range.
    EXPECT_THROW(Archive->VolumeAt(4), EListIndexError);
}

TEST(ArchiveVolumes, VolumeNamesFromMasks)
{
    EXPECT_EQ(FormatVolumeName("x.7z.%.3d", 1), "x.7z.001");
    EXPECT_EQ(FormatVolumeName("x.7z.%.3d", 12), "x.7z.012");
    // The 3 is a minimum width: 1000 keeps all four digits.
    EXPECT_EQ(FormatVolumeName("x.7z.%.3d", 1000), "x.7z.1000");
    EXPECT_EQ(FormatVolumeName("", 1), "");
    // A percent sign from a file name never reaches printf as a conversion.
    EXPECT_EQ(FormatVolumeName("100%% %s%n%x.%.3d", 2), "100% %s%n%x.002");
}

TEST(ArchiveVolumes, ExistingUnreadableVolumeRaises)
{
    // A socket exists as a file but cannot be opened, not even by root.
    TempDir Dir;
    // The socket's file stays behind when python ends, because closing a bound socket does not
    // unlink its name.
    test::MustRun("python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('x.7z')\"", Dir.Path().string());
    auto Archive = ConstructArchive<TTest7zArchive>(Dir / "x.7z", 0, false);
    // A missing volume answers nullptr, but one that exists and cannot be opened must raise, or it
    // would pass for the end of the set.
    EXPECT_THROW(Archive->ProvideVolumeStream(0), EFileStreamError);
}

TEST(ArchiveProgress, AbortAndEvents)
{
    // No such file is needed: construction opens nothing, and this test asks for no volume.
    auto Archive = ConstructArchive<TTest7zArchive>("unused.7z", 0, false);
    EXPECT_TRUE(Archive->ReportProgress(1, 2));
    int64_t Seen = 0;
    Archive->ProgressEvent = [&](TDzCompressionArchive* Sender, int64_t Position, int64_t) {
        Seen = Position;
        Sender->AbortRequested = true;  // the handler that cancels stops this very report
    };
    // False on the same call shows that the flag is read after the handler has run, not only
    // before it.
    EXPECT_FALSE(Archive->ReportProgress(7, 9));
    EXPECT_EQ(Seen, 7);
    Archive->ProgressEvent = nullptr;
    // The request to abort outlasts the handler that made it: with no handler set, both kinds of
    // report still answer false.
    EXPECT_FALSE(Archive->ReportProgress(1, 2));
    EXPECT_FALSE(Archive->ReportRatio(1, 2));
}

TEST(ArchiveOutcomes, FirstFailureInListOrderRaises)
{
    auto Archive = ConstructArchive<TTest7zArchive>("unused.7z", 0, false);
    // Appends an item with a preset outcome, so that CheckItemOutcomes can be tested without
    // unpacking anything.
    const auto Add = [&](TOperationOutcome Outcome) {
        auto Item = Archive->ListedItemClass()(Archive.get());
        Item->OperationOutcome = Outcome;
        Archive->Items.push_back(std::move(Item));
    };
    Add(TOperationOutcome::Succeeded);
    Add(TOperationOutcome::NoOperation);
    // Neither success nor an item left alone counts as a failure.
    EXPECT_NO_THROW(Archive->CheckItemOutcomes());
    // Two failures in a row: the text expected below belongs to the CRC error because it is listed
    // first.
    Add(TOperationOutcome::CrcError);
    Add(TOperationOutcome::DataError);
    try {
        Archive->CheckItemOutcomes();
        FAIL();
    } catch (const EDzCompressionError& E) {
        EXPECT_STREQ(E.what(), "CRC error");
    }
    // The password text names the archive's file, and the value cast from 200 shares the text of
    // UnknownError.
    const std::pair<TOperationOutcome, const char*> Texts[] = {
        {TOperationOutcome::UnsupportedMethod, "Unsupported method"},
        {TOperationOutcome::DataError, "Data error"},
        {TOperationOutcome::UnknownError, "Unknown error"},
        {TOperationOutcome::WrongPassword, "Wrong password for \"unused.7z\""},
        {TOperationOutcome::LinkTargetMissing, "Hard link target not found"},
        {TOperationOutcome::RarDecryptionUnavailable,
         "Encrypted RAR items cannot be unpacked here (no RAR decryption in this system's libraries)"},
        {TOperationOutcome::UnexpectedEnd, "Unexpected end of data: the archive is cut short"},
        {static_cast<TOperationOutcome>(200), "Unknown error"}};
    for (const auto& [Outcome, Text] : Texts) {
        // Without this the first round's failure would stay at the head of the list and answer for
        // every later one.
        Archive->ClearItems();
        Add(Outcome);
        try {
            Archive->CheckItemOutcomes();
            // Unlike FAIL, this does not leave the test, so the remaining texts are still checked.
            ADD_FAILURE() << Text;
        } catch (const EDzCompressionError& E) {
            EXPECT_STREQ(E.what(), Text);
        }
    }
}

TEST(ArchiveClassQuestions, AnsweredWithoutAnInstance)
{
    // The questions go to the class object, before any archive exists.
    const TDzArchiveClass& Class = ClassOf<TTest7zArchive>();
    EXPECT_EQ(Class.Kind(), ArchiveKind::Decompress);
    EXPECT_EQ(Class.VolumeAccessMode(), StreamAccessMode::ReadShared);
    EXPECT_EQ(Class.ItemAccessMode(), StreamAccessMode::CreateNew);
    EXPECT_TRUE(Class.HoldsManyItems());
    EXPECT_EQ(Class.SignatureBytes(), (std::vector<uint8_t>{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}));
    EXPECT_EQ(ClassOf<TDzSevenzipDecompressArchive>().HandlerClassId(), sevenzip::GUID{});
    auto Made = Class.Create("a.7z", 0, false);
    ASSERT_NE(Made, nullptr);
    // Compares addresses: an archive made through the class refers back to that same object, not
    // to an equal copy.
    EXPECT_EQ(&Made->ArchiveClass(), &Class);
}
