// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/stream_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive/archive_class_of.h"
#include "archive/archive_damage.h"
#include "archive/file_mask.h"
#include "archive/format_classes.h"
#include "sevenzip/sevenzip_library.h"
#include "sevenzip/sevenzip_property.h"
#include "sevenzip/sevenzip_result.h"

namespace dz {

using namespace sevenzip;

namespace {

// Passed to Open so that the format's signature is accepted only at the very start of the member,
// not searched for further in.
constexpr uint64_t MaxCheckStartPosition = 0;
// The handler's error flag of a stream that ends before its data does.
constexpr uint32_t CutShortFlag = 0x0020;

// The library's writes of the decoded stream go into the pipe.
class TPipeWriteStream : public TInterfacedObject, public ISequentialOutStream {
public:
    explicit TPipeWriteStream(TBytePipe& APipe) : Pipe(APipe) {}
    HRESULT QueryInterface(const GUID& Iid, void** Object) noexcept override
    {
        auto* Out = static_cast<ISequentialOutStream*>(this);
        return AnswerQueryInterface(*this, Out, Iid, Object, {{IID_ISequentialOutStream, Out}});
    }
    ULONG AddRef() noexcept override { return AddRefObject(); }
    ULONG Release() noexcept override { return ReleaseObject(); }
    // A write is all or nothing: the count is zeroed first, so a refused write reports no bytes,
    // and an accepted one reports the full Size.
    HRESULT Write(const void* Data, uint32_t Size, uint32_t* ProcessedSize) noexcept override
    {
        if (ProcessedSize != nullptr)
            *ProcessedSize = 0;
        // The reader has stopped (done, failed or cancelled): so does the decoder.
        if (!Pipe.Write(Data, Size))
            return E_ABORT;
        if (ProcessedSize != nullptr)
            *ProcessedSize = Size;
        return S_OK;
    }

private:
    TBytePipe& Pipe;
};

}  // namespace

TStreamDecoder::TStreamDecoder(TDzCompressionArchive& AOuter, ComPtr<IInArchive> AHandler, uint32_t AIndex,
                               int64_t Size)
    : Outer(AOuter), Handler(std::move(AHandler)), Index(AIndex), FSize(Size)
{
}

// The handler's total wins over the size given at construction, but the answer never falls below
// what is already done: with no handler total, a size of 1000 and 1500 completed, it is 1500. A
// total too large for the signed type turns negative and counts as unknown.
int64_t TStreamDecoder::Total() const
{
    const auto Known = static_cast<int64_t>(FTotal.load());
    return std::max({Known > 0 ? Known : FSize, Completed(), int64_t{0}});
}

// Answers the library while it decodes: the pipe for the one item,
// progress into the counters, and a stop once Abort is set.
class TStreamDecoder::TCallback : public TInterfacedObject, public IArchiveExtractCallback {
public:
    // Both references are used from the decoding thread, so the decoder and the flag must outlive
    // it, until Finish has joined.
    TCallback(TStreamDecoder& AOwner, const std::atomic<bool>& AAbort) : Owner(AOwner), Abort(AAbort) {}
    HRESULT QueryInterface(const GUID& Iid, void** Object) noexcept override
    {
        auto* Callback = static_cast<IArchiveExtractCallback*>(this);
        return AnswerQueryInterface(*this, Callback, Iid, Object,
                                    {{IID_IProgress, Callback}, {IID_IArchiveExtractCallback, Callback}});
    }
    ULONG AddRef() noexcept override { return AddRefObject(); }
    ULONG Release() noexcept override { return ReleaseObject(); }
    HRESULT SetTotal(uint64_t Total) noexcept override
    {
        Owner.FTotal.store(Total);
        return Abort.load() ? E_ABORT : S_OK;
    }
    HRESULT SetCompleted(const uint64_t* Value) noexcept override
    {
        if (Value != nullptr)
            Owner.FCompleted.store(*Value);
        return Abort.load() ? E_ABORT : S_OK;
    }
    HRESULT GetStream(uint32_t /*Index*/, ISequentialOutStream** Stream, int32_t Mode) noexcept override
    {
        if (Stream == nullptr)
            return E_INVALIDARG;
        *Stream = nullptr;
        // In other modes the handler gets a null stream with S_OK, and nothing reaches the pipe.
        if (Mode != kExtract)
            return S_OK;
        auto Out = MakeComObject<TPipeWriteStream>(Owner.Pipe);
        *Stream = Out.Detach();
        return S_OK;
    }
    HRESULT PrepareOperation(int32_t /*Mode*/) noexcept override { return S_OK; }
    // Only records the verdict; Damage, CutShort and CheckFailed interpret it once Finish has
    // drained the pipe.
    HRESULT SetOperationResult(int32_t Result) noexcept override
    {
        Owner.FOutcome = Result;
        return S_OK;
    }

private:
    TStreamDecoder& Owner;
    const std::atomic<bool>& Abort;
};

// Bytes put back come first and are never joined with pipe data in one call, so a short count is
// not the end: with 10 bytes put back, reads of 4 return 4, 4 and 2 before the pipe is asked.
size_t TStreamDecoder::Read(void* Data, size_t Size)
{
    if (FPutBackRead < FPutBack.size()) {
        const size_t Done = std::min(Size, FPutBack.size() - FPutBackRead);
        std::memcpy(Data, FPutBack.data() + FPutBackRead, Done);
        FPutBackRead += Done;
        return Done;
    }
    return Pipe.Read(Data, Size);
}

// Replaces whatever was put back before, including bytes not read yet.
void TStreamDecoder::PutBack(std::vector<uint8_t> Bytes)
{
    FPutBack = std::move(Bytes);
    FPutBackRead = 0;
}

void TStreamDecoder::Start(const std::atomic<bool>& Abort)
{
    if (FThread.joinable())
        return;
    // Cleared before the thread starts, so that errors left by earlier calls are not taken for
    // this decode's when Damage raises.
    Outer.LibraryErrors.Clear();
    auto Callback = MakeComObject<TCallback>(*this, Abort);
    // The thread holds its own reference to the callback, which keeps it alive after Start
    // returns. It also uses this decoder directly, so Finish must join before the decoder goes
    // away.
    FThread = std::thread([this, Callback]() mutable {
        const uint32_t Indices[] = {Index};
        FResult = Handler->Extract(Indices, 1, /*TestMode=*/0, Callback.Get());
        Callback.Reset();
        // A stream cut short is told apart from damage by the handler's flags:
        // its item result calls both a data error.
        TPropVariant Flags;
        if (Handler->GetArchiveProperty(kpidErrorFlags, Flags.Put()) == S_OK && Flags->vt != VT_EMPTY) {
            try {
                // An exception leaving the thread's function would end the process, so an
                // unreadable value is dropped and FErrorFlags stays as it was.
                FErrorFlags = PropertyAsCardinal(*Flags, kpidErrorFlags);
            } catch (...) {
            }
        }
        // Comes last, after the result and flags are stored, and on failure too: it tells the
        // reader that no more bytes will follow.
        Pipe.CloseWriting();
    });
}

// With Drain the rest is read and thrown away, so that the library reaches the end and gives its
// verdict. Without it, the decoder's next write is refused and extraction stops early. A repeated
// call finds no joinable thread and does nothing.
void TStreamDecoder::Finish(bool Drain) noexcept
{
    if (!FThread.joinable())
        return;
    if (Drain) {
        std::vector<uint8_t> Sink(1 << 16);
        while (Pipe.Read(Sink.data(), Sink.size()) > 0) {
        }
        FDrained = true;
    }
    // Must precede the join: a decoder waiting for room in the pipe would otherwise never end.
    Pipe.CloseReading();
    FThread.join();
}

// Empty text means no damage, or that the stream was not drained and so has no verdict. A failed
// extraction is raised as an error instead of being described.
std::string TStreamDecoder::Damage()
{
    if (!FDrained)
        return {};
    if (FResult != S_OK)
        Outer.LibraryErrors.RaiseAfterCall(FResult);
    // The flag outranks the item result: flags of 0x0021 contain 0x0020, so the text is that of a
    // cut-short stream even when FOutcome is kCRCError.
    if ((FErrorFlags & CutShortFlag) != 0)
        return ArchiveDamageText(CutShortFlag);
    switch (FOutcome) {
    case kOK:
        return {};
    case kUnsupportedMethod:
        return ArchiveDamageText(0x0080);
    case kCRCError:
        return ArchiveDamageText(0x0400);
    case kUnexpectedEnd:
        return ArchiveDamageText(CutShortFlag);
    case kDataAfterEnd:
        return ArchiveDamageText(0x0040);
    default:
        return ArchiveDamageText(0x0200);
    }
}

bool TStreamDecoder::CutShort() const
{
    return FDrained && FResult == S_OK && ((FErrorFlags & CutShortFlag) != 0 || FOutcome == kUnexpectedEnd);
}

// True for a CRC or other data error in a fully drained stream. The same kCRCError with the
// cut-short flag set gives false, because CutShort claims it first.
bool TStreamDecoder::CheckFailed() const
{
    return FDrained && FResult == S_OK && !CutShort() && FOutcome != kOK && FOutcome != kDataAfterEnd &&
           FOutcome != kUnsupportedMethod;
}

// Built on the first call and then shared. The order matters to CompressorNamed, which returns the
// first class with a matching mask.
const std::vector<const TDzArchiveClass*>& SingleStreamCompressors()
{
    static const std::vector<const TDzArchiveClass*> Classes{
        &ClassOf<TDzGZipDecompressArchive>(), &ClassOf<TDzBZ2DecompressArchive>(),
        &ClassOf<TDzXzDecompressArchive>(),   &ClassOf<TDzZstdDecompressArchive>(),
        &ClassOf<TDzZDecompressArchive>(),    &ClassOf<TDzLzmaDecompressArchive>()};
    return Classes;
}

bool IsSingleStreamCompressor(const TDzArchiveClass& Class)
{
    const auto& Classes = SingleStreamCompressors();
    // Compares addresses, so only the very class objects that ClassOf returns are recognised, not
    // equal copies.
    return std::find(Classes.begin(), Classes.end(), &Class) != Classes.end();
}

const TDzArchiveClass* CompressorNamed(const std::string& Name)
{
    for (const TDzArchiveClass* Class : SingleStreamCompressors()) {
        std::vector<std::string> Masks;
        SplitAtSeparator(Class->ExtensionMask(), ';', Masks);
        for (const std::string& Mask : Masks)
            if (MatchesFileMask(Name, Mask, false))
                return Class;
    }
    return nullptr;
}

// Gives null when the handler cannot be created or the member does not open as exactly one item,
// so callers must test the result.
std::unique_ptr<TStreamDecoder> MemberDecoder(TDzCompressionArchive& Outer, ComPtr<IInStream> Member,
                                              const TDzArchiveClass& Compressor, int64_t Size)
{
    const GUID ClassId = Compressor.HandlerClassId();
    ComPtr<IInArchive> Handler;
    RequireSevenzipLibrary();
    if (SevenzipCreateObject(&ClassId, &IID_IInArchive, Handler.PutVoid()) != S_OK || !Handler) {
        // Whatever a failed creation left in the pointer is dropped without being released.
        Handler.Detach();
        return nullptr;
    }
    uint32_t Count = 0;
    // The member may have been read already, so it is rewound before opening. One item is required
    // because the decoder extracts index 0 alone.
    if (Member->Seek(0, 0, nullptr) != S_OK || Handler->Open(Member.Get(), &MaxCheckStartPosition, nullptr) != S_OK ||
        Handler->GetNumberOfItems(&Count) != S_OK || Count != 1)
        return nullptr;
    return std::make_unique<TStreamDecoder>(Outer, Handler, 0, Size);
}

}  // namespace dz
