// SPDX-License-Identifier: LGPL-2.1-or-later
// What the handler-backed archive reads of a zip's own records when the
// handler found something wrong with the zip: whether the end record alone is
// wrong, and whether a headers warning comes from an extra field that runs
// past its end. Kept apart from the handler calls, which are the same for
// every format.
#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "archive/sevenzip_decompress_archive.h"
#include "archive/sevenzip_extract_callback.h"
#include "archive/sevenzip_in_stream.h"
#include "archive/sevenzip_open_callback.h"
#include "platform/file_stream.h"
#include "sevenzip/sevenzip_handler_table.h"
#include "sevenzip/sevenzip_library.h"
#include "sevenzip/sevenzip_property.h"

namespace dz {

using namespace sevenzip;

namespace {
constexpr uint8_t ZipFormat = 0x01;
constexpr uint32_t HeadersErrorFlag = 0x0002;
}  // namespace

bool TDzSevenzipDecompressArchive::IsZipFile() const
{
    return ArchiveClass().HandlerClassId() == HandlerId(ZipFormat) && VolumeNameMask.empty() &&
           VolumeSizeLimit == 0 && VolumeCount() == 1 && !VolumeAt(0)->FileName.empty();
}

bool TDzSevenzipDecompressArchive::ZipOpenLooksDamaged(HRESULT Result, const TDzSevenzipOpenCallback& Callback)
{
    // A further volume handed to the handler makes a set of files, whose
    // end record rightly names other disks.
    if (!IsZipFile() || Callback.VolumeGiven)
        return false;
    if (Result != S_OK || !Callback.MissingVolumeName.empty())
        return true;
    TPropVariant Value;
    for (const PROPID Id : {kpidErrorFlags, kpidWarningFlags}) {
        if (ArchiveHandler->GetArchiveProperty(Id, Value.Put()) == S_OK && Value->vt != VT_EMPTY) {
            try {
                if (PropertyAsCardinal(*Value, Id) != 0)
                    return true;
            } catch (...) {
            }
        }
    }
    // The handler took the directory's place for the start of a stub it
    // cannot see.
    if (ArchiveHandler->GetArchiveProperty(kpidOffset, Value.Put()) == S_OK && Value->vt != VT_EMPTY) {
        try {
            return PropertyAsInt64(*Value, kpidOffset) < 0;
        } catch (...) {
        }
    }
    return false;
}

const TZipRecords& TDzSevenzipDecompressArchive::ReadZipRecordsOnce()
{
    if (FZipRecords)
        return *FZipRecords;
    FZipRecords.emplace();
    try {
        TFileStream File(VolumeAt(0)->FileName, O_RDONLY);
        const auto ReadAt = [&File](int64_t Offset, uint8_t* Buffer, size_t Count) {
            return File.ReadAt(Offset, Buffer, Count);
        };
        *FZipRecords = ReadZipRecords(ReadAt, File.GetSize());
    } catch (const std::exception&) {
        // Unreadable: nothing is explained, the handler's word stands.
        *FZipRecords = TZipRecords();
    }
    return *FZipRecords;
}

uint32_t TDzSevenzipDecompressArchive::ExplainedWarnings(uint32_t Errors, uint32_t Warnings)
{
    if (Errors != 0 || Warnings != HeadersErrorFlag || !IsZipFile())
        return 0;
    const TZipRecords& Records = ReadZipRecordsOnce();
    return Records.Sound && Records.ExtraRunsPast ? HeadersErrorFlag : 0;
}

// ---------------------------------------------------------------------------
// Items whose stored size is their true size less a multiple of 4 GiB: a
// maker without zip64 wrote the size of a file over 4 GiB into 32 bits. The
// handler decodes such a deflate item up to the stored size and reports the
// rest of the stream as a data error. The same data read as a gzip member,
// whose trailer is the item's CRC32 and its size modulo 2^32, is decoded to
// the stream's end and checked over every byte by the library's gzip handler.

namespace {

constexpr uint8_t GZipFormat = 0xEF;
constexpr uint64_t FourGiB = uint64_t{1} << 32;
// The most a deflate stream gives for one byte of it: a length of 258 in
// two bits.
constexpr uint64_t DeflateMostPerByte = 1032;
constexpr int64_t LocalHeaderSize = 30;
constexpr uint8_t GzipHeader[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};

// A gzip member made of a zip item's deflate data, read from the file.
class TGzipMemberView : public TStream {
public:
    TGzipMemberView(const std::string& FileName, int64_t DataStart, int64_t PackedSize, uint32_t Crc,
                    uint32_t SizeModulo)
        : FFile(FileName, O_RDONLY), FDataStart(DataStart), FPackedSize(PackedSize)
    {
        for (int I = 0; I < 4; ++I) {
            FTrailer[I] = static_cast<uint8_t>(Crc >> (8 * I));
            FTrailer[4 + I] = static_cast<uint8_t>(SizeModulo >> (8 * I));
        }
    }

