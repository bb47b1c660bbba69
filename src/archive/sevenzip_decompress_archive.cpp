// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/sevenzip_decompress_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <typeinfo>
#include <vector>

#include "archive/item_property_loader.h"
#include "archive/sevenzip_extract_callback.h"
#include "archive/sevenzip_in_stream.h"
#include "archive/sevenzip_nested_in_stream.h"
#include "archive/sevenzip_open_callback.h"
#include "archive/split_stream.h"
#include "names/legacy_names.h"
#include "names/lha_names.h"
#include "platform/dz_error.h"
#include "platform/file_stream.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"
#include "archive/archive_damage.h"
#include "sevenzip/sevenzip_handler_table.h"
#include "sevenzip/sevenzip_library.h"
#include "sevenzip/sevenzip_property.h"
#include "sevenzip/sevenzip_result.h"
#include "writer/descriptor.h"

namespace dz {

using namespace sevenzip;

namespace {
// How far into the input the library may look for the start of an archive.
constexpr uint64_t MaxCheckStartPosition = 4194304;
constexpr int64_t CpioBlock = 512;

std::unique_ptr<TDzCompressionItem> NewSevenzipDecompressItem(TDzCompressionArchive* Archive)
{
    return std::make_unique<TDzSevenzipDecompressItem>(Archive);
}
}  // namespace

TDzSevenzipDecompressArchive::~TDzSevenzipDecompressArchive()
{
    // The handler lets go of the input (and the split stream under it) before
    // the volume records close their files.
    ArchiveHandler.Reset();
    ItemStreamSource.Reset();
    Items.clear();
    Volumes.clear();
}

TDzItemClass TDzSevenzipDecompressArchive::ListedItemClass()
{
    return &NewSevenzipDecompressItem;
}

IInArchive* TDzSevenzipDecompressArchive::AcquireArchiveHandler()
{
    if (ArchiveHandler)
        return ArchiveHandler.Get();
    const GUID ClassId = ArchiveClass().HandlerClassId();
    RequireSevenzipLibrary();
    const HRESULT Result = SevenzipCreateObject(&ClassId, &IID_IInArchive, ArchiveHandler.PutVoid());
    if (Result != S_OK || !ArchiveHandler) {
        if (Result == S_OK)
            ArchiveHandler.Reset();
        else
            ArchiveHandler.Detach();  // nothing valid was handed out
        throw EDzCompressionError("Sevenzip: Failed to get in archive interface for class " + GuidToString(ClassId));
    }
    return ArchiveHandler.Get();
}

bool TDzSevenzipDecompressArchive::OffersNestedArchives()
{
    if (ItemStreamSource)
        return true;
    IInArchive* Handler = AcquireArchiveHandler();
    const HRESULT Result = Handler->QueryInterface(IID_IInArchiveGetStream, ItemStreamSource.PutVoid());
    if (Result != S_OK)
        ItemStreamSource.Detach();
    return Result == S_OK && ItemStreamSource;
}

IInArchiveGetStream* TDzSevenzipDecompressArchive::AcquireItemStreamSource()
{
    if (ItemStreamSource)
        return ItemStreamSource.Get();
    IInArchive* Handler = AcquireArchiveHandler();
    const HRESULT Result = Handler->QueryInterface(IID_IInArchiveGetStream, ItemStreamSource.PutVoid());
    if (Result != S_OK)
        ItemStreamSource.Detach();
    CheckSevenzipResult(Result);
    return ItemStreamSource.Get();
}

void TDzSevenzipDecompressArchive::EnsureHandlerOpened()
{
    if (HandlerOpened)
        return;
    ComPtr<TDzSevenzipInStream> Input;
    TStream* Whole = nullptr;  // the archive's bytes as the handler reads them
    // With EndFix, the handler reads the end record's fields from it.
    const auto MakeInput = [&](const TZipEndFields* EndFix) {
        std::unique_ptr<TStream> Owned;
        if (!VolumeNameMask.empty() || VolumeSizeLimit != 0 || VolumeCount() > 0) {
            auto Joined = std::make_unique<TDzDynamicSplitStream>(false);
            Joined->VolumeProvider = [this](int32_t Index) { return ProvideVolumeStream(Index); };
            Joined->SizeLimitProvider = [this](int32_t Index) { return ProvideVolumeSizeLimit(Index); };
            Owned = std::move(Joined);
        }
        TStream* Base = Owned ? Owned.get() : ProvideVolumeStream(0);
        if (EndFix != nullptr)
            Owned = std::make_unique<TPatchedStream>(*Base, FZipRecords->EndRecord + 4, *EndFix, std::move(Owned));
        Whole = Owned ? Owned.get() : Base;
        Input = MakeComObject<TDzSevenzipInStream>(Whole, Owned != nullptr, &LibraryErrors);
        Owned.release();  // the adapter owns it now
    };
    MakeInput(nullptr);
    auto Callback = MakeComObject<TDzSevenzipOpenCallback>(this);
    IInArchive* Handler = AcquireArchiveHandler();
    ApplyHandlerSettings(this, Handler);
    LibraryErrors.Clear();
    HRESULT Result = Handler->Open(static_cast<IInStream*>(Input.Get()), &MaxCheckStartPosition, Callback.Get());
    // A zip whose end record alone is wrong (its counts, disks or directory
    // offset) is opened again with the fields its directory gives, so that
    // the handler reads the directory as it is rather than calling it
    // damaged or asking for volumes that are not there.
    if (Result != E_ABORT && ZipOpenLooksDamaged(Result, *Callback.Get()) && ReadZipRecordsOnce().EndFix) {
        ArchiveHandler.Reset();
        Input.Reset();
        MakeInput(&*FZipRecords->EndFix);
        Callback = MakeComObject<TDzSevenzipOpenCallback>(this);
        Handler = AcquireArchiveHandler();
        ApplyHandlerSettings(this, Handler);
        LibraryErrors.Clear();
        Result = Handler->Open(static_cast<IInStream*>(Input.Get()), &MaxCheckStartPosition, Callback.Get());
    }
    // A format that asked for a further volume and did not get it names that
    // volume rather than a bare result code, or than items that fail later
    // for want of their data. Only the split format asks past the last part
    // by design: it counts the parts that way.
    if (Result != E_ABORT && !Callback->MissingVolumeName.empty() && !CountsVolumesByAsking())
        throw EDzMissingVolumeError(Callback->MissingVolumeName);
    // The handler's plain "not mine" is told apart from its real errors.
    if (Result == S_FALSE && !LibraryErrors.HasError()) {
        // A handler that knew the file as its own and found it ending too
        // soon (a cut download) says so; that is the reason to give.
        if (Whole != nullptr && EndsTooSoon(*Whole))
            throw EDzArchiveRefused(ArchiveDamageText(kUnexpectedEndFlag));
        try {
            CheckSevenzipResult(Result);
        } catch (const EDzCompressionError& Error) {
            throw EDzUnknownFormat(Error.what());
        }
    }
    LibraryErrors.RaiseAfterCall(Result);
    // Cancelled (at the password question): not opened, nothing to list.
    if (Result == E_ABORT && AbortRequested)
        return;
    HandlerOpened = true;
    OpenDamage.clear();
    ReadArchiveDamage();
    if (ArchiveDamage.empty() && Whole != nullptr && HasDataAfterEnd(*Whole))
        ArchiveDamage = ArchiveDamageText(kDataAfterEndFlag);
    OpenDamage = ArchiveDamage;
}

std::optional<int64_t> TDzSevenzipDecompressArchive::ArchiveNumber(sevenzip::PROPID Id)
{
    TPropVariant Value;
    if (ArchiveHandler->GetArchiveProperty(Id, Value.Put()) != S_OK || Value->vt == VT_EMPTY)
        return std::nullopt;
    try {
        return PropertyAsInt64(*Value, Id);
    } catch (...) {
        return std::nullopt;
    }
}

bool TDzSevenzipDecompressArchive::EndsTooSoon(TStream& Input)
{
    const std::optional<int64_t> Flags = ArchiveNumber(kpidErrorFlags);
    constexpr int64_t NotAnArchive = 1;
    if (!Flags || (*Flags & NotAnArchive) != 0)
        return false;
    if ((*Flags & kUnexpectedEndFlag) != 0)
        return true;
    // Or an archive whose own size reaches past the end of the file.
    const std::optional<int64_t> Size = ArchiveNumber(kpidPhySize);
    return Size && *Size > 0 && ArchiveNumber(kpidOffset).value_or(0) + *Size > Input.GetSize();
}

bool TDzSevenzipDecompressArchive::HasDataAfterEnd(TStream& Input)
{
    // Only archives that end where their last readable header ends: there,
    // bytes after the end are a header the handler could not read. Disk and
    // firmware images often sit in a larger file and keep a tail by design.
    const auto* Handler = FindHandlerByClassId(ArchiveClass().HandlerClassId());
    if (Handler == nullptr || (Handler->Name != "Cpio" && Handler->Name != "Tar" && Handler->Name != "Ar"))
        return false;
    const std::optional<int64_t> Size = ArchiveNumber(kpidPhySize);
    if (!Size || *Size <= 0)
        return false;
    int64_t End = ArchiveNumber(kpidOffset).value_or(0) + *Size;
    const int64_t Position = Input.GetPosition();
    const int64_t FileSize = Input.GetSize();
    // A cpio is written in blocks of 512 bytes: the rest of the last one is
    // padding whatever it holds (old systems left what their buffer had).
    if (Handler->Name == "Cpio" && End > 0)
        End = (End + CpioBlock - 1) / CpioBlock * CpioBlock;
    if (End <= 0 || End >= FileSize)
        return false;
    TPropVariant ZerosAllowed;
    const bool Zeros = ArchiveHandler->GetArchiveProperty(kpidZerosTailIsAllowed, ZerosAllowed.Put()) == S_OK &&
                       ZerosAllowed->vt == VT_BOOL && ZerosAllowed->boolVal != 0;
    bool Tail = true;
    if (Zeros) {
        // Padding of zeros (a tape block, a disk sector) is no damage; the
        // first MiB tells enough.
        Input.SetPosition(End);
        char Buffer[65536];
        int64_t Left = std::min<int64_t>(FileSize - End, 1 << 20);
        Tail = false;
        while (Left > 0 && !Tail) {
            const int32_t Got = Input.Read(Buffer, static_cast<int32_t>(std::min<int64_t>(Left, sizeof Buffer)));
            if (Got <= 0)
                break;
            Tail = std::any_of(Buffer, Buffer + Got, [](char C) { return C != 0; });
            Left -= Got;
        }
    }
    Input.SetPosition(Position);
    return Tail;
}

void TDzSevenzipDecompressArchive::ReadItemList()
{
    RejectWhileDecompressing();
    ClearItems();
    EnsureHandlerOpened();
    if (!HandlerOpened)
        return;
    uint32_t Count = 0;
    CheckSevenzipResult(ArchiveHandler->GetNumberOfItems(&Count));
    Items.reserve(Count);
    const TDzItemClass NewItem = ListedItemClass();
    for (uint32_t Index = 0; Index < Count; ++Index) {
        auto Item = NewItem(this);
        LoadItemProperties(ArchiveHandler.Get(), static_cast<int32_t>(Index), Item.get());
        Items.push_back(std::move(Item));
    }
    if (IsLha())
        TakeDeclaredLhaNames();
    DecodeLegacyItemNames();
}

bool TDzSevenzipDecompressArchive::IsLha() const
{
    const auto* Handler = FindHandlerByClassId(ArchiveClass().HandlerClassId());
    return Handler != nullptr && Handler->Name == "Lzh";
}

void TDzSevenzipDecompressArchive::TakeDeclaredLhaNames()
{
    if (VolumeCount() != 1)
        return;
    std::vector<TLhaDeclaredName> Declared;
    try {
        TFileStream File(VolumeAt(0)->FileName, O_RDONLY);
        const auto ReadAt = [&File](int64_t Offset, uint8_t* Buffer, size_t Count) {
            return File.ReadAt(Offset, Buffer, Count);
        };
        Declared = ReadLhaDeclaredNames(ReadAt, File.GetSize());
    } catch (const std::exception&) {
        return;  // the names stay as the handler read them
    }
    // The headers are the handler's items in the same order; any other
    // count means the walk and the handler disagree, and the handler wins.
    if (Declared.size() != Items.size())
        return;
    for (size_t I = 0; I < Items.size(); ++I) {
        const TLhaDeclaredName& Name = Declared[I];
        if (!Items[I] || (!Name.Name && !Name.Folder))
            continue;
        const std::wstring Read = Items[I]->PathInArchive();
        const size_t Slash = Read.rfind(L'/');
        std::wstring Folder = Name.Folder ? *Name.Folder : (Slash == std::wstring::npos ? L"" : Read.substr(0, Slash));
        std::wstring Path;
        if (Name.IsFolder)
            Path = Name.Folder ? Folder : Read;
        else
            Path = Folder + (Folder.empty() ? L"" : L"/") +
                   (Name.Name ? *Name.Name : (Slash == std::wstring::npos ? Read : Read.substr(Slash + 1)));
        if (Path.empty() || Path == Read)
            continue;
        Items[I]->SetPathInArchive(Path);
        Items[I]->ChangedProperties = 0;  // what the archive holds, read right: not a change
    }
}

std::unique_ptr<TDzDecompressArchive> TDzSevenzipDecompressArchive::NewSibling() const
{
    std::vector<std::string> Names;
    std::vector<int64_t> Limits;
    for (const auto& Volume : Volumes) {
        Names.push_back(Volume->FileName);
        Limits.push_back(Volume->SizeLimit);
    }
    if (VolumeNameMask.empty() && (Names.empty() || Names.front().empty()))
        return nullptr;
    std::unique_ptr<TDzCompressionArchive> Created = VolumeNameMask.empty()
                                                         ? ArchiveClass().Create(Names.front(), 0, false)
                                                         : ArchiveClass().Create(VolumeNameMask, 0, true);
    // The class may read the format through another decoder: that is no
    // sibling of this one.
    if (!Created)
        return nullptr;
    const TDzCompressionArchive& Made = *Created;
    if (typeid(Made) != typeid(*this))
        return nullptr;
    std::unique_ptr<TDzSevenzipDecompressArchive> Sibling(static_cast<TDzSevenzipDecompressArchive*>(Created.release()));
    static_cast<TDzArchiveSettings&>(*Sibling) = *this;
    static_cast<TDzDecompressSettings&>(*Sibling) = *this;
    if (auto* Ours = dynamic_cast<const TDzSevenzipThreadedDecompressArchive*>(this))
        static_cast<TDzSevenzipThreadedDecompressArchive&>(*Sibling).ThreadCount = Ours->ThreadCount;
    if (VolumeNameMask.empty())
        for (size_t V = 1; V < Names.size(); ++V)
            Sibling->AppendVolume(Names[V], 0);
    // Each volume by the file and size this archive used (a caller's
    // handler may have named it, and is not asked again from another
    // thread); one it opened without a name cannot be opened again.
    Sibling->VolumeRequestEvent = [Names](TDzCompressionArchive*, int32_t Index, std::string& FileName, TStream*&,
                                          bool&) {
        if (Index >= 0 && static_cast<size_t>(Index) < Names.size()) {
            if (Names[static_cast<size_t>(Index)].empty())
                throw EDzCompressionError("Volume opened without a name");
            FileName = Names[static_cast<size_t>(Index)];
        }
    };
    Sibling->VolumeSizeLimitEvent = [Limits](TDzCompressionArchive*, int32_t Index, int64_t& SizeLimit) {
        if (Index >= 0 && static_cast<size_t>(Index) < Limits.size())
            SizeLimit = Limits[static_cast<size_t>(Index)];
    };
    return Sibling;
}

bool TDzSevenzipDecompressArchive::ReadSolidBlocks(std::vector<int64_t>& Blocks)
{
    EnsureHandlerOpened();
    if (!ArchiveHandler)
        return false;
    Blocks.assign(static_cast<size_t>(ItemCount()), -1);
    for (int32_t I = 0; I < ItemCount(); ++I)
        ReadCardinalProperty(ArchiveHandler.Get(), static_cast<uint32_t>(I), kpidBlock,
                             [&](uint32_t Block) { Blocks[static_cast<size_t>(I)] = Block; });
    return true;
}

bool TDzSevenzipDecompressArchive::HoldsSolidItems()
{
    EnsureHandlerOpened();
    if (!ArchiveHandler)
        return false;
    TPropVariant Whole;
    if (ArchiveHandler->GetArchiveProperty(kpidSolid, Whole.Put()) == S_OK && Whole->vt == VT_BOOL &&
        Whole->boolVal != 0)
        return true;
    bool Solid = false;
    for (int32_t I = 0; I < ItemCount() && !Solid; ++I)
        ReadBoolProperty(ArchiveHandler.Get(), static_cast<uint32_t>(I), kpidSolid, [&](bool Value) { Solid = Value; });
    return Solid;
}

int64_t TDzSevenzipDecompressArchive::OpenWithoutListing()
{
    RejectWhileDecompressing();
    ClearItems();
    EnsureHandlerOpened();
    if (!HandlerOpened)
        return -1;
    uint32_t Count = 0;
    CheckSevenzipResult(ArchiveHandler->GetNumberOfItems(&Count));
    return Count;
}

void TDzSevenzipDecompressArchive::ListSomeItems(const std::vector<uint32_t>& Indices, TDzCompressionArchive& Listed)
{
    RejectWhileDecompressing();
    EnsureHandlerOpened();
    if (!HandlerOpened)
        throw EDzCompressionError("Archive is not open");
    uint32_t Count = 0;
    CheckSevenzipResult(ArchiveHandler->GetNumberOfItems(&Count));
    Items.resize(Count);
    const TDzItemClass NewItem = ListedItemClass();
    for (const uint32_t Index : Indices) {
        auto Item = NewItem(this);
        LoadItemProperties(ArchiveHandler.Get(), static_cast<int32_t>(Index), Item.get());
        TDzCompressionItem* Full = Listed.ItemAt(static_cast<int32_t>(Index));
        if (HoldsUndecodedBytes(Item->PathInArchiveUtf8()))
            Item->SetPathInArchive(Full->PathInArchive());
        if (HoldsUndecodedBytes(Item->SymbolicLinkTarget()))
            Item->SetSymbolicLinkTarget(Full->SymbolicLinkTarget());
        if (HoldsUndecodedBytes(Item->HardLinkTarget()))
            Item->SetHardLinkTarget(Full->HardLinkTarget());
        Item->ChangedProperties = 0;
        Items.at(Index) = std::move(Item);
    }
}

bool TDzSevenzipDecompressArchive::ReaderSplitsAtBackslash() const
{
    const auto* Handler = FindHandlerByClassId(ArchiveClass().HandlerClassId());
    return Handler == nullptr || (Handler->Name != "Cpio" && Handler->Name != "Tar" && Handler->Name != "Ar");
}

bool TDzSevenzipDecompressArchive::PrepareItemExtraction(int32_t Index)
{
    if (FStoredNames >= 0) {
        TDzCompressionItem* Item = ItemAt(Index);
        const std::string Whole = NameCutAtNul(*Item);
        // Written under the part before the NUL, it would be another file
        // than the one the archive names.
        if (!Whole.empty())
            throw EDzItemRefused(Tr("The name holds a NUL character: not written"), Whole);
    }
    return TDzDecompressArchive::PrepareItemExtraction(Index);
}

std::string TDzSevenzipDecompressArchive::NameCutAtNul(TDzCompressionItem& Item)
{
    int64_t Offset = -1;
    ReadInt64Property(ArchiveHandler.Get(), static_cast<uint32_t>(Item.HandlerItemIndex), kpidOffset,
                      [&](int64_t Value) { Offset = Value; });
    // A local header: signature, fixed fields, then the name's length at 26.
    constexpr size_t FixedPart = 30;
    constexpr size_t ReadAtOnce = FixedPart + 512;
    if (Offset < 0)
        return {};
    std::string Header(ReadAtOnce, '\0');
    const ssize_t Got = ::pread(FStoredNames, Header.data(), Header.size(), Offset);
    if (Got < static_cast<ssize_t>(FixedPart) || Header.compare(0, 4, "PK\3\4") != 0)
        return {};
    const size_t Length = static_cast<uint8_t>(Header[26]) | static_cast<size_t>(static_cast<uint8_t>(Header[27])) << 8;
    std::string Name;
    if (FixedPart + Length <= static_cast<size_t>(Got)) {
        Name = Header.substr(FixedPart, Length);
    } else {
        Name.resize(Length);
        if (::pread(FStoredNames, Name.data(), Length, Offset + static_cast<int64_t>(FixedPart)) !=
            static_cast<ssize_t>(Length))
            return {};
    }
    const size_t Nul = Name.find('\0');
    // Only a name the library cut there: NUL bytes that only pad its end
    // change nothing.
    if (Nul == std::string::npos || Name.find_first_not_of('\0', Nul) == std::string::npos)
        return {};
    return Item.PathInArchiveUtf8() + '\0' + Utf8FromWide(WideFromUtf8(Name.substr(Nul + 1)));
}

void TDzSevenzipDecompressArchive::DecodeItems(const std::vector<uint32_t>& Indices)
{
    EnsureHandlerOpened();
    // Zip names are checked against the bytes stored (only a zip of one
    // file: in volumes, the offsets the handler gives span the files).
    constexpr uint8_t ZipFormat = 0x01;
    TDescriptor StoredNames;
    if (ArchiveClass().HandlerClassId() == HandlerId(ZipFormat) && VolumeNameMask.empty() && VolumeCount() == 1)
        StoredNames.Reset(::open(VolumeAt(0)->FileName.c_str(), O_RDONLY | O_CLOEXEC));
    FStoredNames = StoredNames.Get();
    struct TForget {
        int& Handle;
        ~TForget() { Handle = -1; }
    } Forget{FStoredNames};
    const auto Callback = MakeExtractCallback();
    LibraryErrors.Clear();
    const HRESULT Result = ArchiveHandler->Extract(Indices.data(), static_cast<uint32_t>(Indices.size()),
                                                   /*TestMode=*/0, Callback.Get());
    if (Result == S_OK && !LibraryErrors.HasError() && IsZipFile())
        for (const uint32_t Index : Indices)
            DecodeAsLongerItem(static_cast<int32_t>(Index));
    ReadArchiveDamage(std::all_of(Indices.begin(), Indices.end(), [this](uint32_t Index) {
        const TOperationOutcome Outcome = ItemAt(static_cast<int32_t>(Index))->OperationOutcome;
        return Outcome == TOperationOutcome::Succeeded || Outcome == TOperationOutcome::NoOperation;
    }));
    if (Result == E_OUTOFMEMORY && !LibraryErrors.HasError()) {
        // The decoder could not have its memory: the item it was to decode
        // (the one asked for last, or else the first not finished: the
        // library may fail before it asks for an output) fails with how much
        // the archive asks for, and the library has stopped there.
        const auto Unfinished = [this](int32_t I) {
            return I >= 0 && I < ItemCount() && ItemAt(I)->OperationOutcome == TOperationOutcome::NoOperation;
        };
        int32_t Index = Callback->CurrentItemIndex;
        for (auto Next = Indices.begin(); !Unfinished(Index) && Next != Indices.end(); ++Next)
            Index = static_cast<int32_t>(*Next);
        if (Unfinished(Index)) {
            const uint64_t Need = DecoderMemoryNeed(Utf8FromWide(ItemAt(Index)->MethodName()));
            HandleItemFailure(Index, std::make_exception_ptr(EDzOutOfMemory(Need != 0 ? MemoryAmountText(Need) : "")));
        }
        throw EDzOutOfMemory("");
    }
    LibraryErrors.RaiseAfterCall(Result);
}

void TDzSevenzipDecompressArchive::ReadArchiveDamage(bool ItemsHeld)
{
    uint32_t Flags = 0;
    TPropVariant Value;
    if (ArchiveHandler->GetArchiveProperty(kpidErrorFlags, Value.Put()) == S_OK && Value->vt != VT_EMPTY) {
        try {
            Flags = PropertyAsCardinal(*Value, kpidErrorFlags);
        } catch (...) {
        }
    }
    TPropVariant Warnings;
    uint32_t WarningFlags = 0;
    if (ArchiveHandler->GetArchiveProperty(kpidWarningFlags, Warnings.Put()) == S_OK && Warnings->vt != VT_EMPTY) {
        try {
            WarningFlags = PropertyAsCardinal(*Warnings, kpidWarningFlags);
        } catch (...) {
        }
    }
    // A warning the archive's records explain is no damage while the data
    // it might concern comes out whole.
    if (ItemsHeld && WarningFlags != 0)
        WarningFlags &= ~ExplainedWarnings(Flags, WarningFlags);
    Flags |= WarningFlags;
    const std::string Text = ArchiveDamageText(Flags);
    if (!Text.empty())
        ArchiveDamage = Text;
    else if (ArchiveDamage.empty())
        ArchiveDamage = OpenDamage;
}

HRESULT TDzSevenzipThreadedDecompressArchive::QueryInterface(const GUID& Iid, void** Object)
{
    if (Object != nullptr && Iid == IID_IArchiveThreadCount) {
        *Object = static_cast<IArchiveThreadCount*>(this);
        return S_OK;
    }
    return TDzSevenzipDecompressArchive::QueryInterface(Iid, Object);
}

void TDzSevenzipThreadedDecompressArchive::ApplyFormatDefaults()
{
    TDzSevenzipDecompressArchive::ApplyFormatDefaults();
    ThreadCount = 1;
}

void TDzSevenzipThreadedDecompressArchive::SetThreadCount(uint32_t Value)
{
    RejectWhileDecompressing();
    ThreadCount = Value;
}

void ApplyHandlerSettings(TDzCompressionArchive* ArchiveObject, IInArchive* Handler)
{
    ISetProperties* RawSetter = nullptr;
    if (Handler->QueryInterface(IID_ISetProperties, reinterpret_cast<void**>(&RawSetter)) != S_OK ||
        RawSetter == nullptr)
        return;
    ComPtr<ISetProperties> Setter(RawSetter, false);
    std::vector<const wchar_t*> Names;
    std::vector<PROPVARIANT> Values;
    IArchiveThreadCount* ThreadCount = nullptr;
    if (ArchiveObject->QueryInterface(IID_IArchiveThreadCount, reinterpret_cast<void**>(&ThreadCount)) == S_OK &&
        ThreadCount != nullptr && ThreadCount->GetThreadCount() > 1) {
        PROPVARIANT Value{};
        Value.vt = VT_UI4;
        Value.ulVal = ThreadCount->GetThreadCount();
        Names.push_back(L"MT");
        Values.push_back(Value);
    }
    // Handlers that can also write would be asked for compression settings
    // here; read-only archive classes offer none.
    if (!Names.empty())
        CheckSevenzipResult(Setter->SetProperties(Names.data(), Values.data(), static_cast<uint32_t>(Names.size())));
}

TDzStream* TDzSevenzipDecompressItem::InnerArchiveStream()
{
    auto* Owner = dynamic_cast<TDzSevenzipDecompressArchive*>(Archive);
    if (Owner == nullptr || !Owner->OffersNestedArchives())
        return TDzDecompressItem::InnerArchiveStream();
    IInArchiveGetStream* Source = Owner->AcquireItemStreamSource();
    ComPtr<ISequentialInStream> Sequential;
    CheckSevenzipResult(Source->GetStream(static_cast<uint32_t>(HandlerItemIndex), Sequential.Put()));
    if (!Sequential)
        throw EDzCompressionError("Nested archive is not supported");
    HRESULT Result = S_OK;
    ComPtr<IInStream> Seekable = Sequential.As<IInStream>(IID_IInStream, &Result);
    CheckSevenzipResult(Result);
    if (!Seekable)
        throw EDzCompressionError("Nested archive is not supported");
    return new TDzSevenzipNestedInStream(Seekable.Get());
}

}  // namespace dz
