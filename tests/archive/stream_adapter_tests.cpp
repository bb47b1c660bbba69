// SPDX-License-Identifier: LGPL-2.1-or-later
// The adapters between our streams and the library's stream interfaces, on
// streams and on archive items, and the way their errors reach the caller.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>

#include "archive/compression_item.h"
#include "archive/sevenzip_in_stream.h"
#include "archive/sevenzip_nested_in_stream.h"
#include "archive/sevenzip_out_stream.h"
#include "archive/split_stream.h"
#include "memory_stream.h"
#include "platform/dz_error.h"
#include "platform/file_stream.h"
#include "sevenzip/sevenzip_library.h"
#include "support/test_support.h"
#include "test_archive_class.h"

using namespace dz;
using namespace dz::sevenzip;
using dz::test::TempDir;
using dz::test::TMemoryStream;

namespace {

constexpr uint64_t Untouched64 = 0xDEADBEEFDEADBEEFull;
constexpr uint32_t Untouched32 = 0xDEADBEEFu;

struct TInterfaceCase {
    const char* Name;
    GUID Iid;
    bool Answered;
};

// Asks Object for each interface of the table: an answered one comes back
// with one more reference, any other as null.
template <class T>
void ExpectInterfaces(T* Object, IUnknown* AsUnknown, const std::vector<TInterfaceCase>& Cases)
{
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        void* Out = reinterpret_cast<void*>(1);
        const ULONG Before = Object->RefCount();
        const HRESULT R = AsUnknown->QueryInterface(C.Iid, &Out);
        if (!C.Answered) {
            EXPECT_EQ(R, E_NOINTERFACE);
            EXPECT_EQ(Out, nullptr);
            EXPECT_EQ(Object->RefCount(), Before);
            continue;
        }
        EXPECT_EQ(R, S_OK);
        ASSERT_NE(Out, nullptr);
        EXPECT_EQ(Object->RefCount(), Before + 1);
        static_cast<IUnknown*>(Out)->Release();
        EXPECT_EQ(Object->RefCount(), Before);
    }
    EXPECT_EQ(AsUnknown->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
}

// An archive with items made by hand, for the item-bound adapters.
struct ItemAdapterFixture : ::testing::Test {
    TempDir Dir;
    std::unique_ptr<test::TTest7zArchive> Archive = ConstructArchive<test::TTest7zArchive>(Dir / "x.7z", 0, false);
    TDzCompressionItem* NewItem(const std::string& DiskFileName = {})
    {
        Archive->Items.push_back(Archive->ListedItemClass()(Archive.get()));
        if (!DiskFileName.empty())
            Archive->Items.back()->SetDiskFileName(DiskFileName);
        return Archive->Items.back().get();
    }
    int32_t LastIndex() const { return Archive->ItemCount() - 1; }
};

}  // namespace

TEST(InStreamAdapter, AnswersItsInterfacesInTableOrder)
{
    auto Adapter = MakeComObject<TDzSevenzipInStream>(new TMemoryStream("abc"), true);
    ExpectInterfaces(Adapter.Get(), static_cast<IInStream*>(Adapter.Get()),
                     {{"IUnknown", IID_IUnknown, true},
                      {"IStreamGetSize", IID_IStreamGetSize, true},
                      {"IInStream", IID_IInStream, true},
                      {"ISequentialInStream", IID_ISequentialInStream, true},
                      {"IOutStream", IID_IOutStream, false},
                      {"ISequentialOutStream", IID_ISequentialOutStream, false},
                      {"IInArchive", IID_IInArchive, false}});
    // Every answered interface leads back to the same object.
    ComPtr<IInStream> Stream(Adapter.Get());
    auto Size = Stream.As<IStreamGetSize>(IID_IStreamGetSize);
    ASSERT_TRUE(Size);
    uint64_t Value = 0;
    EXPECT_EQ(Size->GetSize(&Value), S_OK);
    EXPECT_EQ(Value, 3u);
}