    int64_t GetSize() override { return static_cast<int64_t>(sizeof GzipHeader) + FPackedSize + 8; }
    void SetSize(int64_t) override { throw EDzCompressionError("Stream is read-only"); }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t Offset, uint16_t Origin) override
    {
        const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : GetSize();
        if (Base + Offset < 0)
            return -1;
        FPosition = Base + Offset;
        return FPosition;
    }
    int32_t Read(void* Buffer, int32_t Count) override
    {
        auto* Out = static_cast<uint8_t*>(Buffer);
        int32_t Done = 0;
        const int64_t Header = sizeof GzipHeader;
        while (Done < Count && FPosition < GetSize()) {
            int32_t Got = 0;
            if (FPosition < Header) {
                Got = static_cast<int32_t>(std::min<int64_t>(Header - FPosition, Count - Done));
                std::memcpy(Out + Done, GzipHeader + FPosition, static_cast<size_t>(Got));
            } else if (FPosition < Header + FPackedSize) {
                const int64_t Want = std::min<int64_t>(Header + FPackedSize - FPosition, Count - Done);
                if (FFile.Seek(FDataStart + FPosition - Header, soBeginning) < 0)
                    break;
                Got = FFile.Read(Out + Done, static_cast<int32_t>(Want));
                if (Got <= 0)
                    break;
            } else {
                const int64_t At = FPosition - Header - FPackedSize;
                Got = static_cast<int32_t>(std::min<int64_t>(8 - At, Count - Done));
                std::memcpy(Out + Done, FTrailer + At, static_cast<size_t>(Got));
            }
            Done += Got;
            FPosition += Got;
        }
        return Done;
    }

private:
    TFileStream FFile;
    int64_t FDataStart;
    int64_t FPackedSize;
    uint8_t FTrailer[8] = {};
    int64_t FPosition = 0;
};

// Takes and counts the bytes of a pass that only checks.
class TCountingOutStream : public TInterfacedObject, public ISequentialOutStream {
public:
    HRESULT QueryInterface(const GUID& Iid, void** Object) noexcept override
    {
        auto* Out = static_cast<ISequentialOutStream*>(this);
        return AnswerQueryInterface(*this, Out, Iid, Object, {{IID_ISequentialOutStream, Out}});
    }
    ULONG AddRef() noexcept override { return AddRefObject(); }
    ULONG Release() noexcept override { return ReleaseObject(); }
    HRESULT Write(const void*, uint32_t Size, uint32_t* ProcessedSize) noexcept override
    {
        Count += Size;
        if (ProcessedSize != nullptr)
            *ProcessedSize = Size;
        return S_OK;
    }

    uint64_t Count = 0;
};

// Passes bytes on to Inner, the first Skip of them dropped.
class TSkippingOutStream : public TInterfacedObject, public ISequentialOutStream {
public:
    TSkippingOutStream(ComPtr<ISequentialOutStream> AInner, uint64_t ASkip) : Inner(std::move(AInner)), Skip(ASkip) {}

    HRESULT QueryInterface(const GUID& Iid, void** Object) noexcept override
    {
        auto* Out = static_cast<ISequentialOutStream*>(this);
        return AnswerQueryInterface(*this, Out, Iid, Object, {{IID_ISequentialOutStream, Out}});
    }
    ULONG AddRef() noexcept override { return AddRefObject(); }
    ULONG Release() noexcept override { return ReleaseObject(); }
    HRESULT Write(const void* Data, uint32_t Size, uint32_t* ProcessedSize) noexcept override
    {
        if (ProcessedSize != nullptr)
            *ProcessedSize = 0;
        const auto Dropped = static_cast<uint32_t>(std::min<uint64_t>(Skip, Size));
        Skip -= Dropped;
        uint32_t Passed = 0;
        HRESULT Result = S_OK;
        if (Dropped < Size)
            Result = Inner->Write(static_cast<const uint8_t*>(Data) + Dropped, Size - Dropped, &Passed);
        if (ProcessedSize != nullptr)
            *ProcessedSize = Dropped + Passed;
        return Result;
    }

private:
    ComPtr<ISequentialOutStream> Inner;
    uint64_t Skip;
};

// Answers the gzip handler for the zip item Target: a pass that only checks
// (Checking: every byte counted, the result kept), or the pass that writes
// the item through the zip archive's own sequence, the bytes an output that
// keeps what it took got from the handler's first pass (SkipKept) not handed
// over again, and any failure told as the first pass's (Failure). Only a
// cancel is heard from the progress: the totals are the run's.
class TLongItemCallback : public TDzSevenzipExtractCallback {
public:
    TLongItemCallback(TDzCompressionArchive* AArchive, int32_t ATarget, bool AChecking, uint64_t ASkipKept,
                      int32_t AFailure)
        : TDzSevenzipExtractCallback(AArchive),
          Target(ATarget),
          Checking(AChecking),
          SkipKept(ASkipKept),
          Failure(AFailure)
    {
    }

