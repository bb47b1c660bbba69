// SPDX-License-Identifier: LGPL-2.1-or-later
// The open and extract callbacks against a stand-in handler, for the answers
// the real library cannot be made to give.
#include <gtest/gtest.h>

#include "archive/compression_item.h"
#include "archive/sevenzip_open_callback.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "sevenzip/bstr.h"
#include "support/fake_handler.h"
#include "support/test_support.h"
#include "test_archive_class.h"

using namespace dz;
using namespace dz::sevenzip;
using dz::test::TempDir;

namespace {
// Plays the part of the archive library towards the callbacks, with a fake handler whose answers
// each test scripts. SetUp hangs the handler, with three named items, on an archive object and
// lists it. An extraction test then stores a lambda in OnExtract, which runs inside
// ExtractEverything or ExtractMarked and calls the callback as the library would. What the
// callback answers is checked in the lambda; errors, item outcomes and output files are mostly
// checked once the extraction has returned or thrown. The open callback is instead built and
// called directly.
class CallbackFixture : public ::testing::Test {
protected:
    TempDir Dir;
    std::unique_ptr<test::TTest7zArchive> Archive = ConstructArchive<test::TTest7zArchive>(Dir / "x.7z", 0, false);
    ComPtr<test::TFakeHandler> Handler = MakeComObject<test::TFakeHandler>();

    void SetUp() override
    {
        Handler->ItemCount = 3;
        // Item 1 becomes "f1.txt"; OutFile builds the same names, so the two must change together.
        for (uint32_t I = 0; I < 3; ++I)
            Handler->SetText(I, kpidPath, L"f" + std::to_wstring(I) + L".txt");
        // No x.7z is ever written to Dir, so the handler is attached and flagged as open by hand.
        // Both must happen before ReadItemList, which takes its three items from it.
        Archive->ArchiveHandler = ComPtr<IInArchive>(Handler.Get());
        Archive->HandlerOpened = true;
        Archive->ReadItemList();
        ASSERT_EQ(Archive->ItemCount(), 3);
    }
    std::string Out() const { return Dir / "out"; }
    std::string OutFile(int I) const { return Out() + "/f" + std::to_string(I) + ".txt"; }

    // Extracts item Index: output, some data, then the given result.
    static HRESULT WriteItem(IArchiveExtractCallback* Cb, uint32_t Index, int32_t Result, bool Report = true)
    {
        ISequentialOutStream* Stream = nullptr;
        HRESULT R = Cb->GetStream(Index, &Stream, kExtract);
        // A refused item ends here: nothing is written and no result is reported for it.
        if (R != S_OK)
            return R;
        // S_OK may come with a null stream, which means there is nothing to write for this item.
        if (Stream != nullptr) {
            uint32_t Done = 0;
            Stream->Write("data", 4, &Done);
            // The reference handed out by GetStream belongs to this function and is given back
            // before the result is reported.
            Stream->Release();
        }
        // With Report false the item stays written but unfinished, like one the library was
        // interrupted in.
        return Report ? Cb->SetOperationResult(Result) : S_OK;
    }
};
}  // namespace

TEST_F(CallbackFixture, UnknownItemResultDeletesOutputAndRaisesAfterwards)
{
    Handler->OnExtract = [&](const uint32_t*, uint32_t N, IArchiveExtractCallback* Cb) {
        EXPECT_EQ(N, 3u);
        EXPECT_EQ(WriteItem(Cb, 0, kOK), S_OK);
        EXPECT_EQ(WriteItem(Cb, 1, 77), S_OK);  // a result no library version defines; the callback raises nothing
        EXPECT_EQ(WriteItem(Cb, 2, kOK), S_OK);
        return S_OK;
    };
    // The error is held back until the run is over: item 2 is still extracted after item 1 got the
    // result 77, and only then does ExtractEverything throw.
    try {
        Archive->ExtractEverything(Out(), true);
        FAIL();
    } catch (const EDzCompressionError& E) {
        EXPECT_STREQ(E.what(), "Unknown error");
    }
    EXPECT_EQ(Archive->ItemAt(1)->OperationOutcome, TOperationOutcome::UnknownError);
    EXPECT_TRUE(FileExists(OutFile(0)));
    EXPECT_FALSE(FileExists(OutFile(1)));
    EXPECT_EQ(test::ReadFile(OutFile(2)), "data");
    // Leaving by an exception must also reset the state of the run.
    EXPECT_FALSE(Archive->DecompressInProgress);
    EXPECT_TRUE(Archive->DestinationFolder.empty());
}