TEST(InStreamAdapter, ForwardsAndToleratesNullOutPointers)
{
    bool Freed = false;
    auto* Memory = new TMemoryStream("0123456789", &Freed);
    auto Adapter = MakeComObject<TDzSevenzipInStream>(Memory, true);
    char Buffer[4] = {};
    EXPECT_EQ(Adapter->Read(Buffer, 4, nullptr), S_OK);
    EXPECT_EQ(std::string(Buffer, 4), "0123");
    EXPECT_EQ(Adapter->GetSize(nullptr), S_OK);
    EXPECT_EQ(Adapter->Seek(1, soCurrent, nullptr), S_OK);
    uint64_t At = Untouched64;
    EXPECT_EQ(Adapter->Seek(0, soCurrent, &At), S_OK);
    EXPECT_EQ(At, 5u);
    EXPECT_EQ(Adapter->Read(Buffer, 2, nullptr), S_OK);
    EXPECT_EQ(std::string(Buffer, 2), "56");

    uint64_t Position = Untouched64;
    EXPECT_EQ(Adapter->Seek(0, soEnd, &Position), S_OK);
    EXPECT_EQ(Position, 10u);
    uint32_t Processed = Untouched32;
    EXPECT_EQ(Adapter->Read(Buffer, 4, &Processed), S_OK);  // at the end: no data, no error
    EXPECT_EQ(Processed, 0u);
    EXPECT_EQ(Adapter->Seek(-3, soEnd, &Position), S_OK);
    EXPECT_EQ(Adapter->Read(Buffer, 4, &Processed), S_OK);  // a short count
    EXPECT_EQ(Processed, 3u);

    // A seek the stream cannot make is a failure, not a far position.
    Position = Untouched64;
    EXPECT_NE(Adapter->Seek(-20, soBeginning, &Position), S_OK);
    EXPECT_EQ(Position, Untouched64);

    // The owned stream dies with the last reference, and only then.
    EXPECT_FALSE(Freed);
    Adapter.Reset();
    EXPECT_TRUE(Freed);

    TMemoryStream Kept("xyz", &Freed);
    Freed = false;
    MakeComObject<TDzSevenzipInStream>(&Kept, false).Reset();
    EXPECT_FALSE(Freed);
}

TEST(InStreamAdapter, ServesSmallReadsFromOneReadAheadAndLargeOnesDirectly)
{
    std::string Content(300000, '\0');
    for (size_t I = 0; I < Content.size(); ++I)
        Content[I] = static_cast<char>('a' + I % 23);
    TMemoryStream Memory(Content);
    auto Adapter = MakeComObject<TDzSevenzipInStream>(&Memory, false);
    // An archive of small items: a header, a name, the data, item after item.
    std::string Got;
    char Small[30];
    uint32_t Processed = 0;
    while (Got.size() < 60000) {
        for (const uint32_t Size : {4u, 26u, 18u, 30u}) {
            ASSERT_EQ(Adapter->Read(Small, Size, &Processed), S_OK);
            ASSERT_EQ(Processed, Size);
            Got.append(Small, Size);
        }
        // The library's seek to where the next header already is.
        ASSERT_EQ(Adapter->Seek(static_cast<int64_t>(Got.size()), soBeginning, nullptr), S_OK);
    }
    EXPECT_TRUE(Got == Content.substr(0, Got.size()));
    EXPECT_EQ(Memory.ReadCalls, 1);
    // A read as large as the block goes to the stream itself, after what is
    // left of the block.
    std::string Large(100000, '\0');
    ASSERT_EQ(Adapter->Read(Large.data(), 100000, &Processed), S_OK);
    EXPECT_EQ(Processed, 100000u);
    EXPECT_TRUE(Large == Content.substr(Got.size(), 100000));
    EXPECT_EQ(Memory.ReadCalls, 2);
    // Someone else moves the stream (a check of the archive's tail): the next
    // read still comes from where the library stands.
    const int64_t Expected = static_cast<int64_t>(Got.size()) + 100000;
    Memory.Seek(0, soBeginning);
    ASSERT_EQ(Adapter->Read(Small, 5, &Processed), S_OK);
    EXPECT_EQ(std::string(Small, 5), Content.substr(static_cast<size_t>(Expected), 5));
    // A seek far back reads that place afresh; one past the end reads nothing.
    ASSERT_EQ(Adapter->Seek(7, soBeginning, nullptr), S_OK);
    ASSERT_EQ(Adapter->Read(Small, 3, &Processed), S_OK);
    EXPECT_EQ(std::string(Small, 3), Content.substr(7, 3));
    uint64_t At = 0;
    ASSERT_EQ(Adapter->Seek(10, soEnd, &At), S_OK);
    EXPECT_EQ(At, 300010u);
    ASSERT_EQ(Adapter->Read(Small, 3, &Processed), S_OK);
    EXPECT_EQ(Processed, 0u);
}

