// SPDX-License-Identifier: LGPL-2.1-or-later
// Item properties, their sets, output files and times, and the loading of
// properties from a handler.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "archive/compression_item.h"
#include "archive/dz_stream.h"
#include "archive/item_property_loader.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "support/fake_handler.h"
#include "support/test_support.h"
#include "test_archive_class.h"

using namespace dz;
using namespace dz::sevenzip;
using dz::test::TempDir;

namespace {
// Gives each test a new archive object. Its name matters to InnerArchiveNames, where data.tar and
// data.cpio are derived from dir/data.tgz.
struct ItemFixture : ::testing::Test {
    std::unique_ptr<test::TTest7zArchive> Archive = ConstructArchive<test::TTest7zArchive>("dir/data.tgz", 0, false);
    // Builds the item through the archive's own item class and leaves ownership with
    // Archive->Items. The returned pointer is only borrowed, but it stays valid when more items
    // are added, because the list holds smart pointers and not the items themselves.
    TDzCompressionItem* NewItem()
    {
        Archive->Items.push_back(Archive->ListedItemClass()(Archive.get()));
        return Archive->Items.back().get();
    }
    // File times count units of 100 nanoseconds, 10,000,000 to a second. At(0) is the Unix epoch
    // and At(77) lies 770,000,000 units after it.
    static constexpr TFileTime At(int64_t UnixSeconds)
    {
        return FileTimeUnixEpoch + static_cast<TFileTime>(UnixSeconds) * 10000000ULL;
    }
};
}  // namespace

// A setter marks its property as present and as changed. The two sets part only when
// ChangedProperties is cleared, after which setting an equal value must leave it at zero.
TEST_F(ItemFixture, SettersMarkBothSets)
{
    auto* Item = NewItem();
    Item->SetPathInArchive(L"a/b.txt");
    Item->SetPathInArchive(L"a/b.txt");
    Item->SetUncompressedSize(5);
    EXPECT_EQ(Item->PresentProperties, PropertyBit(ItemPropertyKind::PathInArchive) |
                                           PropertyBit(ItemPropertyKind::UncompressedSize));
    EXPECT_EQ(Item->ChangedProperties, Item->PresentProperties);
    Item->ChangedProperties = 0;
    Item->SetPathInArchive(L"a/b.txt");  // the same value changes nothing
    EXPECT_EQ(Item->ChangedProperties, 0u);
    EXPECT_EQ(Item->ExtensionInArchive(), L".txt");  // taken from the path
    Item->SetIsDirectory(true);
    // Nobody set the attributes directly: SetIsDirectory stores its answer there, and so marks
    // Attributes as present too.
    EXPECT_EQ(Item->Attributes(), FileAttributeDirectory);
    EXPECT_TRUE(Item->IsPresent(ItemPropertyKind::Attributes));
    EXPECT_EQ(NewItem()->PathInArchive(), L"");  // never set reads as empty
}

// The dot is added only where it is missing. An empty extension stays empty instead of becoming a
// lone dot, and still counts as set.
TEST_F(ItemFixture, ExtensionGetsItsDot)
{
    auto* Item = NewItem();
    Item->SetExtensionInArchive(L"gz");
    EXPECT_EQ(Item->ExtensionInArchive(), L".gz");
    Item->SetExtensionInArchive(L".tar");
    EXPECT_EQ(Item->ExtensionInArchive(), L".tar");
    Item->SetExtensionInArchive(L"");
    EXPECT_EQ(Item->ExtensionInArchive(), L"");
    EXPECT_TRUE(Item->IsPresent(ItemPropertyKind::ExtensionInArchive));
}

TEST_F(ItemFixture, StreamNotOwnedWithoutFileNameIsKept)
{
    auto* Item = NewItem();
    TempDir Dir;
    std::unique_ptr<TStream> Mine(OpenDiskStream(Dir / "s", StreamAccessMode::CreateNew));
    Item->SetStream(Mine.get());
    Item->ReleaseItemStream();
    EXPECT_EQ(Item->Stream(), Mine.get());
    // Mine closes the stream at the end of this body, while the item lives on in the fixture's
    // archive. Detaching it here keeps the item from holding a pointer to a freed stream.
    Item->SetStream(nullptr);
}

