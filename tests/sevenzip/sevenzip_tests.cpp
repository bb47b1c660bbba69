// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "sevenzip/bstr.h"
#include "sevenzip/library_error_carrier.h"
#include "sevenzip/sevenzip_library.h"
#include "sevenzip/sevenzip_property.h"
#include "sevenzip/sevenzip_result.h"
#include "support/fake_handler.h"
#include "support/test_support.h"

using namespace dz;
using namespace dz::sevenzip;

namespace {
// The format bytes of every read-only format the tool knows.
const std::vector<uint8_t> FormatBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                          0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
                                          0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xD9, 0xDA, 0xDB, 0xDC,
                                          0xD5, 0xD6, 0xD7, 0xD8, 0xD4, 0x0D, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3};

// Turns the check's outcome into text so that both kinds of result compare with one EXPECT_EQ.
// Only EDzCompressionError is caught; another exception type would escape and fail the calling
// test.
std::string MessageOf(HRESULT Code)
{
    try {
        CheckSevenzipResult(Code);
    } catch (const EDzCompressionError& E) {
        return E.what();
    }
    return "no error";
}
}  // namespace

TEST(SevenzipResult, MessagesAndPassingCodes)
{
    EXPECT_EQ(MessageOf(static_cast<HRESULT>(0x80004005u)), "Sevenzip: Error result (80004005) \"Unspecified error\"");
    // S_FALSE is not negative, so the SUCCEEDED macro would let it pass; the check still has to
    // throw for it.
    EXPECT_EQ(MessageOf(1), "Sevenzip: Error result (00000001) \"Incorrect function\"");
    EXPECT_EQ(MessageOf(S_OK), "no error");
    // E_ABORT is a failure code, yet it must pass without an exception, just as S_OK does.
    EXPECT_EQ(MessageOf(E_ABORT), "no error");
    // The format byte is the fourth of the last six bytes: 0x01 gives 00 01 10 01 00 00.
    EXPECT_EQ(GuidToString(HandlerId(0x01)), "{23170F69-40C1-278A-1000-000110010000}");
    EXPECT_EQ(GuidToString(GUID{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST(SevenzipLibrary, CreatesEveryFormatHandler)
{
    // Pins the table's length, since the loop would pass just as well over a table that had lost
    // an entry.
    ASSERT_EQ(FormatBytes.size(), 44u);
    RequireSevenzipLibrary();
    for (uint8_t Format : FormatBytes) {
        const GUID Id = HandlerId(Format);
        ComPtr<IInArchive> Handler;
        // EXPECT rather than ASSERT, so one missing handler is reported by its id and the
        // remaining formats are still tried.
        EXPECT_EQ(SevenzipCreateObject(&Id, &IID_IInArchive, Handler.PutVoid()), S_OK) << GuidToString(Id);
        EXPECT_TRUE(Handler) << GuidToString(Id);
    }
}

TEST(SevenzipLibrary, FormatSignatures)
{
    EXPECT_EQ(ReadFormatSignature(HandlerId(0x07)), (std::vector<uint8_t>{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}));
    EXPECT_TRUE(ReadFormatSignature(HandlerId(0x01)).empty());  // Zip declares several, elsewhere
    EXPECT_TRUE(ReadFormatSignature(GUID{}).empty());
}

// Runs in a copy of this executable in a folder without 7z.so (see below).
TEST(SevenzipLibrary, IsolatedMissingThenPlaced)
{
    // The variable is set only by MissingLibraryFailsUntilPlaced, which starts the copy. In an
    // ordinary run 7z.so may lie beside the executable, and the expected load failure would not
    // occur.
    if (std::getenv("DOZIDEVO_ISOLATED") == nullptr)
        GTEST_SKIP() << "runs only in an isolated copy";
    const GUID Id = HandlerId(0x07);
    try {
        RequireSevenzipLibrary();
        FAIL() << "the library loaded without 7z.so beside the executable";
    } catch (const EDzCompressionError& E) {
        EXPECT_STREQ(E.what(), "Sevenzip: Failed to load 7z.so");
    }
    // A failed load must not be remembered as done: the second RequireSevenzipLibrary below has to
    // try again and find the file placed in between.
    EXPECT_FALSE(IsSevenzipLibraryLoaded());
    std::filesystem::create_symlink("/usr/lib/p7zip/7z.so", ExecutableFolder() + "/7z.so");
    RequireSevenzipLibrary();
    ComPtr<IInArchive> Handler;
    // Creating a handler shows that the late load left a usable library, not merely a changed
    // flag.
    EXPECT_EQ(SevenzipCreateObject(&Id, &IID_IInArchive, Handler.PutVoid()), S_OK);
}

// Whether the library is loaded is state of the whole process, and an earlier test may have loaded
// it already. The failure is therefore provoked in a new process, whose executable lies alone in a
// temporary folder.
TEST(SevenzipLibrary, MissingLibraryFailsUntilPlaced)
{
    test::TempDir Dir;
    const std::string Copy = Dir / "sevenzip_tests";
    std::filesystem::copy_file("/proc/self/exe", Copy);
    std::filesystem::permissions(Copy, std::filesystem::perms::owner_all);
    int Status = 0;
    const std::string Out = test::Capture("DOZIDEVO_ISOLATED=1 '" + Copy +
                                              "' --gtest_filter=SevenzipLibrary.IsolatedMissingThenPlaced 2>&1",
                                          &Status);
    EXPECT_EQ(Status, 0) << Out;
    // Exit status 0 is not enough: googletest also returns it when the filter matches nothing or
    // the test is skipped. Only this line shows that the one test really ran.
    EXPECT_NE(Out.find("[  PASSED  ] 1 test"), std::string::npos) << Out;
}

TEST(Bstr, LayoutMatchesTheLibrary)
{
    BSTR S = SysAllocString(L"abc");
    // Three characters of four bytes each, as wchar_t has on Linux; the terminator is not counted.
    EXPECT_EQ(SysStringByteLen(S), 12u);
    EXPECT_EQ(std::wstring(S), L"abc");
    SysFreeString(S);
    BSTR Empty = SysAllocString(L"");
    // An empty text is an allocated string of length 0, distinct from a null BSTR. ASSERT stops
    // here because the next line reads the length from it.
    ASSERT_NE(Empty, nullptr);
    EXPECT_EQ(SysStringByteLen(Empty), 0u);
    SysFreeString(Empty);
}

namespace {
// One stored value and what the readers must make of it. Cardinal and Int64 are compared only when
// their Ok flag is set; otherwise the reader must throw.
struct ConversionCase {
    VARTYPE Type;
    // The raw 64-bit payload of the value: a number's bits, or the pointer for VT_LPSTR and
    // VT_LPWSTR. VT_BSTR leaves it 0 and takes its content from Text.
    uint64_t Bits;
    const wchar_t* Text;   // nullptr: error
    bool CardinalOk;
    uint32_t Cardinal;
    bool Int64Ok;
    int64_t Int64;
};
}  // namespace

TEST(PropertyReaders, ConversionTable)
{
    // Plain C strings are referred to, not copied, by the value.
    static const char Narrow[] = "na\xC3\xAFve";
    static const wchar_t Wide[] = L"wide \u00E9";
    // Signed types are widened with their sign before conversion: 0xFF is -1 as VT_I1 but 255 as
    // VT_UI1. The cardinal reader keeps the low 32 bits without an error, so 0x100000002 reads as
    // 2. Texts are not parsed as numbers.
    const std::vector<ConversionCase> Cases = {
        {VT_I1, 0xFF, L"-1", true, 0xFFFFFFFFu, true, -1},
        {VT_I2, 0xFFFE, L"-2", true, 0xFFFFFFFEu, true, -2},
        {VT_I4, 0xFFFFFFFF, L"-1", true, 0xFFFFFFFFu, true, -1},
        {VT_INT, 7, L"7", true, 7, true, 7},
        {VT_UI1, 0xFF, L"255", true, 255, true, 255},
        {VT_UI2, 0xFFFF, L"65535", true, 65535, true, 65535},
        {VT_UI4, 4000000000u, L"4000000000", true, 4000000000u, true, 4000000000},
        {VT_UINT, 5, L"5", true, 5, true, 5},
        {VT_I8, static_cast<uint64_t>(-5000000000LL), L"-5000000000", true,
         static_cast<uint32_t>(static_cast<uint64_t>(-5000000000LL)), true, -5000000000},
        {VT_UI8, 0x100000002ULL, L"4294967298", true, 2, true, 0x100000002LL},
        {VT_BOOL, 1, nullptr, false, 0, false, 0},
        {VT_FILETIME, 42, nullptr, false, 0, false, 0},
        {VT_BSTR, 0, L"text", false, 0, false, 0},
        {VT_LPSTR, reinterpret_cast<uintptr_t>(Narrow), L"na\u00EFve", false, 0, false, 0},
        {VT_LPWSTR, reinterpret_cast<uintptr_t>(Wide), L"wide \u00E9", false, 0, false, 0},
        {99, 0, nullptr, false, 0, false, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Type);
        // A new handler for each case, so no value of the previous case remains. The property is
        // kpidPath throughout: the type of the value decides the result, not the ID.
        auto Handler = MakeComObject<test::TFakeHandler>();
        if (C.Type == VT_BSTR)
            Handler->SetText(0, kpidPath, C.Text);
        else
            Handler->SetValue(0, kpidPath, C.Type, C.Bits);
        std::wstring Text;
        uint32_t Cardinal = 0;
        int64_t Int64 = 0;
        // Passes any of the by-value readers a callback that stores into Out, and returns the
        // reader's own result. Out keeps its old value if the callback is not called.
        const auto Read = [&](auto Reader, auto& Out) {
            return Reader(Handler.Get(), 0, kpidPath, [&](auto V) { Out = V; });
        };
        if (C.Text != nullptr) {
            EXPECT_TRUE(ReadWideStringProperty(Handler.Get(), 0, kpidPath, [&](const std::wstring& V) { Text = V; }));
            EXPECT_EQ(Text, C.Text);
        } else {
            EXPECT_THROW(ReadWideStringProperty(Handler.Get(), 0, kpidPath, [](const std::wstring&) {}),
                         EDzCompressionError);
        }
        if (C.CardinalOk) {
            EXPECT_TRUE(Read(ReadCardinalProperty, Cardinal));
            EXPECT_EQ(Cardinal, C.Cardinal);
        } else {
            EXPECT_THROW(Read(ReadCardinalProperty, Cardinal), EDzCompressionError);
        }
        if (C.Int64Ok) {
            EXPECT_TRUE(Read(ReadInt64Property, Int64));
            EXPECT_EQ(Int64, C.Int64);
        } else {
            EXPECT_THROW(Read(ReadInt64Property, Int64), EDzCompressionError);
        }
        bool B = false;
        uint64_t FileTime = 0;
        // The boolean and file time readers accept exactly one type each; even a VT_UI8 holding 42
        // is refused as a file time.
        if (C.Type == VT_BOOL)
            EXPECT_TRUE(Read(ReadBoolProperty, B) && B);  // 1, not only -1, is true
        else
            EXPECT_THROW(Read(ReadBoolProperty, B), EDzCompressionError);
        if (C.Type == VT_FILETIME)
            EXPECT_TRUE(Read(ReadFileTimeProperty, FileTime) && FileTime == 42);
        else
            EXPECT_THROW(Read(ReadFileTimeProperty, FileTime), EDzCompressionError);
    }
}

TEST(PropertyReaders, EmptyNullErrorsAndTexts)
{
    auto Handler = MakeComObject<test::TFakeHandler>();
    Handler->SetValue(0, kpidSize, VT_NULL, 0);
    Handler->SetText(0, kpidCRC, L"x");
    bool Called = false;
    // An absent value is no error: the reader returns false and leaves the callback uncalled.
    // kpidPath was not set at all, while kpidSize holds an explicit VT_NULL.
    EXPECT_FALSE(ReadInt64Property(Handler.Get(), 0, kpidPath, [&](int64_t) { Called = true; }));
    EXPECT_FALSE(ReadInt64Property(Handler.Get(), 0, kpidSize, [&](int64_t) { Called = true; }));
    EXPECT_FALSE(Called);
    try {
        ReadCardinalProperty(Handler.Get(), 0, kpidCRC, [](uint32_t) {});
        FAIL();
    } catch (const EDzCompressionError& E) {
        // 8 is VT_BSTR and 19 is kpidCRC, so the message names both the type found and the
        // property asked for.
        EXPECT_STREQ(E.what(), "Sevenzip: Unknown value type (8) for property ID 19");
    }
    Handler->GetPropertyResult = E_FAIL;
    // kpidSize returned false above, so this exception can come only from the failing GetProperty
    // result.
    EXPECT_THROW(ReadInt64Property(Handler.Get(), 0, kpidSize, [](int64_t) {}), EDzCompressionError);
}

TEST(LibraryErrorCarrier, KeepsTheFirstErrorForTheCaller)
{
    TLibraryErrorCarrier Carrier;
    // The guard turns an exception into a result code, because it must not unwind through the
    // library's frames, and keeps the exception in the carrier for RaiseAfterCall.
    const HRESULT R = GuardLibraryCall(&Carrier, []() -> HRESULT { throw EDzStreamError("first"); });
    EXPECT_EQ(R, E_FAIL);
    GuardLibraryCall(&Carrier, []() -> HRESULT { throw std::runtime_error("second"); });
    // The inner handler checks the text and rethrows, so that EXPECT_THROW can still check the
    // type. An EDzStreamError shows that the original type survives and that the later
    // runtime_error did not replace it.
    EXPECT_THROW(
        try { Carrier.RaiseAfterCall(R); } catch (const EDzStreamError& E) {
            EXPECT_STREQ(E.what(), "first");
            throw;
        },
        EDzStreamError);
    EXPECT_NO_THROW(Carrier.RaiseAfterCall(S_OK));  // forgotten once raised
    // With no error kept, the bare result code is reported as a library error instead.
    EXPECT_THROW(Carrier.RaiseAfterCall(E_FAIL), EDzCompressionError);
}
