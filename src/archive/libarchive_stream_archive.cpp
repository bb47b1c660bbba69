// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/libarchive_stream_archive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <utility>

#include "archive/archive_class_of.h"
#include "archive/archive_damage.h"
#include "archive/compression_item.h"
#include "archive/decompress_item.h"
#include "archive/format_classes.h"
#include "archive/libarchive_compressed_archive.h"
#include "archive/libarchive_item.h"
#include "archive/sevenzip_in_stream.h"
#include "archive/stream_decoder.h"
#include "platform/dz_error.h"
#include "platform/file_stream.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"
#include "sevenzip/sevenzip_property.h"
#include "sevenzip/sevenzip_result.h"

namespace dz {

using namespace sevenzip;
using libarchive::ELibarchiveError;
using libarchive::TReadFormat;

namespace {

// Large enough for few calls, small enough for prompt cancel and progress.
constexpr size_t BlockSize = 1u << 20;
constexpr size_t TarBlock = 512;
constexpr uint32_t CutShortFlag = 0x0020;
constexpr uint32_t DataErrorFlag = 0x0200;

// The block source's way out when the extraction is cancelled.
struct TCancelled {};

std::unique_ptr<TDzCompressionItem> NewStreamItem(TDzCompressionArchive* Archive)
{
    return std::make_unique<TDzDecompressItem>(Archive);
}

}  // namespace

// Whether Block starts with a tar header: its checksum (the byte sum with the
// checksum field read as spaces, unsigned or signed, as makers differ) holds,
// or it is all zeros (the end of an empty tar).
bool IsTarHeader(const uint8_t* Block, size_t Size)
{
    if (Size < TarBlock)
        return false;
    if (std::all_of(Block, Block + TarBlock, [](uint8_t B) { return B == 0; }))
        return true;
    uint64_t Stored = 0;
    bool Digits = false;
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
        const uint8_t B = (I >= 148 && I < 156) ? ' ' : Block[I];
        Unsigned += B;
        Signed += static_cast<int8_t>(B);
    }
    return static_cast<int64_t>(Stored) == Unsigned || static_cast<int64_t>(Stored) == Signed;
}

// Whether Block starts with the magic of a cpio variant: "070701", "070702",
// "070707" in ASCII, or the binary one (octal 070707) in either byte order.
bool IsCpioStart(const uint8_t* Block, size_t Size)
{
    if (Size >= 6 && std::memcmp(Block, "07070", 5) == 0 && (Block[5] == '1' || Block[5] == '2' || Block[5] == '7'))
        return true;
    return Size >= 26 && ((Block[0] == 0xC7 && Block[1] == 0x71) || (Block[0] == 0x71 && Block[1] == 0xC7));
}

