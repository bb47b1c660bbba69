/*
 * Opens a tar that lies inside another archive and reads it once, front to back, without a
 * temporary file. OpenTarInside picks the byte source, either a decoder running on its own thread
 * or a plain stored stream, hands it over through Feed and calls ReadItemList, which checks the
 * first block and opens the handler. ListEverything or ExtractEverything then lets the handler
 * pull bytes through TTarInput, while its callbacks add items through ListItemMet as they are met.
 * The cancel flag, the carried errors and the progress live in the archive object, which both
 * sides use. The handler has to be closed before the decoder ends, and StopReading keeps that
 * order.
 */
#include "archive/tar_stream_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "archive/archive_damage.h"
#include "archive/compression_item.h"
#include "archive/file_mask.h"
#include "archive/format_classes.h"
#include "archive/item_property_loader.h"
#include "archive/sevenzip_extract_callback.h"
#include "archive/stream_decoder.h"
#include "platform/dz_error.h"
#include "platform/text_conversion.h"
#include "sevenzip/sevenzip_library.h"
#include "sevenzip/sevenzip_result.h"

namespace dz {

using namespace sevenzip;

namespace {

// As the item count of Extract, with no index array, this value asks the handler for the whole
// archive.
constexpr uint32_t AllItems = 0xFFFFFFFF;
constexpr size_t TarBlock = 512;

// Whether Block is a tar header block: its checksum (the byte sum with the
// checksum field read as spaces, unsigned or signed, as makers differ) holds,
// or it is all zeros (the end of an empty tar).
bool IsTarHeader(const std::vector<uint8_t>& Block)
{
    // A short block is refused before the zero test, because all_of answers true for an empty
    // range and an empty stream would otherwise pass as an empty tar.
    if (Block.size() != TarBlock)
        return false;
    if (std::all_of(Block.begin(), Block.end(), [](uint8_t B) { return B == 0; }))
        return true;
    uint64_t Stored = 0;
    bool Digits = false;
    // The checksum is octal text in bytes 148 to 155. Spaces and zero bytes before the digits are
    // skipped, and the first one after them ends the number. The field "001750", a zero byte and a
    // space gives 1, 15, 125 and then 1000, and stops at the zero byte.
    for (size_t I = 148; I < 156; ++I) {
        const uint8_t C = Block[I];
        if (C >= '0' && C <= '7') {
            Stored = Stored * 8 + (C - '0');
            Digits = true;
        } else if (C == ' ' || C == 0) {
            if (Digits)
                break;
        } else {
            return false;
        }
    }
    if (!Digits)
        return false;
    int64_t Unsigned = 0;
    int64_t Signed = 0;
    for (size_t I = 0; I < TarBlock; ++I) {
        // The field counts as eight spaces, 256 in all, since the sum was taken before it was
        // filled in. A byte of 0xE9 adds 233 to one sum and -23 to the other, so the two differ by
        // 256 for each byte above 0x7F and agree for plain ASCII headers.
        const uint8_t B = (I >= 148 && I < 156) ? ' ' : Block[I];
        Unsigned += B;
        Signed += static_cast<int8_t>(B);
    }
    return static_cast<int64_t>(Stored) == Unsigned || static_cast<int64_t>(Stored) == Signed;
}

// Reads the tar's bytes for the handler: from the decoder's pipe, with the
// compressed bytes behind them reported as the extraction's progress, or
// straight from a stream. Stops at once when the extraction is cancelled.
class TTarInput : public TInterfacedObject, public ISequentialInStream {
public:
    // SourceSize: the bytes Source holds, for the progress.
    TTarInput(TDzCompressionArchive& AArchive, TStreamDecoder* ADecoder, ComPtr<ISequentialInStream> ASource,
              int64_t ASourceSize)
        : Archive(AArchive), Decoder(ADecoder), Source(std::move(ASource)), SourceSize(ASourceSize)
    {
    }
    HRESULT QueryInterface(const GUID& Iid, void** Object) noexcept override
    {
        if (Object == nullptr)
            return E_INVALIDARG;
        // A refused interface leaves the caller's pointer null, and a granted one carries a
        // reference that the caller must release.
        if (Iid != IID_IUnknown && Iid != IID_ISequentialInStream) {
            *Object = nullptr;
            return E_NOINTERFACE;
        }
        *Object = static_cast<ISequentialInStream*>(this);
        AddRefObject();
        return S_OK;
    }
    ULONG AddRef() noexcept override { return AddRefObject(); }
    ULONG Release() noexcept override { return ReleaseObject(); }