TEST_F(ItemFixture, FinishChoosesTimesAndDiscardDeletes)
{
    TempDir Dir;
    struct Case {
        bool Creation, Access, Write;
        int64_t ExpectedMTime, ExpectedATime;
    };
    // Write time wins; creation stands in for it; access time for both.
    const Case Cases[] = {{false, false, true, 3000, -1}, {true, false, false, 1000, -1},
                          {false, true, false, 2000, 2000}, {true, true, true, 3000, 2000}};
    int N = 0;
    for (const auto& C : Cases) {
        auto* Item = NewItem();
        const std::string Name = Dir / ("f" + std::to_string(N++));
        Item->SetDiskFileName(Name);  // not there yet: finishing creates it
        if (C.Creation)
            Item->SetCreationTime(At(1000));
        if (C.Access)
            Item->SetLastAccessTime(At(2000));
        if (C.Write)
            Item->SetLastWriteTime(At(3000));
        EXPECT_TRUE(Item->FinishItemExtraction());
        struct stat St {};
        ASSERT_EQ(::stat(Name.c_str(), &St), 0);
        EXPECT_EQ(St.st_mtim.tv_sec, C.ExpectedMTime);
        if (C.ExpectedATime >= 0) {
            EXPECT_EQ(St.st_atim.tv_sec, C.ExpectedATime);
        }
    }
    auto* Empty = NewItem();
    Empty->SetDiskFileName(Dir / "empty");
    EXPECT_TRUE(Empty->FinishItemExtraction());  // an empty item's file comes into being here
    EXPECT_TRUE(FileExists(Dir / "empty"));
    EXPECT_TRUE(Empty->DiscardItemOutput());
    EXPECT_FALSE(FileExists(Dir / "empty"));
    // The file is already gone, so the second call has nothing to delete and reports false.
    EXPECT_FALSE(Empty->DiscardItemOutput());
    auto* Folder = NewItem();
    // The disk name is the temporary folder itself. Both calls must return false and leave it in
    // place.
    Folder->SetDiskFileName(Dir.Path().string());
    EXPECT_FALSE(Folder->FinishItemExtraction());  // folders get no times
    EXPECT_FALSE(Folder->DiscardItemOutput());
    EXPECT_FALSE(NewItem()->FinishItemExtraction());
}

// The item's own path comes first. Without one, the name is built from the archive's file name,
// with the item's extension if it has one and otherwise by the compound extension pair.
TEST_F(ItemFixture, InnerArchiveNames)
{
    auto* Named = NewItem();
    Named->SetPathInArchive(L"inner.tar");
    EXPECT_EQ(Named->InnerArchiveName(), L"inner.tar");
    auto* Unnamed = NewItem();
    EXPECT_EQ(Unnamed->InnerArchiveName(), L"data.tar");  // by the pair .tgz=.tar
    auto* WithExtension = NewItem();
    WithExtension->SetExtensionInArchive(L"cpio");
    EXPECT_EQ(WithExtension->InnerArchiveName(), L"data.cpio");

    // Two endings come off here, the volume number .001 and then .gz, which leaves report.csv
    // without its folder.
    auto Split = ConstructArchive<test::TTest7zArchive>("x/report.csv.gz.001", 0, false);
    Split->Items.push_back(Split->ListedItemClass()(Split.get()));
    EXPECT_EQ(Split->ItemAt(0)->InnerArchiveName(), L"report.csv");

    // With neither an item path nor an archive file name there is nothing to build a name from, so
    // the call throws instead of returning an empty one.
    auto NoVolumes = ConstructArchive<test::TTest7zArchive>(nullptr, 0, false);
    NoVolumes->Items.push_back(NoVolumes->ListedItemClass()(NoVolumes.get()));
    try {
        NoVolumes->ItemAt(0)->InnerArchiveName();
        FAIL();
    } catch (const EDzCompressionError& E) {
        EXPECT_STREQ(E.what(), "Property is not available");
    }
    // The delete frees the stream if the call should ever return one, so a failing test does not
    // leak it.
    EXPECT_THROW(delete Named->InnerArchiveStream(), EDzCompressionError);
}