namespace {

// The bytes of the archive's volume files.
int64_t VolumeBytes(const TDzCompressionArchive& Archive)
{
    int64_t Bytes = 0;
    for (int32_t I = 0; I < Archive.VolumeCount(); ++I) {
        struct stat St {};
        if (::stat(Archive.VolumeAt(I)->FileName.c_str(), &St) == 0)
            Bytes += St.st_size;
    }
    return Bytes;
}

// A deb package's member "data.tar" or "data.tar.<compressor>"; -1 for none.
int32_t DataMemberIndex(TDzDecompressArchive& Package)
{
    for (int32_t I = 0; I < Package.ItemCount(); ++I) {
        const std::string Name = Package.ItemAt(I)->PathInArchiveUtf8();
        if (Name == "data.tar" || Name.rfind("data.tar.", 0) == 0)
            return I;
    }
    return -1;
}

int64_t StoredSize(TDzCompressionItem& Item)
{
    return Item.IsPresent(ItemPropertyKind::CompressedSize)     ? Item.CompressedSize()
           : Item.IsPresent(ItemPropertyKind::UncompressedSize) ? Item.UncompressedSize()
                                                                : 0;
}

// A member of a package, as a stream the library can seek in; empty when the
// handler gives none.
ComPtr<IInStream> MemberStream(TDzSevenzipDecompressArchive& Package, TDzCompressionItem& Member)
{
    ComPtr<ISequentialInStream> Stream;
    CheckSevenzipResult(
        Package.AcquireItemStreamSource()->GetStream(static_cast<uint32_t>(Member.HandlerItemIndex), Stream.Put()));
    return Stream ? Stream.As<IInStream>(IID_IInStream) : ComPtr<IInStream>();
}

// Whether Member (rewound afterwards) starts with bytes of a tar or a cpio,
// so that it is read as it is, not decoded.
bool StartsAsArchive(IInStream& Member)
{
    std::vector<uint8_t> Start(TarBlock);
    uint32_t Have = 0;
    while (Have < Start.size()) {
        uint32_t Done = 0;
        if (Member.Read(Start.data() + Have, static_cast<uint32_t>(Start.size() - Have), &Done) != S_OK || Done == 0)
            break;
        Have += Done;
    }
    Member.Seek(0, 0, nullptr);
    return IsCpioStart(Start.data(), Have) || (Have == TarBlock && IsTarHeader(Start.data(), Have));
}

// Whether the codec library mishandles an item of a tar it opened, so that
// the tar is read in one pass by libarchive instead: a sparse member (GNU's
// old kind, which the library marks, or one of the pax kinds, whose records
// it keeps only as text); a Solaris ACL entry or a GNU volume label, which it
// would write as files; pax records it could not read (binary extended
// attributes, times out of its range); or, in a tar whose headers it found
// damaged, a hard link, whose data (which some makers store with the link)
// it takes for the next header.
bool LibraryMishandles(IInArchive* Handler, uint32_t Index, bool HeadersDamaged)
{
    std::wstring Characteristics;
    ReadWideStringProperty(Handler, Index, kpidCharacts, [&](const std::wstring& V) { Characteristics = V; });
    // The first word is the header's type flag.
    const std::wstring Type = Characteristics.substr(0, Characteristics.find(L' '));
    if (Characteristics.find(L"SPARSE") != std::wstring::npos || Type == L"A" || Type == L"V" ||
        Characteristics.find(L"PAX_error") != std::wstring::npos)
        return true;
    bool Mishandled = false;
    ReadWideStringProperty(Handler, Index, kpidComment,
                           [&](const std::wstring& V) { Mishandled = V.find(L"GNU.sparse.") != std::wstring::npos; });
    if (!Mishandled && HeadersDamaged)
        ReadWideStringProperty(Handler, Index, kpidHardLink, [&](const std::wstring& V) { Mishandled = !V.empty(); });
    return Mishandled;
}

// Whether File starts with the magic of the cpio variant with checksums.
bool StartsWithCrcCpioMagic(const std::string& File)
{
    char Magic[6] = {};
    std::FILE* In = std::fopen(File.c_str(), "rb");
    if (In == nullptr)
        return false;
    const bool Read = std::fread(Magic, 1, sizeof Magic, In) == sizeof Magic;
    std::fclose(In);
    return Read && std::memcmp(Magic, "070702", sizeof Magic) == 0;
}

}  // namespace

TDzLibarchiveStreamArchive::TDzLibarchiveStreamArchive(const std::string& FirstVolumeName, int64_t SizeLimit,
                                                       bool NameIsMask)
    : TDzDecompressArchive(FirstVolumeName, SizeLimit, NameIsMask)
{
}

TDzLibarchiveStreamArchive::~TDzLibarchiveStreamArchive()
{
    StopReading();
}

const TDzArchiveClass& TDzLibarchiveStreamArchive::ArchiveClass() const
{
    if (FFormat == TReadFormat::Cpio)
        return ClassOf<TDzCpioDecompressArchive>();
    return ClassOf<TDzTarDecompressArchive>();
}