    // Reads the first block ahead (handed out again by Read) and answers
    // whether it starts a tar: the handler itself takes any stream on trust.
    bool StartsWithTarHeader()
    {
        std::vector<uint8_t> Block(TarBlock);
        size_t Have = 0;
        // One read may give less than was asked, for instance 200 bytes and then 312, so the loop
        // goes on until the block is full or a read of zero bytes marks the end.
        while (Have < Block.size()) {
            uint32_t Done = 0;
            const HRESULT Result = ReadOnward(Block.data() + Have, static_cast<uint32_t>(Block.size() - Have), &Done);
            if (Result != S_OK)
                LibraryErrors().RaiseAfterCall(Result);
            if (Done == 0)
                break;
            Have += Done;
        }
        Block.resize(Have);
        // The source cannot be rewound, so the bytes are kept for Read, even when they are fewer
        // than a block. This has to happen before the handler's first read, or the handler would
        // start 512 bytes into the tar.
        Ahead = Block;
        return IsTarHeader(Block);
    }

    HRESULT Read(void* Data, uint32_t Size, uint32_t* ProcessedSize) noexcept override
    {
        if (ProcessedSize != nullptr)
            *ProcessedSize = 0;
        if (Archive.AbortRequested.load())
            return E_ABORT;
        // Kept bytes are never mixed with new ones in one answer: a read of 4096 bytes with 512
        // kept returns 512, and the next read goes to the source. No progress is reported here,
        // since that was done when the block was first read.
        if (AheadAt < Ahead.size()) {
            const size_t Now = std::min<size_t>(Size, Ahead.size() - AheadAt);
            std::copy_n(Ahead.begin() + static_cast<std::ptrdiff_t>(AheadAt), Now, static_cast<uint8_t*>(Data));
            AheadAt += Now;
            if (ProcessedSize != nullptr)
                *ProcessedSize = static_cast<uint32_t>(Now);
            return S_OK;
        }
        return ReadOnward(Data, Size, ProcessedSize);
    }

private:
    TLibraryErrorCarrier& LibraryErrors() { return Archive.LibraryErrors; }

    HRESULT ReadOnward(void* Data, uint32_t Size, uint32_t* ProcessedSize) noexcept
    {
        int64_t Position = 0;
        int64_t Maximum = 0;
        // A plain source measures progress in the bytes it has handed out, a decoder in compressed
        // bytes.
        if (Decoder == nullptr) {
            uint32_t Done = 0;
            const HRESULT Result = Source->Read(Data, Size, &Done);
            if (ProcessedSize != nullptr)
                *ProcessedSize = Done;
            if (Result != S_OK)
                return Result;
            SourceRead += Done;
            Position = SourceRead;
            // SourceSize is 0 when the member gave no size. The larger of the two keeps the
            // position from passing the maximum: after 700 bytes of an unknown size, both are 700.
            Maximum = std::max(SourceSize, SourceRead);
        } else {
            // Only a count comes back, so a decoding failure cannot be told apart here from the
            // end of the data. The archive asks Damage for it once the decoder has finished.
            const size_t Done = Decoder->Read(Data, Size);
            if (ProcessedSize != nullptr)
                *ProcessedSize = static_cast<uint32_t>(Done);
            Position = Decoder->Completed();
            Maximum = Decoder->Total();
        }
        // No exception may leave this noexcept method, so the report runs under the guard with the
        // archive's error carrier, which RaiseAfterCall consults after the handler returns.
        return GuardLibraryCall(&Archive.LibraryErrors, [&] {
            // Many small reads can fall on the same compressed position. They are not reported
            // again, but a cancel is still noticed.
            if (Position == Reported)
                return Archive.AbortRequested.load() ? E_ABORT : S_OK;
            Reported = Position;
            return Archive.ReportProgress(Position, Maximum) ? S_OK : E_ABORT;
        });
    }