TEST_F(ItemFixture, ChangesRefusedWhileDecompressing)
{
    auto* Item = NewItem();
    Archive->DecompressInProgress = true;
    EXPECT_THROW(Item->SetUncompressedSize(1), EDzCompressionError);
    EXPECT_THROW(Item->SetIsDirectory(true), EDzCompressionError);
    // The refusal comes before anything is stored, so not even the present bit of the rejected
    // property is set.
    EXPECT_EQ(Item->PresentProperties, 0u);
    EXPECT_EQ(Item->UncompressedSize(), 0);  // reads stay allowed
    Archive->DecompressInProgress = false;
}

// Three handler items are loaded: one that supplies nothing, one with ordinary and conflicting
// values, and one whose CRC has an unusable type.
TEST_F(ItemFixture, LoadingTakesWhatTheHandlerSupplies)
{
    auto Handler = MakeComObject<test::TFakeHandler>();
    auto* Bare = NewItem();
    LoadItemProperties(Handler.Get(), 0, Bare);
    // Only the stream is marked for an item without values. Loading also clears or leaves alone
    // ChangedProperties, since values read from the archive are not edits.
    EXPECT_EQ(Bare->PresentProperties, PropertyBit(ItemPropertyKind::Stream));
    EXPECT_EQ(Bare->ChangedProperties, 0u);
    EXPECT_EQ(Bare->HandlerItemIndex, 0);

    Handler->SetText(1, kpidPath, L"");
    Handler->SetText(1, kpidExtension, L"tar");
    Handler->SetValue(1, kpidAttrib, VT_UI4, FileAttributeDirectory | 1);
    Handler->SetValue(1, kpidIsDir, VT_BOOL, 0);
    // As a signed 32-bit value these bits are -1. Widening them without the sign would give
    // 4294967295 instead.
    Handler->SetValue(1, kpidSize, VT_I4, 0xFFFFFFFF);
    Handler->SetValue(1, kpidMTime, VT_FILETIME, At(77));
    auto* Item = NewItem();
    LoadItemProperties(Handler.Get(), 1, Item);
    EXPECT_FALSE(Item->IsPresent(ItemPropertyKind::PathInArchive));  // an empty path is not marked
    EXPECT_EQ(Item->ExtensionInArchive(), L".tar");
    EXPECT_FALSE(Item->IsDirectory());  // the directory flag decides over the attributes
    EXPECT_EQ(Item->Attributes(), 1u);
    EXPECT_EQ(Item->UncompressedSize(), -1);  // sign-extended
    EXPECT_EQ(Item->LastWriteTime(), At(77));
    EXPECT_FALSE(Item->IsPresent(ItemPropertyKind::CreationTime));

    Handler->SetValue(2, kpidIsDir, VT_BOOL, 1);
    Handler->SetValue(2, kpidPath, VT_UI4, 7);
    Handler->SetValue(2, kpidCRC, VT_BOOL, 1);
    auto* Odd = NewItem();
    try {
        LoadItemProperties(Handler.Get(), 2, Odd);
        FAIL();
    } catch (const EDzCompressionError& E) {
        EXPECT_STREQ(E.what(), "Sevenzip: Unknown value type (11) for property ID 19");
    }
    // What was read before the bad CRC stays on the item, because the exception undoes nothing:
    // the numeric path was turned into text and the directory flag reached the attributes.
    EXPECT_EQ(Odd->PathInArchive(), L"7");
    EXPECT_EQ(Odd->Attributes(), FileAttributeDirectory);
}