TDzItemClass TDzLibarchiveStreamArchive::ListedItemClass()
{
    return &NewStreamItem;
}

void TDzLibarchiveStreamArchive::Feed(ComPtr<ISequentialInStream> Source, int64_t Size)
{
    FSource = std::move(Source);
    FSourceSize = Size;
}

void TDzLibarchiveStreamArchive::Feed(std::unique_ptr<TStreamDecoder> Decoder)
{
    FDecoder = std::move(Decoder);
}

void TDzLibarchiveStreamArchive::Feed(std::unique_ptr<libarchive::TLibarchiveDecoder> Filter, int64_t Size)
{
    FFilter = std::move(Filter);
    FSourceSize = Size;
}

void TDzLibarchiveStreamArchive::StopReading() noexcept
{
    FReader.reset();
    FFilter.reset();
    if (FDecoder)
        FDecoder->Finish(false);
}

size_t TDzLibarchiveStreamArchive::NextBlock(const void*& Block)
{
    if (AbortRequested.load())
        throw TCancelled{};
    if (FAheadPending) {
        FAheadPending = false;
        Block = FAhead.data();
        return FAhead.size();
    }
    FBlock.resize(BlockSize);
    size_t Done = 0;
    int64_t Position = 0;
    int64_t Maximum = 0;
    if (FFilter) {
        const void* Decoded = nullptr;
        try {
            Done = FFilter->Read(Decoded);
        } catch (const ELibarchiveError& Error) {
            FFilterError = Error.what();
            throw;
        }
        Position = FFilter->CompressedRead();
        Maximum = std::max(FSourceSize, Position);
        if (Position != FReported) {
            FReported = Position;
            if (!ReportProgress(Position, Maximum))
                throw TCancelled{};
        }
        Block = Decoded;
        return Done;
    }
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
        Maximum = std::max(FSourceSize, FSourceRead);
    }
    Block = FBlock.data();
    if (Position != FReported) {
        FReported = Position;
        if (!ReportProgress(Position, Maximum))
            throw TCancelled{};
    }
    return Done;
}

void TDzLibarchiveStreamArchive::ReadAhead()
{
    FAhead.clear();
    while (FAhead.size() < TarBlock) {
        const void* Block = nullptr;
        const size_t Done = NextBlock(Block);
        if (Done == 0)
            break;
        const auto* Bytes = static_cast<const uint8_t*>(Block);
        FAhead.insert(FAhead.end(), Bytes, Bytes + Done);
    }
    FAheadPending = !FAhead.empty();
}

void TDzLibarchiveStreamArchive::ReadItemList()
{
    RejectWhileDecompressing();
    if (FReader)
        throw EDzCompressionError("Operation is not supported: the stream is read once");
    ClearItems();
    if (FDecoder)
        FDecoder->Start(AbortRequested);
    try {
        ReadAhead();
        if (IsCpioStart(FAhead.data(), FAhead.size()))
            FFormat = TReadFormat::Cpio;
        else if (IsTarHeader(FAhead.data(), FAhead.size()))
            FFormat = TReadFormat::Tar;
        else
            throw EDzCompressionError("The stream holds no tar or cpio archive");
        FReader = std::make_unique<libarchive::TLibarchiveReader>(
            [this](const void*& Block) { return NextBlock(Block); }, FFormat);
        libarchive::TEntry First;
        if (FReader->NextEntry(First))
            FFirst = std::move(First);
    } catch (...) {
        StopReading();
        throw EDzCompressionError("The stream holds no tar or cpio archive");
    }
}

void TDzLibarchiveStreamArchive::ExtractMarked(const std::string& /*DestinationFolder*/, bool /*CreateSubFolders*/)
{
    throw EDzCompressionError("Operation is not supported: the stream is read once");
}