TEST_F(CallbackFixture, TestAndSkipModesGetNoStream)
{
    Handler->OnExtract = [&](const uint32_t*, uint32_t, IArchiveExtractCallback* Cb) {
        for (int32_t Mode : {kTest, kSkip}) {
            // A non-null start value, never dereferenced, shows that the callback itself clears
            // the pointer.
            ISequentialOutStream* Stream = reinterpret_cast<ISequentialOutStream*>(1);
            EXPECT_EQ(Cb->GetStream(0, &Stream, Mode), S_OK);
            EXPECT_EQ(Stream, nullptr);
        }
        EXPECT_EQ(Cb->GetStream(0, nullptr, kExtract), S_OK);  // a null out pointer is allowed
        EXPECT_EQ(Cb->PrepareOperation(kExtract), S_OK);
        return S_OK;
    };
    EXPECT_NO_THROW(Archive->ExtractEverything(Out(), true));
    // Not even the kExtract request with the null out pointer created a file.
    EXPECT_FALSE(FileExists(OutFile(0)));
}

TEST_F(CallbackFixture, BrokenAskModeReachesTheCallerAsAssertion)
{
    // Declared outside the lambda so that it outlives the exception. Starting at S_OK, it also
    // fails the last check if the lambda never ran.
    HRESULT Answer = S_OK;
    Handler->OnExtract = [&](const uint32_t*, uint32_t, IArchiveExtractCallback* Cb) {
        ISequentialOutStream* Stream = nullptr;
        // 5 is none of kExtract, kTest and kSkip.
        Answer = Cb->GetStream(0, &Stream, 5);
        EXPECT_EQ(Stream, nullptr);
        return S_OK;  // even a library that carries on does not hide the error
    };
    try {
        Archive->ExtractEverything(Out(), true);
        FAIL();
    } catch (const EAssertionFailed& E) {
        EXPECT_STREQ(E.what(), "Assertion failure");
    }
    EXPECT_NE(Answer, S_OK);
}

TEST_F(CallbackFixture, ProgressRatioAndPassword)
{
    std::vector<std::pair<int64_t, int64_t>> Reports;
    std::vector<std::pair<int64_t, int64_t>> Ratios;
    Archive->ProgressEvent = [&](TDzCompressionArchive*, int64_t P, int64_t M) { Reports.emplace_back(P, M); };
    Archive->RatioEvent = [&](TDzCompressionArchive*, int64_t I, int64_t O) { Ratios.emplace_back(I, O); };
    Handler->OnExtract = [&](const uint32_t*, uint32_t, IArchiveExtractCallback* Cb) {
        EXPECT_EQ(Cb->SetTotal(100), S_OK);
        // A null position makes no report, which is why Reports ends up with one pair only.
        EXPECT_EQ(Cb->SetCompleted(nullptr), S_OK);
        const uint64_t Done = 40;
        EXPECT_EQ(Cb->SetCompleted(&Done), S_OK);
        ICompressProgressInfo* Ratio = nullptr;
        EXPECT_EQ(Cb->QueryInterface(IID_ICompressProgressInfo, reinterpret_cast<void**>(&Ratio)), S_OK);
        // Sizes that are not known reach RatioEvent as -1 each.
        EXPECT_EQ(Ratio->SetRatioInfo(nullptr, nullptr), S_OK);
        Ratio->Release();
        ICryptoGetTextPassword* Password = nullptr;
        EXPECT_EQ(Cb->QueryInterface(IID_ICryptoGetTextPassword, reinterpret_cast<void**>(&Password)), S_OK);
        BSTR Text = nullptr;
        EXPECT_EQ(Password->CryptoGetTextPassword(&Text), S_OK);
        EXPECT_NE(Text, nullptr);  // an empty password is an empty string, not null
        EXPECT_EQ(SysStringByteLen(Text), 0u);
        // The callback allocates the string and the caller frees it.
        SysFreeString(Text);
        Password->Release();
        return S_OK;
    };
    Archive->ExtractEverything(Out(), true);
    // The position 40 from SetCompleted is paired with the maximum 100 set earlier by SetTotal.
    EXPECT_EQ(Reports, (std::vector<std::pair<int64_t, int64_t>>{{40, 100}}));
    EXPECT_EQ(Ratios, (std::vector<std::pair<int64_t, int64_t>>{{-1, -1}}));
    EXPECT_EQ(Archive->ProgressMaximum, 100);
}

TEST_F(CallbackFixture, OpenCallbackCountsFilesAndAborts)
{
    auto Cb = MakeComObject<TDzSevenzipOpenCallback>(Archive.get());
    // An arbitrary mark: still finding 9 after the null call proves that a missing file count
    // leaves the maximum alone.
    Archive->ProgressMaximum = 9;
    EXPECT_EQ(Cb->SetTotal(nullptr, nullptr), S_OK);
    EXPECT_EQ(Archive->ProgressMaximum, 9);
    const uint64_t Files = 4;
    EXPECT_EQ(Cb->SetTotal(&Files, nullptr), S_OK);
    EXPECT_EQ(Archive->ProgressMaximum, 4);
    Archive->AbortRequested = true;
    // Unlike SetCompleted, SetTotal reads the abort flag even when it is given no count.
    EXPECT_EQ(Cb->SetTotal(nullptr, nullptr), E_ABORT);
    EXPECT_EQ(Cb->SetCompleted(nullptr, nullptr), S_OK);  // no report, the flag is not read
    EXPECT_EQ(Cb->SetCompleted(&Files, nullptr), E_ABORT);
}