TEST(OutStreamAdapter, AnswersItsInterfacesInTableOrder)
{
    auto Adapter = MakeComObject<TDzSevenzipOutStream>(new TMemoryStream, true, false);
    ExpectInterfaces(Adapter.Get(), static_cast<IOutStream*>(Adapter.Get()),
                     {{"IUnknown", IID_IUnknown, true},
                      {"IOutStream", IID_IOutStream, true},
                      {"ISequentialOutStream", IID_ISequentialOutStream, true},
                      {"IInStream", IID_IInStream, false},
                      {"IStreamGetSize", IID_IStreamGetSize, false},
                      {"ISequentialInStream", IID_ISequentialInStream, false}});
}

TEST(OutStreamAdapter, TrimOnReleaseKeepsTheHighWaterMark)
{
    struct Case {
        const char* Name;
        bool Trim;
        size_t SizeAfterRelease;
    };
    for (const Case& C : {Case{"trimmed", true, 100}, Case{"not trimmed", false, 50}}) {
        SCOPED_TRACE(C.Name);
        TMemoryStream Target;
        auto Adapter = MakeComObject<TDzSevenzipOutStream>(&Target, false, C.Trim);
        const std::string Data = dz::test::BinaryBytes(100);
        uint32_t Done = 0;
        EXPECT_EQ(Adapter->Write(Data.data(), 100, &Done), S_OK);
        EXPECT_EQ(Done, 100u);
        uint64_t Position = 0;
        EXPECT_EQ(Adapter->Seek(10, soBeginning, &Position), S_OK);
        EXPECT_EQ(Position, 10u);
        EXPECT_EQ(Adapter->Write("abcde", 5, &Done), S_OK);
        EXPECT_EQ(Adapter->HighWaterMark, C.Trim ? 100 : 0);
        EXPECT_EQ(Adapter->SetSize(50), S_OK);
        EXPECT_EQ(Target.Data.size(), 50u);
        EXPECT_EQ(Adapter->HighWaterMark, C.Trim ? 100 : 0);
        Adapter.Reset();
        EXPECT_EQ(Target.Data.size(), C.SizeAfterRelease);
        EXPECT_EQ(Target.Data.substr(10, 5), "abcde");
    }
    // A size change above the mark raises it.
    TMemoryStream Target;
    auto Adapter = MakeComObject<TDzSevenzipOutStream>(&Target, false, true);
    EXPECT_EQ(Adapter->SetSize(70), S_OK);
    EXPECT_EQ(Adapter->HighWaterMark, 70);
    Adapter.Reset();
    EXPECT_EQ(Target.Data.size(), 70u);
}

TEST(OutStreamAdapter, AShortWriteWithoutACountFails)
{
    TMemoryStream Target;
    auto Adapter = MakeComObject<TDzSevenzipOutStream>(&Target, false, false);
    Target.WriteBudget = 3;
    uint32_t Done = Untouched32;
    EXPECT_EQ(Adapter->Write("abcdef", 6, &Done), S_OK);  // the count tells the library
    EXPECT_EQ(Done, 3u);
    Target.WriteBudget = 3;
    EXPECT_EQ(Adapter->Write("abcdef", 6, nullptr), E_FAIL);  // nothing would tell it
    EXPECT_EQ(Adapter->Write("", 0, nullptr), S_OK);
}

TEST(StreamAdapters, NoStreamAnswersFalseAndWritesNothing)
{
    auto In = MakeComObject<TDzSevenzipInStream>(nullptr, false);
    auto Out = MakeComObject<TDzSevenzipOutStream>(nullptr, false, true);
    uint64_t Value64 = Untouched64;
    uint32_t Value32 = Untouched32;
    char Buffer[4];
    EXPECT_EQ(In->GetSize(&Value64), S_FALSE);
    // The library reads a count whatever the result: no bytes moved is zero.
    EXPECT_EQ(In->Read(Buffer, 4, &Value32), S_FALSE);
    EXPECT_EQ(Value32, 0u);
    EXPECT_EQ(In->Seek(0, soEnd, &Value64), S_FALSE);
    Value32 = Untouched32;
    EXPECT_EQ(Out->Write("ab", 2, &Value32), S_FALSE);
    EXPECT_EQ(Value32, 0u);
    EXPECT_EQ(Out->Seek(0, soEnd, &Value64), S_FALSE);
    EXPECT_EQ(Out->SetSize(9), S_FALSE);
    EXPECT_EQ(Value64, Untouched64);
}