void TDzLibarchiveStreamArchive::ListEntry(const libarchive::TEntry& Entry)
{
    const auto Index = static_cast<int32_t>(Items.size());
    // A new item is being listed, not an extracted one changed: the guard
    // against changes while extracting does not apply.
    struct TListing {
        bool& InProgress;
        bool Was;
        ~TListing() { InProgress = Was; }
    } Listing{DecompressInProgress, std::exchange(DecompressInProgress, false)};
    auto Item = ListedItemClass()(this);
    Item->HandlerItemIndex = Index;
    DescribeItem(*Item, Entry);
    // A tar's hard link is a link whatever its header's size says: the data
    // some makers store with it is its target's.
    if (FFormat == TReadFormat::Tar && !Entry.HardLinkTarget.empty())
        Item->SetUncompressedSize(0);
    DecodeLegacyItemName(*Item);
    Item->ChangedProperties = 0;
    Item->IsMarked = true;
    Items.push_back(std::move(Item));
}

bool TDzLibarchiveStreamArchive::ExtractEntry(const libarchive::TEntry& Entry)
{
    const auto Index = static_cast<int32_t>(Items.size());
    ListEntry(Entry);
    TDzCompressionItem* Item = Items.back().get();
    if (!PrepareOrSkipItem(*Item, Index))
        return true;
    const TItemOutputKind Kind = Item->OutputKind();
    if (Kind == TItemOutputKind::File) {
        const void* Data = nullptr;
        size_t Size = 0;
        int64_t Offset = 0;
        int64_t End = 0;
        bool Failed = false;
        try {
            while (FReader->ReadBlock(Data, Size, Offset)) {
                try {
                    WriteItemDataAt(*Item, Data, Size, Offset);
                    End = std::max(End, Offset + static_cast<int64_t>(Size));
                } catch (...) {
                    // The item failed alone (or the failure ends the run and
                    // raises here); its remaining data is skipped with the entry.
                    HandleItemFailure(Index, std::current_exception());
                    Failed = true;
                    break;
                }
            }
        } catch (const ELibarchiveError&) {
            // Whether the data was cut short or damaged, the compressed
            // stream's own end tells: the outcome waits for it.
            FBrokenEntry = Index;
            throw;
        }
        // A sparse member that ends in a hole: the hole is the file's end.
        if (!Failed && Entry.Size && End < *Entry.Size) {
            try {
                if (TStream* Stream = Item->AcquireItemStream())
                    Stream->SetSize(*Entry.Size);
            } catch (...) {
                HandleItemFailure(Index, std::current_exception());
            }
        }
    }
    RecordItemOutcome(Index, TOperationOutcome::Succeeded);
    if (Kind != TItemOutputKind::Folder && Item->OperationOutcome == TOperationOutcome::Succeeded)
        FWritten.push_back(Index);
    if (FFormat == TReadFormat::Cpio && !Entry.HardLinkTarget.empty())
        LinkCpioSet(Index);
    return !AbortRequested.load();
}

void TDzLibarchiveStreamArchive::LinkCpioSet(int32_t Index)
{
    TDzCompressionItem* Item = Items[static_cast<size_t>(Index)].get();
    // The target as decoded with the names (Entry's is as stored).
    const std::string Target = Utf8FromWide(Item->HardLinkTarget());
    std::vector<int32_t>& Set = FLinkSets[Target];
    if (Set.empty()) {
        for (int32_t I = Index - 1; I >= 0; --I)
            if (Items[static_cast<size_t>(I)]->PathInArchiveUtf8() == Target) {
                Set.push_back(I);
                break;
            }
    }
    const auto Written = [this](const TDzCompressionItem& Name) {
        return Name.OperationOutcome == TOperationOutcome::Succeeded && OutputWriter != nullptr &&
               !Name.PathInDestination.empty();
    };
    if (Item->OutputKind() != TItemOutputKind::File) {
        Set.push_back(Index);
    } else if (Written(*Item)) {
        for (const int32_t Earlier : Set) {
            TDzCompressionItem* Name = Items[static_cast<size_t>(Earlier)].get();
            if (!Written(*Name))
                continue;
            try {
                AcquireOutputWriter().MakeHardLink(Name->PathInDestination, Item->PathInDestination);
            } catch (...) {
                HandleItemFailure(Earlier, std::current_exception());
            }
        }
        Set.clear();
    }
}