TEST_F(CallbackFixture, CancelInsideAnItemLeavesNoPartialFile)
{
    Archive->ProgressEvent = [](TDzCompressionArchive* Sender, int64_t, int64_t) { Sender->AbortRequested = true; };
    Handler->OnExtract = [&](const uint32_t*, uint32_t, IArchiveExtractCallback* Cb) {
        EXPECT_EQ(WriteItem(Cb, 0, kOK), S_OK);
        EXPECT_EQ(WriteItem(Cb, 1, kOK, /*Report=*/false), S_OK);  // written, never finished
        const uint64_t Done = 1;
        // The event runs inside this call and sets the flag, so the same call already answers
        // E_ABORT.
        EXPECT_EQ(Cb->SetCompleted(&Done), E_ABORT);
        return E_ABORT;
    };
    // A cancel asked for by the user ends the extraction without an exception, though the handler
    // returned E_ABORT.
    EXPECT_NO_THROW(Archive->ExtractEverything(Out(), true));
    EXPECT_EQ(test::ReadFile(OutFile(0)), "data");
    // Item 1 had its four bytes written but no result, so its file is removed; item 0 was finished
    // before the cancel and stays.
    EXPECT_FALSE(FileExists(OutFile(1)));
    EXPECT_EQ(Archive->ItemAt(1)->OperationOutcome, TOperationOutcome::NoOperation);
    EXPECT_EQ(Archive->ItemAt(2)->OperationOutcome, TOperationOutcome::NoOperation);
}

TEST_F(CallbackFixture, NothingMayChangeWhileDecompressing)
{
    std::vector<std::string> Refusals;
    auto Zip = ConstructArchive<test::TTestZipArchive>("unused.zip", 0, false);
    Archive->ProgressEvent = [&](TDzCompressionArchive*, int64_t, int64_t) {
        // Records the text of a refusal. An action that is let through adds nothing, so the count
        // of five below shows that each one was refused.
        const auto Try = [&](auto&& Action) {
            try {
                Action();
            } catch (const EDzCompressionError& E) {
                Refusals.push_back(E.what());
            }
        };
        Try([&] { Archive->ReadItemList(); });
        Try([&] { Archive->ExtractEverything(Out(), true); });
        Try([&] { Archive->ExtractMarked(Out(), true); });
        Try([&] { Archive->ItemAt(0)->SetPathInArchive(L"other"); });
        // Zip runs no extraction of its own, so the flag is set by hand around the one call that
        // must be refused.
        Zip->DecompressInProgress = true;
        Try([&] { Zip->SetThreadCount(4); });
        Zip->DecompressInProgress = false;
    };
    Handler->OnExtract = [&](const uint32_t*, uint32_t, IArchiveExtractCallback* Cb) {
        // A single report means the event fires once: four refusals from Archive and one from Zip.
        const uint64_t Done = 1;
        return Cb->SetCompleted(&Done);
    };
    Archive->ExtractEverything(Out(), true);
    ASSERT_EQ(Refusals.size(), 5u);
    for (const auto& Text : Refusals)
        EXPECT_EQ(Text, "Operation is not supported while decompressing");
    EXPECT_EQ(Archive->ItemCount(), 3);
    EXPECT_EQ(Archive->ItemAt(0)->PathInArchive(), L"f0.txt");
    EXPECT_EQ(Zip->GetThreadCount(), 1u);
}

TEST_F(CallbackFixture, OutputThatCannotBeCreatedReachesTheCaller)
{
    // With a plain file at Out(), the folder Out()/sub cannot be created.
    test::WriteFile(Out(), "a file where the destination folder should be");
    Handler->OnExtract = [&](const uint32_t*, uint32_t, IArchiveExtractCallback* Cb) {
        // The library hears a plain failure; the error itself waits for the caller.
        EXPECT_EQ(WriteItem(Cb, 0, kOK), E_FAIL);
        return E_FAIL;
    };
    EXPECT_THROW(Archive->ExtractEverything(Out() + "/sub", true), EFileStreamError);
}

TEST_F(CallbackFixture, MarkedItemsOnly)
{
    std::vector<uint32_t> Asked;
    Handler->OnExtract = [&](const uint32_t* Indices, uint32_t N, IArchiveExtractCallback*) {
        // Copies the indices, since the array is only lent for the call.
        Asked.assign(Indices, Indices + N);
        return S_OK;
    };
    Archive->ExtractMarked(Out(), true);
    // Without a marked item the handler is asked for nothing.
    EXPECT_TRUE(Asked.empty());
    Archive->ItemAt(2)->IsMarked = true;
    Archive->ExtractMarked(Out(), true);
    EXPECT_EQ(Asked, std::vector<uint32_t>{2});
    Archive->ExtractEverything(Out(), true);
    EXPECT_EQ(Asked, (std::vector<uint32_t>{0, 1, 2}));
    // Extracting everything leaves item 0 marked, though only item 2 was marked by hand.
    EXPECT_TRUE(Archive->ItemAt(0)->IsMarked);
}