    HRESULT SetTotal(uint64_t) noexcept override { return Archive->AbortRequested ? E_ABORT : S_OK; }
    HRESULT SetCompleted(const uint64_t*) noexcept override { return Archive->AbortRequested ? E_ABORT : S_OK; }
    HRESULT GetStream(uint32_t, ISequentialOutStream** OutStream, int32_t AskExtractMode) noexcept override
    {
        if (Checking) {
            Counter = MakeComObject<TCountingOutStream>();
            if (OutStream != nullptr)
                *OutStream = ComPtr<TCountingOutStream>(Counter).Detach();
            return S_OK;
        }
        const HRESULT Result =
            TDzSevenzipExtractCallback::GetStream(static_cast<uint32_t>(Target), OutStream, AskExtractMode);
        if (Result != S_OK || OutStream == nullptr || *OutStream == nullptr ||
            !Archive->ItemAt(Target)->OutputKeepsWhatItTook())
            return Result;
        ComPtr<ISequentialOutStream> Inner(*OutStream, false);
        *OutStream = MakeComObject<TSkippingOutStream>(std::move(Inner), SkipKept).Detach();
        return S_OK;
    }
    HRESULT SetOperationResult(int32_t OpRes) noexcept override
    {
        Outcome = OpRes;
        if (Checking)
            return S_OK;
        return TDzSevenzipExtractCallback::SetOperationResult(OpRes == kOK ? kOK : Failure);
    }

    const int32_t Target;
    const bool Checking;
    const uint64_t SkipKept;
    const int32_t Failure;
    ComPtr<TCountingOutStream> Counter;
    int32_t Outcome = -1;
};

}  // namespace

bool TDzSevenzipDecompressArchive::DecodeAsLongerItem(int32_t Index)
{
    TDzCompressionItem* Item = ItemAt(Index);
    const TOperationOutcome First = Item->OperationOutcome;
    if ((First != TOperationOutcome::DataError && First != TOperationOutcome::CrcError) || Item->IsEncrypted() ||
        Item->IsDirectory() || Item->MethodName() != L"Deflate")
        return false;
    const auto Size = static_cast<uint64_t>(Item->UncompressedSize());
    const auto Packed = static_cast<uint64_t>(Item->CompressedSize());
    // Only data that can give 4 GiB more than the stored size.
    if (Size >= FourGiB || Packed >= FourGiB || Packed * DeflateMostPerByte < Size + FourGiB)
        return false;
    int64_t Offset = -1;
    ReadInt64Property(ArchiveHandler.Get(), static_cast<uint32_t>(Item->HandlerItemIndex), kpidOffset,
                      [&](int64_t Value) { Offset = Value; });
    const std::string FileName = VolumeAt(0)->FileName;
    uint8_t Header[LocalHeaderSize];
    try {
        TFileStream File(FileName, O_RDONLY);
        if (Offset < 0 || File.Seek(Offset, soBeginning) != Offset ||
            File.Read(Header, LocalHeaderSize) != LocalHeaderSize || std::memcmp(Header, "PK\3\4", 4) != 0)
            return false;
    } catch (const EFileStreamError&) {
        return false;
    }
    const int64_t DataStart = Offset + LocalHeaderSize + (Header[26] | Header[27] << 8) + (Header[28] | Header[29] << 8);

    // One pass over the gzip member through a handler of its own.
    const auto Pass = [&](bool Checking) {
        auto Callback = MakeComObject<TLongItemCallback>(
            this, Index, Checking, Size, First == TOperationOutcome::CrcError ? kCRCError : kDataError);
        ComPtr<IInArchive> Gzip;
        const GUID ClassId = HandlerId(GZipFormat);
        if (SevenzipCreateObject(&ClassId, &IID_IInArchive, Gzip.PutVoid()) != S_OK || !Gzip) {
            Gzip.Detach();
            return Callback;
        }
        auto Input = MakeComObject<TDzSevenzipInStream>(
            new TGzipMemberView(FileName, DataStart, static_cast<int64_t>(Packed), Item->Crc(),
                                static_cast<uint32_t>(Size)),
            true, &LibraryErrors);
        constexpr uint64_t AtStart = 0;
        if (Gzip->Open(static_cast<IInStream*>(Input.Get()), &AtStart, nullptr) != S_OK)
            return Callback;
        const uint32_t Only = 0;
        LibraryErrors.Clear();
        const HRESULT Result = Gzip->Extract(&Only, 1, /*TestMode=*/0, Callback.Get());
        Gzip->Close();
        if (!Checking)
            LibraryErrors.RaiseAfterCall(Result);
        return Callback;
    };
    // Checked whole before anything is written again: a damaged item's
    // bytes must not reach an output that keeps them a second time.
    const auto Check = Pass(true);
    if (Check->Outcome != kOK || !Check->Counter || Check->Counter->Count < Size + FourGiB || AbortRequested)
        return false;
    ForgetItemOutcome(Index);
    const auto Written = Pass(false);
    // Anything but the whole item reads as the first pass's failure.
    if (Item->OperationOutcome == TOperationOutcome::NoOperation && Written->Outcome != kOK)
        RecordItemOutcome(Index, First);
    return true;
}

}  // namespace dz
