/*
 * Lists or extracts a cpio that is read once and forwards, straight from the plain or compressed
 * payload of an rpm. OpenCpioInside chooses the byte source and hands it over with Feed;
 * ReadItemList then opens the reader and keeps the first entry. A single pass, ListEverything or
 * ExtractEverything, takes up that entry and those after it, while the reader pulls its bytes
 * through NextBlock. The item list therefore grows during the pass. The pass ends by dropping the
 * reader, and a missing reader is what makes a further pass refuse.
 */
#include "archive/cpio_stream_archive.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "archive/archive_class_of.h"
#include "archive/compression_item.h"
#include "archive/decompress_item.h"
#include "archive/format_classes.h"
#include "archive/libarchive_item.h"
#include "archive/stream_decoder.h"
#include "platform/dz_error.h"
#include "platform/text_conversion.h"
#include "sevenzip/sevenzip_result.h"

namespace dz {

using namespace sevenzip;
using libarchive::ELibarchiveError;

namespace {

// Large enough for few calls, small enough for prompt cancel and progress.
constexpr size_t BlockSize = 1u << 20;

// What the plain payload of a package starts with: the magic of every cpio
// variant ("070701", "070702", "070707") in ASCII.
constexpr char CpioMagic[] = "07070";

// The block source's way out when the extraction is cancelled.
struct TCancelled {};

std::unique_ptr<TDzCompressionItem> NewCpioItem(TDzCompressionArchive* Archive)
{
    return std::make_unique<TDzDecompressItem>(Archive);
}

// Whether Member (rewound afterwards) starts with the cpio magic.
bool StartsAsCpio(IInStream& Member)
{
    char Start[sizeof CpioMagic - 1] = {};
    uint32_t Have = 0;
    // A read may return fewer bytes than asked for, say 2 and then 3, so it repeats until all five
    // are there. A failed read or the end of the stream leaves Have short, and the answer is no.
    while (Have < sizeof Start) {
        uint32_t Done = 0;
        if (Member.Read(Start + Have, static_cast<uint32_t>(sizeof Start - Have), &Done) != S_OK || Done == 0)
            break;
        Have += Done;
    }
    Member.Seek(0, 0, nullptr);
    return Have == sizeof Start && std::memcmp(Start, CpioMagic, sizeof Start) == 0;
}

}  // namespace

TDzLibarchiveCpioStreamArchive::TDzLibarchiveCpioStreamArchive(const std::string& FirstVolumeName, int64_t SizeLimit,
                                                               bool NameIsMask)
    : TDzDecompressArchive(FirstVolumeName, SizeLimit, NameIsMask)
{
}

TDzLibarchiveCpioStreamArchive::~TDzLibarchiveCpioStreamArchive()
{
    StopReading();
}

const TDzArchiveClass& TDzLibarchiveCpioStreamArchive::ArchiveClass() const
{
    // Presents itself as the ordinary cpio class, although the object is of another type.
    return ClassOf<TDzCpioDecompressArchive>();
}

TDzItemClass TDzLibarchiveCpioStreamArchive::ListedItemClass()
{
    return &NewCpioItem;
}

void TDzLibarchiveCpioStreamArchive::Feed(ComPtr<ISequentialInStream> Source, int64_t Size)
{
    // Size serves only the progress maximum and may be 0. If a decoder is fed as well, NextBlock
    // reads from the decoder.
    FSource = std::move(Source);
    FSourceSize = Size;
}

void TDzLibarchiveCpioStreamArchive::Feed(std::unique_ptr<TStreamDecoder> Decoder)
{
    FDecoder = std::move(Decoder);
}

void TDzLibarchiveCpioStreamArchive::StopReading() noexcept
{
    // The reader goes first, as its callback draws on the decoder. Both the end of a pass and the
    // destructor come here, so Finish(false) has to bear being called again, also after
    // Finish(true).
    FReader.reset();
    if (FDecoder)
        FDecoder->Finish(false);
}

// Block points into FBlock, which the next call overwrites, so it is good only until then. A
// result of 0 means the source has ended.
size_t TDzLibarchiveCpioStreamArchive::NextBlock(const void*& Block)
{
    if (AbortRequested.load())
        throw TCancelled{};
    FBlock.resize(BlockSize);
    size_t Done = 0;
    int64_t Position = 0;
    int64_t Maximum = 0;
    if (FDecoder) {
        Done = FDecoder->Read(FBlock.data(), FBlock.size());
        Position = FDecoder->Completed();
        Maximum = FDecoder->Total();
    } else {
        uint32_t Read = 0;
        CheckSevenzipResult(FSource->Read(FBlock.data(), static_cast<uint32_t>(FBlock.size()), &Read));
        Done = Read;
        FSourceRead += Read;
        Position = FSourceRead;
        // The maximum never falls below what was read: with a size of 100 and 120 bytes read it is
        // 120, and with an unknown size of 0 it follows the position.
        Maximum = std::max(FSourceSize, FSourceRead);
    }
    Block = FBlock.data();
    // FReported starts at -1, so even position 0 is reported once; after that a block that leaves
    // the position unchanged reports nothing.
    if (Position != FReported) {
        FReported = Position;
        if (!ReportProgress(Position, Maximum))
            throw TCancelled{};
    }
    return Done;
}

void TDzLibarchiveCpioStreamArchive::ReadItemList()
{
    RejectWhileDecompressing();
    if (FReader)
        throw EDzCompressionError("Operation is not supported: the stream is read once");
    ClearItems();
    // The decoder must be running before the reader exists, because the reader gets its bytes from
    // it.
    if (FDecoder)
        FDecoder->Start(AbortRequested);
    try {
        FReader = std::make_unique<libarchive::TLibarchiveReader>(
            [this](const void*& Block) { return NextBlock(Block); }, libarchive::TReadFormat::Cpio);
        libarchive::TEntry First;
        // An archive without entries is no error here: FFirst stays empty and the later pass lists
        // nothing.
        if (FReader->NextEntry(First))
            FFirst = std::move(First);
    } catch (...) {
        // A cancel ends up here too. TCancelled is no std::exception, so OpenCpioInside would not
        // catch it if it were let through.
        StopReading();
        throw EDzCompressionError("The stream holds no cpio archive");
    }
}

void TDzLibarchiveCpioStreamArchive::ExtractMarked(const std::string& /*DestinationFolder*/,
                                                   bool /*CreateSubFolders*/)
{
    throw EDzCompressionError("Operation is not supported: the stream is read once");
}

void TDzLibarchiveCpioStreamArchive::ListEntry(const libarchive::TEntry& Entry)
{
    // Taken before the item is added, so it equals the place the item gets in Items.
    const auto Index = static_cast<int32_t>(Items.size());
    {
        // A new item is being listed, not an extracted one changed: the guard
        // against changes while extracting does not apply.
        struct TListing {
            bool& InProgress;
            bool Was;
            // Restores the flag also when describing the item throws; otherwise the running
            // extraction would look finished.
            ~TListing() { InProgress = Was; }
        } Listing{DecompressInProgress, std::exchange(DecompressInProgress, false)};
        auto Item = ListedItemClass()(this);
        Item->HandlerItemIndex = Index;
        DescribeItem(*Item, Entry);
        // Describing the item may have marked properties as changed, but these values come from
        // the archive itself.
        Item->ChangedProperties = 0;
        Item->IsMarked = true;
        Items.push_back(std::move(Item));
    }
}

bool TDzLibarchiveCpioStreamArchive::ExtractEntry(const libarchive::TEntry& Entry)
{
    const auto Index = static_cast<int32_t>(Items.size());
    ListEntry(Entry);
    TDzCompressionItem* Item = Items.back().get();
    bool Prepared = false;
    try {
        Prepared = Item->PrepareItemExtraction(Index);
    } catch (...) {
        // Raises again when the failure must end the run. If it returns, the run goes on with the
        // next entry and this one's data is left unread.
        HandleItemFailure(Index, std::current_exception());
        return true;
    }
    if (!Prepared)
        return true;
    if (Item->OutputKind() == TItemOutputKind::File) {
        const void* Data = nullptr;
        size_t Size = 0;
        int64_t Offset = 0;
        try {
            // Two kinds of failure are kept apart: the inner handler takes what goes wrong in
            // writing this item, the outer one a damaged stream, which no later entry could
            // survive.
            while (FReader->ReadBlock(Data, Size, Offset)) {
                try {
                    WriteItemDataAt(*Item, Data, Size, Offset);
                } catch (...) {
                    // The item failed alone (or the failure ends the run and
                    // raises here); its remaining data is skipped with the entry.
                    HandleItemFailure(Index, std::current_exception());
                    break;
                }
            }
        } catch (const ELibarchiveError&) {
            // Recording the outcome drops the partial file before the error ends the pass. A
            // cancel bypasses this handler, and EndOutputWriting discards the output instead.
            RecordItemOutcome(Index, TOperationOutcome::DataError);
            throw;
        }
    }
    // Also reached after a failed write. HandleItemFailure has then set OutputFailed, which
    // RecordItemOutcome keeps, so the item does not turn into a success.
    RecordItemOutcome(Index, TOperationOutcome::Succeeded);

    // A set of hard links: the names before the one with the data are linked
    // to it, once it is written (until then they are empty files).
    if (!Entry.HardLinkTarget.empty()) {
        // Example: a, b and c are one file, and c brings the data. At b the set is empty, so the
        // search adds a (0), then b adds itself (1). At c both 0 and 1 are linked to item 2 and
        // the set is cleared.
        std::vector<int32_t>& Set = FLinkSets[Entry.HardLinkTarget];
        if (Set.empty()) {
            // The first name carries no link target of its own, so it was not added when it was
            // met. Searching backwards finds the nearest earlier item of that name.
            for (int32_t I = Index - 1; I >= 0; --I)
                if (Items[I]->PathInArchiveUtf8() == Entry.HardLinkTarget) {
                    Set.push_back(I);
                    break;
                }
        }
        // Leaves out failed and skipped items, and those the owner sent to a stream or file of its
        // own, whose PathInDestination is empty. Testing OutputWriter keeps the link step from
        // creating a destination nothing was written to.
        const auto Written = [this](const TDzCompressionItem& Name) {
            return Name.OperationOutcome == TOperationOutcome::Succeeded && OutputWriter != nullptr &&
                   !Name.PathInDestination.empty();
        };
        if (Item->OutputKind() != TItemOutputKind::File) {
            Set.push_back(Index);
        } else if (Written(*Item)) {
            for (const int32_t Earlier : Set) {
                TDzCompressionItem* Name = Items[Earlier].get();
                if (!Written(*Name))
                    continue;
                try {
                    AcquireOutputWriter().MakeHardLink(Name->PathInDestination, Item->PathInDestination);
                } catch (...) {
                    // The failure is charged to the earlier name, not to the item just written,
                    // which stays good.
                    HandleItemFailure(Earlier, std::current_exception());
                }
            }
            Set.clear();
        }
    }
    return !AbortRequested.load();
}

void TDzLibarchiveCpioStreamArchive::ListEverything()
{
    RejectWhileDecompressing();
    if (!FReader)
        throw EDzCompressionError("Operation is not supported: the stream is read once");
    struct TStop {
        TDzLibarchiveCpioStreamArchive* Self;
        // Runs on each way out, including a throw, so the decoder's thread does not outlive the
        // pass.
        ~TStop() { Self->StopReading(); }
    } Stop{this};
    std::string ReadError;
    try {
        libarchive::TEntry Entry;
        bool Have = FFirst.has_value();
        if (Have)
            Entry = std::move(*FFirst);
        // Moving the entry out leaves the optional engaged, so it must be emptied explicitly.
        FFirst.reset();
        while (Have && !AbortRequested.load()) {
            ListEntry(Entry);
            Have = FReader->NextEntry(Entry);
        }
    } catch (const TCancelled&) {
    } catch (const ELibarchiveError& Error) {
        ReadError = Error.what();
    }
    if (AbortRequested.load())
        return;
    std::string Damage;
    if (FDecoder) {
        // Must come before Damage is asked for: only a stream read to its end has been checked
        // whole.
        FDecoder->Finish(true);
        Damage = FDecoder->Damage();
    }
    // The decoder's finding wins, since the reader's complaint may be just a consequence of it.
    if (Damage.empty() && !ReadError.empty())
        Damage = "Libarchive: " + ReadError;
    if (!Damage.empty())
        throw EDzCompressionError(Damage);
}

void TDzLibarchiveCpioStreamArchive::ExtractEverything(const std::string& Destination, bool SubFolders)
{
    RejectWhileDecompressing();
    if (!FReader)
        throw EDzCompressionError("Operation is not supported: the stream is read once");
    struct TStop {
        TDzLibarchiveCpioStreamArchive* Self;
        ~TStop() { Self->StopReading(); }
    } Stop{this};
    // Items is still empty here, so the base passes no indices and DecodeItems fills the list. Its
    // cleanup and outcome check go over Items itself, and so cover what was added during the pass.
    TDzDecompressArchive::ExtractEverything(Destination, SubFolders);
}

void TDzLibarchiveCpioStreamArchive::DecodeItems(const std::vector<uint32_t>& /*Indices*/)
{
    // The sets hold item indices, which mean nothing outside the run that made them.
    FLinkSets.clear();
    // A first report, as every extraction has: a cancel already asked for
    // stops it before the first item.
    if (!ReportProgress(FDecoder ? FDecoder->Completed() : 0, FDecoder ? FDecoder->Total() : FSourceSize))
        return;
    std::string ReadError;
    try {
        libarchive::TEntry Entry;
        bool Have = FFirst.has_value();
        if (Have)
            Entry = std::move(*FFirst);
        FFirst.reset();
        // Each entry is finished before the next header is read, because its data can only be read
        // while the reader stands on it.
        while (Have && ExtractEntry(Entry))
            Have = FReader->NextEntry(Entry);
    } catch (const TCancelled&) {
    } catch (const ELibarchiveError& Error) {
        ReadError = Error.what();
    }
    std::string Damage;
    if (FDecoder && !AbortRequested.load()) {
        // Read to its end, the compressed stream's own check names damage
        // that the cpio reader met only as a cut.
        FDecoder->Finish(true);
        Damage = FDecoder->Damage();
    }
    // Stored rather than thrown: ExtractItems raises it after the item outcomes, or leaves it for
    // the caller when ContinueAfterItemFailure is set.
    if (!AbortRequested.load())
        ArchiveDamage = !Damage.empty() ? Damage : ReadError.empty() ? std::string() : "Libarchive: " + ReadError;
}

std::unique_ptr<TDzLibarchiveCpioStreamArchive> OpenCpioInside(TDzDecompressArchive& Outer)
{
    auto* Handled = dynamic_cast<TDzSevenzipDecompressArchive*>(&Outer);
    if (Handled == nullptr || !Handled->ArchiveHandler || !Handled->HandlerOpened ||
        &Outer.ArchiveClass() != &ClassOf<TDzRpmDecompressArchive>() || Outer.ItemCount() != 1 ||
        !Handled->OffersNestedArchives())
        return nullptr;
    try {
        TDzCompressionItem* Payload = Outer.ItemAt(0);
        ComPtr<ISequentialInStream> Member;
        CheckSevenzipResult(
            Handled->AcquireItemStreamSource()->GetStream(static_cast<uint32_t>(Payload->HandlerItemIndex), Member.Put()));
        // Seeking is needed because the magic test and each compressor tried must start from the
        // beginning.
        ComPtr<IInStream> Seekable = Member ? Member.As<IInStream>(IID_IInStream) : ComPtr<IInStream>();
        if (!Seekable)
            return nullptr;
        // The compressed size comes first, as progress counts bytes taken from the payload; with
        // neither size known, 0 is passed.
        const int64_t Size = Payload->IsPresent(ItemPropertyKind::CompressedSize)     ? Payload->CompressedSize()
                             : Payload->IsPresent(ItemPropertyKind::UncompressedSize) ? Payload->UncompressedSize()
                                                                                      : 0;
        auto Cpio = ConstructArchive<TDzLibarchiveCpioStreamArchive>(
            Outer.VolumeCount() > 0 ? Outer.VolumeAt(0)->FileName : std::string(), int64_t{0}, false);
        Cpio->NameEncoding = Outer.NameEncoding;
        if (StartsAsCpio(*Seekable.Get())) {
            Cpio->Feed(Member, Size);
        } else {
            // The payload's name says its compressor ("x.cpio.xz"), but not
            // always truly: the compressors that take it are tried after it.
            std::unique_ptr<TStreamDecoder> Decoder;
            const TDzArchiveClass* Named = CompressorNamed(Payload->PathInArchiveUtf8());
            if (Named != nullptr)
                Decoder = MemberDecoder(Outer, Seekable, *Named, Size);
            // Once a decoder is found the remaining compressors are passed over, and the named one
            // is not tried twice.
            for (const TDzArchiveClass* Compressor : SingleStreamCompressors())
                if (!Decoder && Compressor != Named)
                    Decoder = MemberDecoder(Outer, Seekable, *Compressor, Size);
            if (!Decoder)
                return nullptr;
            Cpio->Feed(std::move(Decoder));
        }
        // The real test for compressed payloads: one that decodes to something other than a cpio
        // raises here and gives nullptr.
        Cpio->ReadItemList();
        return Cpio;
    } catch (const std::exception&) {
        // Not a cpio after all (or not readable as one): the package is
        // extracted as it is.
        return nullptr;
    }
}

}  // namespace dz