void TDzLibarchiveStreamArchive::NameUnverifiedItems()
{
    for (const int32_t Index : FWritten) {
        TDzCompressionItem* Item = Items[static_cast<size_t>(Index)].get();
        if (Item->OperationOutcome != TOperationOutcome::Succeeded)
            continue;
        ItemFailures.push_back({!Item->PathInDestination.empty() ? Item->PathInDestination : Item->PathInArchiveUtf8(),
                                Tr("may be damaged: the archive's check failed")});
    }
    FWritten.clear();
}

std::string TDzLibarchiveStreamArchive::ReadEntries(const std::function<bool(const libarchive::TEntry&)>& Visit)
{
    try {
        libarchive::TEntry Entry;
        bool Have = FFirst.has_value();
        if (Have)
            Entry = std::move(*FFirst);
        FFirst.reset();
        while (Have && Visit(Entry))
            Have = FReader->NextEntry(Entry);
    } catch (const TCancelled&) {
    } catch (const ELibarchiveError& Error) {
        return Error.what();
    }
    return {};
}

TDzLibarchiveStreamArchive::TPass TDzLibarchiveStreamArchive::BeginPass()
{
    RejectWhileDecompressing();
    if (!FReader)
        throw EDzCompressionError("Operation is not supported: the stream is read once");
    return TPass{this};
}

void TDzLibarchiveStreamArchive::ListEverything()
{
    const TPass Pass = BeginPass();
    const std::string ReadError = ReadEntries([this](const libarchive::TEntry& Entry) {
        if (AbortRequested.load())
            return false;
        ListEntry(Entry);
        return true;
    });
    if (AbortRequested.load())
        return;
    std::string Damage;
    if (FDecoder) {
        FDecoder->Finish(true);
        Damage = FDecoder->Damage();
    }
    if (FFilter) {
        bool CutShort = false;
        Damage = DrainFilter(CutShort);
    }
    if (Damage.empty() && !ReadError.empty())
        Damage = "Libarchive: " + ReadError;
    if (!Damage.empty())
        throw EDzCompressionError(Damage);
}

void TDzLibarchiveStreamArchive::ExtractEverything(const std::string& Destination, bool SubFolders)
{
    const TPass Pass = BeginPass();
    TDzDecompressArchive::ExtractEverything(Destination, SubFolders);
}

void TDzLibarchiveStreamArchive::DecodeItems(const std::vector<uint32_t>& /*Indices*/)
{
    FLinkSets.clear();
    FWritten.clear();
    FBrokenEntry = -1;
    // A first report, as every extraction has: a cancel already asked for
    // stops it before the first item.
    if (!ReportProgress(FDecoder ? FDecoder->Completed() : 0, FDecoder ? FDecoder->Total() : FSourceSize))
        return;
    const std::string ReadError =
        ReadEntries([this](const libarchive::TEntry& Entry) { return ExtractEntry(Entry); });
    std::string Damage;
    bool CutShort = !FDecoder;
    if (FFilter && !AbortRequested.load()) {
        Damage = DrainFilter(CutShort);
        // A stream that fails its check puts every file taken from it in doubt.
        if (!Damage.empty() && !CutShort)
            NameUnverifiedItems();
    }
    if (FDecoder && !AbortRequested.load()) {
        // Read to its end, the compressed stream's own check names damage
        // that the archive reader met only as a cut, and puts every file
        // written from it in doubt.
        FDecoder->Finish(true);
        Damage = FDecoder->Damage();
        CutShort = FDecoder->CutShort();
        if (FDecoder->CheckFailed())
            NameUnverifiedItems();
    }
    if (FBrokenEntry >= 0)
        RecordItemOutcome(std::exchange(FBrokenEntry, -1),
                          CutShort ? TOperationOutcome::UnexpectedEnd : TOperationOutcome::DataError);
    if (!AbortRequested.load())
        ArchiveDamage = !Damage.empty()      ? Damage
                        : !ReadError.empty() ? "Libarchive: " + ReadError
                                             : DamageAfterEnd;
}