TEST(StreamAdapters, AnErrorInsideReachesTheCarrierWithItsOwnClass)
{
    // A split stream whose second volume exists but cannot be opened.
    TMemoryStream First(std::string(10, 'a'));
    auto* Joined = new TDzDynamicSplitStream(false);
    Joined->VolumeProvider = [&](int32_t Index) -> TStream* {
        if (Index == 1)
            throw EFileStreamError("Cannot open file \"x.002\". Permission denied");
        return Index == 0 ? &First : nullptr;
    };
    TLibraryErrorCarrier Carrier;
    auto Adapter = MakeComObject<TDzSevenzipInStream>(Joined, true, &Carrier);
    char Buffer[25];
    uint32_t Done = Untouched32;
    EXPECT_EQ(Adapter->Read(Buffer, 25, &Done), E_FAIL);
    EXPECT_TRUE(Carrier.HasError());
    EXPECT_EQ(test::ErrorTextOf([&] { Carrier.RaiseAfterCall(E_FAIL); }),
              "Cannot open file \"x.002\". Permission denied");
    EXPECT_THROW(Carrier.RaiseAfterCall(E_FAIL), EDzCompressionError);  // the kept error went with the first raise

    // A trim that fails on release is kept too, and the stream is still let go.
    struct TUnsizable : TMemoryStream {
        using TMemoryStream::TMemoryStream;
        void SetSize(int64_t) override { throw EFileStreamError("Cannot set the size of file \"o\""); }
    };
    bool Freed = false;
    auto Out = MakeComObject<TDzSevenzipOutStream>(new TUnsizable("", &Freed), true, true, &Carrier);
    Out.Reset();
    EXPECT_TRUE(Freed);
    EXPECT_THROW(Carrier.RaiseAfterCall(S_OK), EFileStreamError);
}

// The real library, opening an archive through a split stream whose second
// volume cannot be opened: the library sees a failure, the caller our error.
TEST(StreamAdapters, AnErrorDuringALibraryCallReachesItsCaller)
{
    TempDir Dir;
    dz::test::WriteFile(Dir / "src/a.txt", "some text");
    dz::test::MustRun("7z a ../x.7z a.txt >/dev/null", Dir / "src");
    TFileStream Volume(Dir / "x.7z", O_RDONLY);
    auto* Joined = new TDzDynamicSplitStream(false);
    Joined->VolumeProvider = [&](int32_t Index) -> TStream* {
        if (Index == 1)
            throw EFileStreamError("Cannot open file \"x.7z.002\". Permission denied");
        return &Volume;
    };
    TLibraryErrorCarrier Carrier;
    auto Input = MakeComObject<TDzSevenzipInStream>(Joined, true, &Carrier);
    RequireSevenzipLibrary();
    const GUID Id = HandlerId(0x07);
    ComPtr<IInArchive> Handler;
    ASSERT_EQ(SevenzipCreateObject(&Id, &IID_IInArchive, Handler.PutVoid()), S_OK);
    const uint64_t MaxStart = 1 << 22;
    const HRESULT Result = Handler->Open(Input.Get(), &MaxStart, nullptr);
    EXPECT_NE(Result, S_OK);
    EXPECT_EQ(test::ErrorTextOf([&] { Carrier.RaiseAfterCall(Result); }),
              "Cannot open file \"x.7z.002\". Permission denied");
    Handler.Reset();
    EXPECT_EQ(Input->RefCount(), 1u);  // the library let go of the stream
}

TEST(NestedInStreamAdapter, ReadsThroughTheLibraryStreamAndRefusesWrites)
{
    auto Library = MakeComObject<TDzSevenzipInStream>(new TMemoryStream("0123456789"), true);
    {
        TDzSevenzipNestedInStream Nested(Library.Get());
        EXPECT_EQ(Library->RefCount(), 2u);
        char Buffer[4] = {};
        EXPECT_EQ(Nested.Seek(6, soBeginning), 6);
        EXPECT_EQ(Nested.Read(Buffer, 4), 4);
        EXPECT_EQ(std::string(Buffer, 4), "6789");
        EXPECT_EQ(Nested.GetSize(), 10);
        EXPECT_EQ(Nested.Seek(0, soCurrent), 10);  // the size query moved back
        for (const auto& Change : std::vector<std::function<void()>>{
                 [&] { Nested.Write("x", 1); }, [&] { Nested.SetSize(int64_t{4}); }, [&] { Nested.SetSize32(4); }})
            EXPECT_EQ(test::ErrorTextOf(Change), "write is not an supported operation.");
    }
    EXPECT_EQ(Library->RefCount(), 1u);

    // A failing library result raises the result check's error.
    auto Empty = MakeComObject<TDzSevenzipInStream>(nullptr, false);
    TDzSevenzipNestedInStream Nested(Empty.Get());
    char Byte;
    EXPECT_EQ(test::ErrorTextOf([&] { Nested.Read(&Byte, 1); }),
              "Sevenzip: Error result (00000001) \"Incorrect function\"");
    EXPECT_THROW(Nested.Seek(0, soBeginning), EDzCompressionError);
}

