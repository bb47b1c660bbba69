// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/piped_archive.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "archive/archive_class_of.h"
#include "archive/archive_damage.h"
#include "archive/archive_errors.h"
#include "archive/decompress_item.h"
#include "archive/format_classes.h"
#include "archive/libarchive_compressed_archive.h"
#include "archive/libarchive_item.h"
#include "archive/libarchive_stream_archive.h"
#include "archive/name_helpers.h"
#include "archive/stream_decoder.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"
#include "sevenzip/com_object.h"
#include "sevenzip/sevenzip_abi.h"
#include "sevenzip/sevenzip_library.h"

namespace dz {

namespace {

// Tells a stream's format from its first bytes and decodes it in a single pass from a descriptor
// that cannot be rewound. ReadItemList starts one of two decoders, and both pull their input
// through ReadInput: the codec library by way of TInStream, libarchive by way of NextBlock. The
// decoded start is then looked at and put back, and the decoder goes either to the tar or cpio
// reader inside or, kept here, to DecodeItems, which writes the single item. ReadItemList has to
// come first and works once, since the bytes it takes are gone from the pipe.
constexpr uint32_t CutShortFlag = 0x0020;
constexpr uint32_t DataErrorFlag = 0x0200;
constexpr size_t TarBlock = 512;
constexpr size_t ReadSize = 1u << 16;
// How long a wait for the pipe lasts before the cancel is looked at again.
constexpr int CancelLookMilliseconds = 100;

std::unique_ptr<TDzCompressionItem> NewPipedItem(TDzCompressionArchive* Archive)
{
    return std::make_unique<TDzDecompressItem>(Archive);
}

// The size is compared first, so a start shorter than the magic is a plain mismatch and nothing
// past its end is read.
bool StartsWith(const uint8_t* Start, size_t Size, std::initializer_list<uint8_t> Magic)
{
    return Size >= Magic.size() && std::equal(Magic.begin(), Magic.end(), Start);
}

// Goes from the last byte down, so the last one ends up highest: 00 00 80 00 becomes 0x80, 0x8000,
// then 0x800000. Count may be at most 8, or the highest bytes are shifted out.
uint64_t LittleEndian(const uint8_t* Bytes, size_t Count)
{
    uint64_t Value = 0;
    for (size_t I = Count; I-- > 0;)
        Value = (Value << 8) | Bytes[I];
    return Value;
}

// The "alone" lzma header has no magic: its usual properties byte, a
// dictionary size that the makers write (2^n or 2^n + 2^(n-1)), and a size
// that is unknown or plausible.
bool LooksLikeLzmaAlone(const uint8_t* Start, size_t Size)
{
    // 13 bytes are one of properties, four of dictionary size and eight of decoded size, all read
    // below.
    if (Size < 13 || Start[0] != 0x5D)
        return false;
    // For example 0x00800000 passes as 2^23 and 0x00C00000 as 2^23 + 2^22, while 0x00900000 fits
    // no N. The largest sum, 2^30 + 2^29, still fits 32 bits.
    const auto Dictionary = static_cast<uint32_t>(LittleEndian(Start + 1, 4));
    bool MakersSize = false;
    for (int N = 12; N <= 30 && !MakersSize; ++N)
        MakersSize = Dictionary == (1u << N) || Dictionary == (1u << N) + (1u << (N - 1));
    const uint64_t Decoded = LittleEndian(Start + 5, 8);
    return MakersSize && (Decoded == UINT64_MAX || Decoded < (uint64_t{1} << 48));
}

// True for an empty range as well; PipedFormatOf makes sure of a full block before it asks.
bool AllZero(const uint8_t* Start, size_t Size)
{
    return std::all_of(Start, Start + Size, [](uint8_t B) { return B == 0; });
}


}  // namespace

// The fixed signatures are tried first. The lzma test comes after them because it rests only on
// plausible values, and the tar test comes last.
TPipedFormat PipedFormatOf(const uint8_t* Start, size_t Size)
{
    if (StartsWith(Start, Size, {0x1F, 0x8B, 0x08}))
        return TPipedFormat::GZip;
    // Three letters could begin a plain text, so the block size digit that follows them in a bzip2
    // stream is required too.
    if (StartsWith(Start, Size, {'B', 'Z', 'h'}) && Size >= 4 && Start[3] >= '1' && Start[3] <= '9')
        return TPipedFormat::BZip2;
    if (StartsWith(Start, Size, {0xFD, '7', 'z', 'X', 'Z', 0x00}))
        return TPipedFormat::Xz;
    if (StartsWith(Start, Size, {0x28, 0xB5, 0x2F, 0xFD}))
        return TPipedFormat::Zstd;
    if (StartsWith(Start, Size, {'L', 'Z', 'I', 'P'}) && Size >= 5 && Start[4] <= 1)
        return TPipedFormat::Lzip;
    if (StartsWith(Start, Size, {0x04, 0x22, 0x4D, 0x18}))
        return TPipedFormat::Lz4;
    if (LooksLikeLzmaAlone(Start, Size))
        return TPipedFormat::Lzma;
    if (IsCpioStart(Start, Size))
        return TPipedFormat::Cpio;
    // A header of zeros says nothing: the whole road reads it.
    if (Size >= TarBlock && !AllZero(Start, TarBlock) && IsTarHeader(Start, Size))
        return TPipedFormat::Tar;
    return TPipedFormat::Unknown;
}

// Cancel is kept by reference and must outlive the archive. Fd is kept as a bare number, and the
// destructor here does not close it.
TDzPipedArchive::TDzPipedArchive(const std::string& Name, TPipedFormat Format, int Fd, std::vector<uint8_t> Prefix,
                                 const std::atomic<bool>& Cancel)
    // No volume: no file of that name is read, or shown as read.
    : TDzDecompressArchive(static_cast<TStream*>(nullptr), 0, false), FName(Name), FFormat(Format), FFd(Fd), FPrefix(std::move(Prefix)),
      FCancel(Cancel)
{
}

// The decoders call back into this object for their input, so they go while the prefix, the buffer
// and the cancel reference still exist. The archive inside goes first, as it may be the one
// holding the decoder.
TDzPipedArchive::~TDzPipedArchive()
{
    FInner.reset();
    FDecoder.reset();
    FLibraryDecoder.reset();
}

const TDzArchiveClass& TDzPipedArchive::ArchiveClass() const
{
    switch (FFormat) {
    case TPipedFormat::GZip:
        return ClassOf<TDzGZipDecompressArchive>();
    case TPipedFormat::BZip2:
        return ClassOf<TDzBZ2DecompressArchive>();
    case TPipedFormat::Xz:
        return ClassOf<TDzXzDecompressArchive>();
    case TPipedFormat::Zstd:
        return ClassOf<TDzZstdDecompressArchive>();
    case TPipedFormat::Lzip:
        return ClassOf<TDzLzipDecompressArchive>();
    case TPipedFormat::Lz4:
        return ClassOf<TDzLz4DecompressArchive>();
    case TPipedFormat::Lzma:
        return ClassOf<TDzLzmaDecompressArchive>();
    case TPipedFormat::Cpio:
        return ClassOf<TDzCpioDecompressArchive>();
    // Unknown shares the tar answer, so a class is returned for every format.
    case TPipedFormat::Tar:
    case TPipedFormat::Unknown:
        break;
    }
    return ClassOf<TDzTarDecompressArchive>();
}

TDzItemClass TDzPipedArchive::ListedItemClass()
{
    return &NewPipedItem;
}

bool TDzPipedArchive::Plain() const
{
    return FFormat == TPipedFormat::Tar || FFormat == TPipedFormat::Cpio;
}

// The stream as the codec library reads it, on the thread that decodes.
class TDzPipedArchive::TInStream : public sevenzip::TInterfacedObject, public sevenzip::ISequentialInStream {
public:
    explicit TInStream(TDzPipedArchive& AOwner) : Owner(AOwner) {}
    sevenzip::HRESULT QueryInterface(const sevenzip::GUID& Iid, void** Object) noexcept override
    {
        auto* In = static_cast<sevenzip::ISequentialInStream*>(this);
        return sevenzip::AnswerQueryInterface(*this, In, Iid, Object, {{sevenzip::IID_ISequentialInStream, In}});
    }
    sevenzip::ULONG AddRef() noexcept override { return AddRefObject(); }
    sevenzip::ULONG Release() noexcept override { return ReleaseObject(); }
    sevenzip::HRESULT Read(void* Data, uint32_t Size, uint32_t* ProcessedSize) noexcept override
    {
        // Cleared before anything can fail, so that a failed read reports no bytes.
        if (ProcessedSize != nullptr)
            *ProcessedSize = 0;
        try {
            const size_t Done = Owner.ReadInput(Data, Size);
            // ReadInput gives 0 both at the end of the stream and on a cancel. The flag tells them
            // apart here, or the library would take a cancelled stream for a finished one.
            if (Done == 0 && Owner.FCancel.load())
                return sevenzip::E_ABORT;
            if (ProcessedSize != nullptr)
                *ProcessedSize = static_cast<uint32_t>(Done);
            return sevenzip::S_OK;
        } catch (...) {
            // The method is noexcept and is called by the library, so an exception from ReadInput
            // has to become a result code here; letting it out would end the process.
            return sevenzip::E_FAIL;
        }
    }

private:
    // The library may hold this object through its reference count, but that does not keep the
    // archive alive: the archive must outlive every read.
    TDzPipedArchive& Owner;
};

size_t TDzPipedArchive::ReadInput(void* Data, size_t Size)
{
    // The prefix is given out before the pipe is touched, in pieces if Size is smaller. With 512
    // bytes of prefix and a request for 65536, the first call returns 512 at once instead of
    // waiting for more. An empty prefix falls through to the pipe.
    if (!FPrefixGiven) {
        const size_t Done = std::min(Size, FPrefix.size());
        std::memcpy(Data, FPrefix.data(), Done);
        FPrefix.erase(FPrefix.begin(), FPrefix.begin() + static_cast<std::ptrdiff_t>(Done));
        FPrefixGiven = FPrefix.empty();
        if (Done > 0)
            return Done;
    }
    for (;;) {
        if (FCancel.load()) {
            // The end of the bytes, taken for a cancel by whoever reads them.
            AbortRequested = true;
            if (FReader != nullptr)
                FReader->AbortRequested = true;
            return 0;
        }
        pollfd Wait{FFd, POLLIN, 0};
        const int Ready = ::poll(&Wait, 1, CancelLookMilliseconds);
        // A timeout only leads back to the look at FCancel. When the writer has closed its end,
        // poll reports the descriptor ready and read then returns 0, the end of the stream.
        if (Ready == 0 || (Ready < 0 && errno == EINTR))
            continue;
        const ssize_t Done = ::read(FFd, Data, Size);
        if (Done < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (Done < 0)
            throw EDzError(Tr("Cannot read standard input. %1", {std::strerror(errno)}));
        // Counts only what came from the descriptor; prefix bytes are not part of it.
        FBytesRead += Done;
        return static_cast<size_t>(Done);
    }
}

// Block points into FBuffer, so it holds good only until the next call, which overwrites it.
size_t TDzPipedArchive::NextBlock(const void*& Block)
{
    FBuffer.resize(ReadSize);
    Block = FBuffer.data();
    return ReadInput(FBuffer.data(), FBuffer.size());
}

bool TDzPipedArchive::DecodedByLibrary() const
{
    return FFormat == TPipedFormat::GZip || FFormat == TPipedFormat::BZip2 || FFormat == TPipedFormat::Xz ||
           FFormat == TPipedFormat::Zstd;
}

// Decoded bytes are gathered until a tar block is full, tested, and put back whole. One read can
// bring far more than 512 bytes, so all of Start has to go back, or the next reader would miss the
// beginning.
bool TDzPipedArchive::HoldsArchive()
{
    std::vector<uint8_t> Start;
    std::vector<uint8_t> Block(ReadSize);
    while (Start.size() < TarBlock) {
        size_t Done = 0;
        if (FLibraryDecoder) {
            Done = FLibraryDecoder->Read(Block.data(), Block.size());
            if (Done == 0) {
                // Damage this early: the stream ends (or fails) before a
                // tar header could; the decoder tells which.
                FLibraryDecoder->Finish(true);
                if (const std::string Damage = FLibraryDecoder->Damage(); !Damage.empty())
                    throw EDzCompressionError(Damage);
                if (FCancel.load())
                    throw EDzCompressionError("Cancelled");
                // A decoded file shorter than 512 bytes, say 100, is no archive here but still has
                // to be written, so its bytes go back too.
                FLibraryDecoder->PutBack(std::move(Start));
                return false;
            }
            Start.insert(Start.end(), Block.begin(), Block.begin() + static_cast<std::ptrdiff_t>(Done));
        } else {
            const void* Decoded = nullptr;
            try {
                Done = FDecoder->Read(Decoded);
            } catch (const libarchive::ELibarchiveError& Error) {
                throw EDzCompressionError(
                    ArchiveDamageText(FDecoder->CutShort(Error.what()) ? CutShortFlag : DataErrorFlag));
            }
            // Unlike the other branch, a short stream from libarchive is still put to the tests
            // below.
            if (Done == 0)
                break;
            const auto* Bytes = static_cast<const uint8_t*>(Decoded);
            Start.insert(Start.end(), Bytes, Bytes + Done);
        }
    }
    const bool Holds = IsCpioStart(Start.data(), Start.size()) || IsTarHeader(Start.data(), Start.size());
    if (FLibraryDecoder)
        FLibraryDecoder->PutBack(std::move(Start));
    else
        FDecoder->PutBack(std::move(Start));
    return Holds;
}

void TDzPipedArchive::ReadItemList()
{
    RejectWhileDecompressing();
    // The decoders and FInner may have been handed on by now; FPrefixGiven still shows that the
    // stream was begun, so a second listing is refused rather than started in the middle.
    if (FDecoder || FLibraryDecoder || FInner || FPrefixGiven)
        throw EDzCompressionError("Operation is not supported: the stream is read once");
    ClearItems();
    if (DecodedByLibrary()) {
        const sevenzip::GUID ClassId = ArchiveClass().HandlerClassId();
        sevenzip::ComPtr<sevenzip::IInArchive> Handler;
        sevenzip::RequireSevenzipLibrary();
        if (sevenzip::SevenzipCreateObject(&ClassId, &sevenzip::IID_IInArchive, Handler.PutVoid()) != sevenzip::S_OK ||
            !Handler) {
            // After a failed creation the pointer is let go without a release, as it may not be an
            // object at all.
            Handler.Detach();
            throw EDzUnknownFormat("No handler for the stream");
        }
        auto Opener = Handler.As<sevenzip::IArchiveOpenSeq>(sevenzip::IID_IArchiveOpenSeq);
        auto Source = sevenzip::MakeComObject<TInStream>(*this);
        uint32_t Count = 0;
        // A compressed stream must show up as exactly one item. A cancel during the opening also
        // fails here, so it is looked at before the failure is called damage.
        if (!Opener || Opener->OpenSeq(Source.Get()) != sevenzip::S_OK ||
            Handler->GetNumberOfItems(&Count) != sevenzip::S_OK || Count != 1) {
            if (FCancel.load())
                throw EDzCompressionError("Cancelled");
            throw EDzCompressionError(ArchiveDamageText(CutShortFlag));
        }
        FLibraryDecoder = std::make_unique<TStreamDecoder>(*this, Handler, 0, 0);
        FLibraryDecoder->Start(AbortRequested);
    } else {
        try {
            // The callback captures this object, and goes on doing so when the decoder is fed to
            // the archive inside.
            FDecoder = std::make_unique<libarchive::TLibarchiveDecoder>(
                [this](const void*& Block) { return NextBlock(Block); }, Plain());
        } catch (const libarchive::ENotCompressed& Error) {
            throw EDzUnknownFormat(Error.what());
        } catch (const libarchive::ELibarchiveError& Error) {
            throw EDzCompressionError(
                ArchiveDamageText(libarchive::SaysCutShort(Error.what()) ? CutShortFlag : DataErrorFlag));
        }
    }
    // The decoded start tells whether a tar or cpio is inside; it is read
    // again by whoever reads the rest.
    const bool Inside = Plain() || (!OneLayer && HoldsArchive());
    // A plain tar or cpio needs no look ahead, and with OneLayer set HoldsArchive is not called,
    // so nothing is decoded early.
    if (Inside) {
        auto Inner = ConstructArchive<TDzLibarchiveStreamArchive>(FName, int64_t{0}, false);
        Inner->NameEncoding = NameEncoding;
        Inner->ArchivePassword = ArchivePassword;
        // Set before the listing below, which already reads from the pipe: a cancel during that
        // wait must reach the archive inside as well.
        FReader = Inner.get();
        if (FLibraryDecoder)
            Inner->Feed(std::move(FLibraryDecoder));
        else
            Inner->Feed(std::move(FDecoder), 0);
        Inner->ReadItemList();
        FInner = std::move(Inner);
    }
    // The item is listed even when an archive was found inside. For "x.tar.gz" it is named
    // "x.tar"; a plain tar keeps its file name.
    auto Item = ListedItemClass()(this);
    Item->HandlerItemIndex = 0;
    Item->SetPathInArchive(WideFromUtf8(Plain() ? ExtractFileName(FName) : DecodedFileName(FName)));
    // Naming the item is part of listing it, not a change asked for by a caller, so no property is
    // left marked as changed.
    Item->ChangedProperties = 0;
    Items.push_back(std::move(Item));
}

// The move leaves FInner empty, so a second call gives nullptr. The archive handed out still gets
// its bytes through this object, which therefore has to outlive it.
std::unique_ptr<TDzDecompressArchive> TDzPipedArchive::TakeInner()
{
    return std::move(FInner);
}

void TDzPipedArchive::DecodeItems(const std::vector<uint32_t>& Indices)
{
    if (Indices.empty())
        return;
    // A decoder is left here only if the listing kept it and no earlier call used it up.
    if (!FDecoder && !FLibraryDecoder)
        throw EDzCompressionError("Operation is not supported: the stream is read once");
    // A refusal at this point leaves the decoder in place, as nothing has been taken from it yet.
    if (!ReportProgress(0, 0))
        return;
    TDzCompressionItem& Item = *Items.front();
    if (PrepareOrSkipItem(Item, 0))
        WriteDecodedFile(Item);
}

void TDzPipedArchive::WriteDecodedFile(TDzCompressionItem& Item)
{
    int64_t Offset = 0;
    // Returns false to stop the decoding, either after a failed write, which HandleItemFailure has
    // then been given, or when the progress report asks for it. Offset moves on only after a
    // successful write.
    const auto Write = [&](const void* Block, size_t Size) {
        try {
            WriteItemDataAt(Item, Block, Size, Offset);
        } catch (...) {
            HandleItemFailure(0, std::current_exception());
            return false;
        }
        Offset += static_cast<int64_t>(Size);
        // The length of a pipe is not known beforehand, so the bytes read so far stand for the
        // total too.
        return ReportProgress(BytesRead(), BytesRead());
    };
    if (FLibraryDecoder) {
        // Moved into a local, the decoder is destroyed on every way out, and a later DecodeItems
        // is refused instead of continuing halfway.
        const std::unique_ptr<TStreamDecoder> Decoder = std::move(FLibraryDecoder);
        std::vector<uint8_t> Block(ReadSize);
        while (const size_t Size = Decoder->Read(Block.data(), Block.size()))
            if (!Write(Block.data(), Size))
                return;
        // A cancel ends the loop just as the end of the data does; without this check a partial
        // file could be recorded as damaged or as succeeded.
        if (AbortRequested.load())
            return;
        Decoder->Finish(true);
        if (const std::string Damage = Decoder->Damage(); !Damage.empty()) {
            // The first match wins: a stream that was cut short is reported as such even if its
            // check failed too.
            RecordItemOutcome(0, Decoder->CutShort()      ? TOperationOutcome::UnexpectedEnd
                                 : Decoder->CheckFailed() ? TOperationOutcome::CrcError
                                                          : TOperationOutcome::DataError);
            ArchiveDamage = Damage;
            return;
        }
    } else {
        const std::unique_ptr<libarchive::TLibarchiveDecoder> Decoder = std::move(FDecoder);
        try {
            const void* Block = nullptr;
            while (const size_t Size = Decoder->Read(Block))
                if (!Write(Block, Size))
                    return;
        } catch (const libarchive::ELibarchiveError& Error) {
            // A cancel reaches libarchive as an early end of input and can raise an error, so it
            // is ruled out before the error is recorded as damage.
            if (AbortRequested.load())
                return;
            const bool Cut = Decoder->CutShort(Error.what());
            RecordItemOutcome(0, Cut ? TOperationOutcome::UnexpectedEnd : TOperationOutcome::DataError);
            ArchiveDamage = ArchiveDamageText(Cut ? CutShortFlag : DataErrorFlag);
            return;
        }
        // The same cancel may also end the loop without an error.
        if (AbortRequested.load())
            return;
    }
    // An empty file is still written.
    if (Offset == 0)
        WriteItemDataAt(Item, "", 0, 0);
    RecordItemOutcome(0, TOperationOutcome::Succeeded);
}

}  // namespace dz