std::string TDzLibarchiveStreamArchive::DrainFilter(bool& CutShort)
{
    try {
        const void* Block = nullptr;
        while (FFilterError.empty() && !AbortRequested.load() && FFilter->Read(Block) > 0) {
        }
    } catch (const ELibarchiveError& Error) {
        FFilterError = Error.what();
    }
    if (FFilterError.empty())
        return {};
    CutShort = FFilter->CutShort(FFilterError);
    return ArchiveDamageText(CutShort ? CutShortFlag : DataErrorFlag);
}

std::unique_ptr<TDzLibarchiveStreamArchive> OpenArchiveInStream(TDzDecompressArchive& Outer)
{
    if (auto* Compressed = dynamic_cast<TDzLibarchiveCompressedArchive*>(&Outer)) {
        try {
            auto Inner = ConstructArchive<TDzLibarchiveStreamArchive>(Compressed->VolumeAt(0)->FileName, int64_t{0},
                                                                      false);
            Inner->NameEncoding = Outer.NameEncoding;
            Inner->Feed(Compressed->OpenDecoder(), Compressed->CompressedSize());
            Inner->ReadItemList();
            return Inner;
        } catch (const std::exception&) {
            // Not a tar or cpio inside: the one decoded file is written.
            return nullptr;
        }
    }
    auto* Handled = dynamic_cast<TDzSevenzipDecompressArchive*>(&Outer);
    if (Handled == nullptr || !Handled->ArchiveHandler || !Handled->HandlerOpened)
        return nullptr;
    try {
        std::unique_ptr<TStreamDecoder> Decoder;
        ComPtr<ISequentialInStream> Plain;
        int64_t PlainSize = 0;
        const TDzArchiveClass& Class = Outer.ArchiveClass();
        if (IsSingleStreamCompressor(Class)) {
            if (Outer.ItemCount() != 1)
                return nullptr;
            Decoder = std::make_unique<TStreamDecoder>(Outer, Handled->ArchiveHandler,
                                                       static_cast<uint32_t>(Outer.ItemAt(0)->HandlerItemIndex),
                                                       VolumeBytes(Outer));
        } else {
            // A package's files are those of its data member (a deb's control
            // member is the package manager's) or its payload (an rpm's).
            int32_t Member = -1;
            if (&Class == &ClassOf<TDzDebDecompressArchive>())
                Member = DataMemberIndex(Outer);
            else if (&Class == &ClassOf<TDzRpmDecompressArchive>() && Outer.ItemCount() == 1)
                Member = 0;
            if (Member < 0 || !Handled->OffersNestedArchives())
                return nullptr;
            TDzCompressionItem* Item = Outer.ItemAt(Member);
            ComPtr<IInStream> Seekable = MemberStream(*Handled, *Item);
            if (!Seekable)
                return nullptr;
            const int64_t Size = StoredSize(*Item);
            if (StartsAsArchive(*Seekable.Get())) {
                Plain = ComPtr<ISequentialInStream>(Seekable.Get());
                PlainSize = Size;
            } else {
                // The member's name says its compressor ("data.tar.xz"), but
                // not always truly: the compressors that take it are tried
                // after it.
                const TDzArchiveClass* Named = CompressorNamed(Item->PathInArchiveUtf8());
                if (Named != nullptr)
                    Decoder = MemberDecoder(Outer, Seekable, *Named, Size);
                for (const TDzArchiveClass* Compressor : SingleStreamCompressors())
                    if (!Decoder && Compressor != Named)
                        Decoder = MemberDecoder(Outer, Seekable, *Compressor, Size);
                if (!Decoder)
                    return nullptr;
            }
        }
        auto Inner = ConstructArchive<TDzLibarchiveStreamArchive>(
            Outer.VolumeCount() > 0 ? Outer.VolumeAt(0)->FileName : std::string(), int64_t{0}, false);
        Inner->ArchivePassword = Outer.ArchivePassword;
        Inner->NameEncoding = Outer.NameEncoding;
        if (Decoder)
            Inner->Feed(std::move(Decoder));
        else
            Inner->Feed(Plain, PlainSize);
        Inner->ReadItemList();
        return Inner;
    } catch (const std::exception&) {
        // Neither a tar nor a cpio after all (or not readable as one): the
        // archive is extracted as it is.
        return nullptr;
    }
}