TEST_F(ItemAdapterFixture, OutputFileIsCreatedOnFirstUseOnly)
{
    NewItem(Dir / "unused.txt");
    MakeComObject<TDzSevenzipOutStream>(Archive.get(), LastIndex()).Reset();
    EXPECT_FALSE(std::filesystem::exists(Dir / "unused.txt"));

    auto* Item = NewItem(Dir / "used.txt");
    auto Adapter = MakeComObject<TDzSevenzipOutStream>(Archive.get(), LastIndex());
    uint32_t Done = 0;
    EXPECT_EQ(Adapter->Write("data", 4, &Done), S_OK);
    EXPECT_EQ(Done, 4u);
    EXPECT_NE(Item->Stream(), nullptr);
    Adapter.Reset();  // the item lets its file go
    EXPECT_EQ(Item->Stream(), nullptr);
    EXPECT_EQ(dz::test::ReadFile(Dir / "used.txt"), "data");
}

TEST_F(ItemAdapterFixture, ItemWithNeitherStreamNorFileNameAnswersFalse)
{
    NewItem();
    auto Out = MakeComObject<TDzSevenzipOutStream>(Archive.get(), LastIndex());
    auto In = MakeComObject<TDzSevenzipInStream>(Archive.get(), LastIndex());
    uint64_t Value64 = Untouched64;
    uint32_t Value32 = Untouched32;
    char Buffer[4];
    EXPECT_EQ(Out->Write("ab", 2, &Value32), S_FALSE);
    EXPECT_EQ(Value32, 0u);
    EXPECT_EQ(Out->Seek(0, soBeginning, &Value64), S_FALSE);
    EXPECT_EQ(Out->SetSize(1), S_FALSE);
    Value32 = Untouched32;
    EXPECT_EQ(In->Read(Buffer, 4, &Value32), S_FALSE);
    EXPECT_EQ(Value32, 0u);
    EXPECT_EQ(In->Seek(0, soBeginning, &Value64), S_FALSE);
    EXPECT_EQ(In->GetSize(&Value64), S_FALSE);
    EXPECT_EQ(Value64, Untouched64);
}

TEST_F(ItemAdapterFixture, InputReadsTheItemsStreamAndLeavesItToTheItem)
{
    bool Freed = false;
    TMemoryStream Source("item data", &Freed);
    auto* Item = NewItem();
    Item->SetStream(&Source);
    auto In = MakeComObject<TDzSevenzipInStream>(Archive.get(), LastIndex());
    char Buffer[16];
    uint32_t Done = 0;
    EXPECT_EQ(In->Read(Buffer, sizeof Buffer, &Done), S_OK);
    EXPECT_EQ(std::string(Buffer, Done), "item data");
    In.Reset();
    EXPECT_FALSE(Freed);
    EXPECT_EQ(Item->Stream(), &Source);
    Item->SetStream(nullptr);
}

TEST_F(ItemAdapterFixture, AnOutputThatCannotBeCreatedReachesTheArchivesCarrier)
{
    NewItem(Dir / "missing-folder/out.txt");
    auto Adapter = MakeComObject<TDzSevenzipOutStream>(Archive.get(), LastIndex());
    uint32_t Done = Untouched32;
    // Left as asked, the count would tell the library every byte was taken.
    EXPECT_EQ(Adapter->Write("data", 4, &Done), E_FAIL);
    EXPECT_EQ(Done, 0u);
    Adapter.Reset();
    EXPECT_TRUE(Archive->LibraryErrors.HasError());
    EXPECT_THROW(Archive->LibraryErrors.RaiseAfterCall(E_FAIL), EFileStreamError);
}