    TDzCompressionArchive& Archive;
    // Borrowed from the archive, which owns it; null when the bytes come from Source.
    TStreamDecoder* Decoder;
    ComPtr<ISequentialInStream> Source;
    int64_t SourceSize;
    int64_t SourceRead = 0;
    // Starts below any real position, so that the first read reports even at position 0.
    int64_t Reported = -1;
    std::vector<uint8_t> Ahead;
    size_t AheadAt = 0;
};

// The extract callback for items met in the stream's order: each is listed
// when the handler asks for its output; progress comes from the input side.
class TTarStreamExtractCallback : public TDzSevenzipExtractCallback {
public:
    explicit TTarStreamExtractCallback(TDzSevenzipTarStreamArchive* AArchive)
        : TDzSevenzipExtractCallback(AArchive), Owner(AArchive)
    {
    }
    // The handler's own totals are dropped, as they would mix a second scale into the progress;
    // only a cancel is answered.
    HRESULT SetTotal(uint64_t /*Total*/) noexcept override { return Archive->AbortRequested ? E_ABORT : S_OK; }
    HRESULT SetCompleted(const uint64_t* /*Value*/) noexcept override
    {
        return Archive->AbortRequested ? E_ABORT : S_OK;
    }
    HRESULT GetStream(uint32_t Index, ISequentialOutStream** OutStream, int32_t AskExtractMode) noexcept override
    {
        if (OutStream != nullptr)
            *OutStream = nullptr;
        // Listing comes first, so that Items already holds this index when the base class is asked
        // for its output. If listing fails, the handler gets the error and no stream.
        const HRESULT Listed = GuardLibraryCall(&Archive->LibraryErrors, [&] {
            Owner->ListItemMet(Index);
            return S_OK;
        });
        if (Listed != S_OK)
            return Listed;
        return TDzSevenzipExtractCallback::GetStream(Index, OutStream, AskExtractMode);
    }

private:
    TDzSevenzipTarStreamArchive* Owner;
};

// The extract callback of a listing: each item is listed as the handler
// comes to it, and given no output, so that its data is only read over.
class TTarStreamListCallback : public TInterfacedObject, public IArchiveExtractCallback {
public:
    explicit TTarStreamListCallback(TDzSevenzipTarStreamArchive* AOwner) : Owner(AOwner) {}
    HRESULT QueryInterface(const GUID& Iid, void** Object) noexcept override
    {
        if (Object == nullptr)
            return E_INVALIDARG;
        // IProgress is granted as well because the extract callback interface derives from it.
        if (Iid != IID_IUnknown && Iid != IID_IProgress && Iid != IID_IArchiveExtractCallback) {
            *Object = nullptr;
            return E_NOINTERFACE;
        }
        *Object = static_cast<IArchiveExtractCallback*>(this);
        AddRefObject();
        return S_OK;
    }
    ULONG AddRef() noexcept override { return AddRefObject(); }
    ULONG Release() noexcept override { return ReleaseObject(); }
    HRESULT SetTotal(uint64_t /*Total*/) noexcept override { return Owner->AbortRequested ? E_ABORT : S_OK; }
    HRESULT SetCompleted(const uint64_t* /*Value*/) noexcept override
    {
        return Owner->AbortRequested ? E_ABORT : S_OK;
    }
    HRESULT GetStream(uint32_t Index, ISequentialOutStream** OutStream, int32_t /*Mode*/) noexcept override
    {
        if (OutStream != nullptr)
            *OutStream = nullptr;
        return GuardLibraryCall(&Owner->LibraryErrors, [&] {
            Owner->ListItemMet(Index);
            return S_OK;
        });
    }
    HRESULT PrepareOperation(int32_t /*Mode*/) noexcept override { return S_OK; }
    // Results of single items are not kept in a listing; ListEverything learns of damage from the
    // handler and the decoder.
    HRESULT SetOperationResult(int32_t /*Result*/) noexcept override { return S_OK; }

private:
    TDzSevenzipTarStreamArchive* Owner;
};

// Ignores case, so "PROJ.TAR" passes and "proj.tar.gz" does not. The cast to unsigned char is
// needed because tolower is undefined for negative values.
bool EndsWithTar(const std::string& Name)
{
    if (Name.size() < 4)
        return false;
    std::string End = Name.substr(Name.size() - 4);
    for (auto& C : End)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return End == ".tar";
}

// The bytes of the archive's volume files.
int64_t VolumeBytes(const TDzCompressionArchive& Archive)
{
    // A volume that cannot be examined adds nothing; the sum serves only as the expected total of
    // the progress.
    int64_t Bytes = 0;
    for (int32_t I = 0; I < Archive.VolumeCount(); ++I) {
        struct stat St {};
        if (::stat(Archive.VolumeAt(I)->FileName.c_str(), &St) == 0)
            Bytes += St.st_size;
    }
    return Bytes;
}

// A package's member "data.tar" or "data.tar.<compressor>"; -1 for none.
int32_t DataMemberIndex(TDzDecompressArchive& Package)
{
    // The first match wins. The rfind call from position 0 is a prefix test: "data.tar.xz"
    // matches, "data.tarball" does not.
    for (int32_t I = 0; I < Package.ItemCount(); ++I) {
        const std::string Name = Package.ItemAt(I)->PathInArchiveUtf8();
        if (Name == "data.tar" || Name.rfind("data.tar.", 0) == 0)
            return I;
    }
    return -1;
}

}  // namespace

TDzSevenzipTarStreamArchive::TDzSevenzipTarStreamArchive(const std::string& FirstVolumeName, int64_t SizeLimit,
                                                         bool NameIsMask)
    : TDzSevenzipDecompressArchive(FirstVolumeName, SizeLimit, NameIsMask)
{
}

TDzSevenzipTarStreamArchive::~TDzSevenzipTarStreamArchive()
{
    // Done here, while all members still exist, so that the handler is closed and the decoder's
    // thread joined before any of them is destroyed.
    StopReading();
}

void TDzSevenzipTarStreamArchive::Feed(ComPtr<ISequentialInStream> Source, int64_t Size)
{
    // One of the two Feed calls must come before ReadItemList. Should both have been made, the
    // decoder is the one that is read.
    FSource = std::move(Source);
    FSourceSize = Size;
}

void TDzSevenzipTarStreamArchive::Feed(std::unique_ptr<TStreamDecoder> Decoder)
{
    FDecoder = std::move(Decoder);
}

void TDzSevenzipTarStreamArchive::StopReading() noexcept
{
    // The handler may hold the input: it is closed before the decoder goes.
    if (ArchiveHandler)
        ArchiveHandler->Close();
    if (FDecoder)
        FDecoder->Finish(false);
}

void TDzSevenzipTarStreamArchive::ReadItemList()
{
    RejectWhileDecompressing();
    // The stream cannot be rewound, so a second opening is refused before the items are cleared.
    if (HandlerOpened)
        throw EDzCompressionError("Operation is not supported: the stream is read once");
    ClearItems();
    IInArchive* Handler = AcquireArchiveHandler();
    HRESULT Query = S_OK;
    ComPtr<IArchiveOpenSeq> Sequential = ComPtr<IInArchive>(Handler).As<IArchiveOpenSeq>(IID_IArchiveOpenSeq, &Query);
    CheckSevenzipResult(Query);
    // The decoder must be running before the header check below, which already reads from its
    // pipe.
    if (FDecoder)
        FDecoder->Start(AbortRequested);
    auto Input = MakeComObject<TTarInput>(*this, FDecoder.get(), FSource, FSourceSize);
    LibraryErrors.Clear();
    bool IsTar = false;
    // A read error or a cancel can raise here, and the decoder's thread is ended before the
    // exception goes on.
    try {
        IsTar = Input->StartsWithTarHeader();
    } catch (...) {
        StopReading();
        throw;
    }
    // S_FALSE is how handlers answer "not this format", so a failed header check takes the same
    // path as a refusal by the handler.
    const HRESULT Result = IsTar ? Sequential->OpenSeq(Input.Get()) : S_FALSE;
    if (Result != S_OK) {
        StopReading();
        // A carried error comes first, so that a failed read or a cancel is not reported as a
        // missing tar.
        LibraryErrors.RaiseAfterCall(Result);
        throw EDzCompressionError("The stream holds no tar archive");
    }
    HandlerOpened = true;
}

void TDzSevenzipTarStreamArchive::ListItemMet(uint32_t Index)
{
    const TDzItemClass NewItem = ListedItemClass();
    // With two items listed and Index 4, items 2 and 3 are added without properties and only item
    // 4 is loaded. An index already listed changes nothing.
    while (Items.size() <= Index) {
        auto Item = NewItem(this);
        // The handler describes only the item it has come to. A new item is
        // being listed, not an extracted one changed: the guard against
        // changes while extracting does not apply.
        if (Items.size() == Index) {
            // The destructor puts the flag back even when loading the properties raises; the item
            // is then not added.
            struct TListing {
                bool& InProgress;
                bool Was;
                ~TListing() { InProgress = Was; }
            } Listing{DecompressInProgress, std::exchange(DecompressInProgress, false)};
            LoadItemProperties(ArchiveHandler.Get(), static_cast<int32_t>(Index), Item.get());
        }
        Items.push_back(std::move(Item));
    }
}

void TDzSevenzipTarStreamArchive::ListEverything()
{
    RejectWhileDecompressing();
    if (!HandlerOpened)
        throw EDzCompressionError("Operation is not supported: the stream is read once");
    // Closes the handler and ends the decoder on every way out, also when something below raises.
    struct TStop {
        TDzSevenzipTarStreamArchive* Self;
        ~TStop() { Self->StopReading(); }
    } Stop{this};
    auto Callback = MakeComObject<TTarStreamListCallback>(this);
    LibraryErrors.Clear();
    const HRESULT Result = ArchiveHandler->Extract(nullptr, AllItems, /*TestMode=*/1, Callback.Get());
    // Has to be read while the handler is still open, thus before Stop runs.
    ReadArchiveDamage();
    // The tar can end before the compressed data does. The rest is drained only after a clean
    // pass, so that the compressor's final check runs; after an error or a cancel the decoder is
    // told to stop instead.
    if (FDecoder)
        FDecoder->Finish(Result == S_OK && !AbortRequested.load() && !LibraryErrors.HasError());
    LibraryErrors.RaiseAfterCall(Result);
    if (FDecoder && ArchiveDamage.empty())
        ArchiveDamage = FDecoder->Damage();
    if (!ArchiveDamage.empty())
        throw EDzCompressionError(ArchiveDamage);
}

void TDzSevenzipTarStreamArchive::ExtractMarked(const std::string& /*DestinationFolder*/, bool /*CreateSubFolders*/)
{
    throw EDzCompressionError("Operation is not supported: the stream is read once");
}

void TDzSevenzipTarStreamArchive::ExtractEverything(const std::string& Destination, bool SubFolders)
{
    RejectWhileDecompressing();
    if (!HandlerOpened)
        throw EDzCompressionError("Operation is not supported: the stream is read once");
    StartDecompressing(Destination, SubFolders);
    auto Callback = MakeComObject<TTarStreamExtractCallback>(this);
    // Runs on every exit, including exceptions. Output is ended before the input is closed, and
    // the callback is released last; it is declared before Cleanup so that the reference held here
    // is still valid.
    struct Finally {
        TDzSevenzipTarStreamArchive* Self;
        ComPtr<TTarStreamExtractCallback>& Callback;
        ~Finally()
        {
            Self->EndOutputWriting();
            Self->StopReading();
            Self->StopDecompressing();
            Callback.Reset();
        }
    } Cleanup{this, Callback};

    BeginExtraction({});
    LibraryErrors.Clear();
    // A first report, as every extraction has: a cancel already asked for
    // stops it before the first item.
    ReportProgress(FDecoder ? FDecoder->Completed() : 0, FDecoder ? FDecoder->Total() : FSourceSize);
    const HRESULT Result = ArchiveHandler->Extract(nullptr, AllItems, /*TestMode=*/0, Callback.Get());
    EndOutputWriting();
    ReadArchiveDamage();
    // Decides whether the decoder reads to its end or stops early; a cancel or a carried error
    // counts as a failure even if the handler answered S_OK.
    const bool Whole = Result == S_OK && !AbortRequested.load() && !LibraryErrors.HasError();
    if (FDecoder)
        FDecoder->Finish(Whole);
    LibraryErrors.RaiseAfterCall(Result);
    if (FDecoder) {
        // Asked even when the tar's damage is already known, because Damage also raises an error
        // met while reading the outer archive. The tar's own message is kept if there is one.
        const std::string Damage = FDecoder->Damage();
        if (ArchiveDamage.empty())
            ArchiveDamage = Damage;
    }
    // Here damage is left in ArchiveDamage for the caller instead of being raised. Errors from
    // RaiseAfterCall above are raised in either case.
    if (ContinueAfterItemFailure)
        return;
    CheckItemOutcomes();
    if (!ArchiveDamage.empty())
        throw EDzCompressionError(ArchiveDamage);
}

std::unique_ptr<TDzSevenzipTarStreamArchive> OpenTarInside(TDzDecompressArchive& Outer)
{
    // The work needs an outer archive whose handler is present and already opened; others are
    // answered with nullptr.
    auto* Handled = dynamic_cast<TDzSevenzipDecompressArchive*>(&Outer);
    if (Handled == nullptr || !Handled->ArchiveHandler || !Handled->HandlerOpened)
        return nullptr;
    try {
        std::unique_ptr<TStreamDecoder> Decoder;
        ComPtr<ISequentialInStream> Plain;
        int64_t PlainSize = 0;
        const TDzArchiveClass& Class = Outer.ArchiveClass();
        if (IsSingleStreamCompressor(Class)) {
            if (Outer.ItemCount() != 1 || !EndsWithTar(Utf8FromWide(Outer.ItemAt(0)->InnerArchiveName())))
                return nullptr;
            Decoder = std::make_unique<TStreamDecoder>(Outer, Handled->ArchiveHandler,
                                                       static_cast<uint32_t>(Outer.ItemAt(0)->HandlerItemIndex),
                                                       VolumeBytes(Outer));
        } else if (&Class == &ClassOf<TDzDebDecompressArchive>()) {
            // A package's files are its data member's; the control member is
            // the package manager's.
            const int32_t Data = DataMemberIndex(Outer);
            if (Data < 0 || !Handled->OffersNestedArchives())
                return nullptr;
            ComPtr<ISequentialInStream> Member;
            // The member is read straight out of the package through the handler, without
            // extracting it first.
            CheckSevenzipResult(Handled->AcquireItemStreamSource()->GetStream(
                static_cast<uint32_t>(Outer.ItemAt(Data)->HandlerItemIndex), Member.Put()));
            if (!Member)
                return nullptr;
            const std::string Name = Outer.ItemAt(Data)->PathInArchiveUtf8();
            TDzCompressionItem* Item = Outer.ItemAt(Data);
            // The compressed size is preferred, then the uncompressed one; 0 stands for unknown
            // and affects only the progress.
            const int64_t Size = Item->IsPresent(ItemPropertyKind::CompressedSize) ? Item->CompressedSize()
                                 : Item->IsPresent(ItemPropertyKind::UncompressedSize) ? Item->UncompressedSize()
                                                                                        : 0;
            // The exact name means a stored tar that needs no decoder. Any other name here starts
            // with "data.tar.", and its ending chooses the compressor, whose handler needs a
            // seekable stream.
            if (Name == "data.tar") {
                Plain = Member;
                PlainSize = Size;
            } else {
                const TDzArchiveClass* Compressor = CompressorNamed(Name);
                ComPtr<IInStream> Seekable = Member.As<IInStream>(IID_IInStream);
                if (Compressor == nullptr || !Seekable)
                    return nullptr;
                Decoder = MemberDecoder(Outer, Seekable, *Compressor, Size);
                if (!Decoder)
                    return nullptr;
            }
        } else {
            return nullptr;
        }
        auto Tar = ConstructArchive<TDzSevenzipTarStreamArchive>(
            Outer.VolumeCount() > 0 ? Outer.VolumeAt(0)->FileName : std::string(), int64_t{0}, false);
        // Copied before ReadItemList, so that they are in place when the handler is opened and
        // names are read.
        Tar->ArchivePassword = Outer.ArchivePassword;
        Tar->NameEncoding = Outer.NameEncoding;
        if (Decoder)
            Tar->Feed(std::move(Decoder));
        else
            Tar->Feed(Plain, PlainSize);
        // Raises when the stream holds no tar. The catch below then answers nullptr, and the
        // half-made archive stops its decoder as it is destroyed.
        Tar->ReadItemList();
        return Tar;
    } catch (const std::exception&) {
        // Not a tar after all (or not readable as one): the archive is
        // extracted as it is.
        return nullptr;
    }
}

}  // namespace dz