std::unique_ptr<TDzLibarchiveStreamArchive> ReopenInOnePass(TDzDecompressArchive& Outer)
{
    auto* Handled = dynamic_cast<TDzSevenzipDecompressArchive*>(&Outer);
    if (Handled == nullptr || !Handled->ArchiveHandler || !Handled->HandlerOpened || Outer.VolumeCount() != 1)
        return nullptr;
    const bool Cpio = &Outer.ArchiveClass() == &ClassOf<TDzCpioDecompressArchive>();
    if (!Cpio && &Outer.ArchiveClass() != &ClassOf<TDzTarDecompressArchive>())
        return nullptr;
    IInArchive* Handler = Handled->ArchiveHandler.Get();
    const bool HeadersDamaged = !Outer.ArchiveDamage.empty();
    bool Mishandled = false;
    if (Cpio) {
        // The library's cpio handler writes each name of a set of hard
        // links as a file of its own, fails the checksum of the symbolic
        // links of the "crc" variant, and takes some headers of the binary
        // and old ASCII variants for damage: libarchive reads such a cpio.
        Mishandled = HeadersDamaged || StartsWithCrcCpioMagic(Outer.VolumeAt(0)->FileName);
        for (int32_t I = 0; I < Outer.ItemCount() && !Mishandled; ++I)
            ReadCardinalProperty(Handler, static_cast<uint32_t>(Outer.ItemAt(I)->HandlerItemIndex), kpidLinks,
                                 [&](uint32_t Links) { Mishandled = Links > 1 && !Outer.ItemAt(I)->IsDirectory(); });
    } else {
        for (int32_t I = 0; I < Outer.ItemCount() && !Mishandled; ++I)
            Mishandled = LibraryMishandles(Handler, static_cast<uint32_t>(Outer.ItemAt(I)->HandlerItemIndex), HeadersDamaged);
    }
    if (!Mishandled)
        return nullptr;
    try {
        const std::string& File = Outer.VolumeAt(0)->FileName;
        auto Stream = std::make_unique<TFileStream>(File, O_RDONLY);
        auto Source = MakeComObject<TDzSevenzipInStream>(Stream.get(), /*Owns=*/true);
        Stream.release();
        auto Tar = ConstructArchive<TDzLibarchiveStreamArchive>(File, int64_t{0}, false);
        Tar->NameEncoding = Outer.NameEncoding;
        // The library's listing saw every name at once: its code page holds.
        Tar->AdoptLegacyCodePage(Outer.LegacyCodePage());
        Tar->Feed(ComPtr<ISequentialInStream>(Source.Get()), VolumeBytes(Outer));
        // Bytes after the end (beyond the padding the format allows) are
        // told as before; libarchive stops reading at the end.
        if (Outer.ArchiveDamage == ArchiveDamageText(kDataAfterEndFlag))
            Tar->DamageAfterEnd = Outer.ArchiveDamage;
        Tar->ReadItemList();
        return Tar;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace dz
