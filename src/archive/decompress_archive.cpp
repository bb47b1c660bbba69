// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/decompress_archive.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "archive/compression_item.h"
#include "names/legacy_names.h"
#include "writer/descriptor.h"
#include "writer/free_name.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"

namespace dz {

std::string ContainedItemPath(const std::string& Name)
{
    std::string_view Rest = Name;
    if (Rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(Rest[0])) && Rest[1] == ':')
        Rest.remove_prefix(2);
    std::vector<std::string_view> Parts;
    size_t Start = 0;
    while (Start <= Rest.size()) {
        size_t End = Rest.find_first_of("/\\", Start);
        if (End == std::string_view::npos)
            End = Rest.size();
        const std::string_view Part = Rest.substr(Start, End - Start);
        if (Part == "..") {
            if (!Parts.empty())
                Parts.pop_back();
        } else if (!Part.empty() && Part != ".") {
            Parts.push_back(Part);
        }
        Start = End + 1;
    }
    std::string Result;
    for (const auto& Part : Parts) {
        if (!Result.empty())
            Result += '/';
        Result += Part;
    }
    return Result;
}

bool TDzDecompressArchive::DecodeItemWith(TDzCompressionItem& Item, const std::string& CodePage, bool Force)
{
    const bool Split = ReaderSplitsAtBackslash();
    const auto Decode = [&CodePage, Split](const std::wstring& Text) -> std::optional<std::wstring> {
        if (!HoldsUndecodedBytes(Text))
            return Text;
        const std::string Stored = StoredNameBytes(Text);
        return DecodeName(Split ? StoredBytesFor(Stored, CodePage) : Stored, CodePage);
    };
    const std::optional<std::wstring> Path = Decode(Item.PathInArchive());
    const std::optional<std::wstring> Symbolic = Decode(Item.SymbolicLinkTarget());
    const std::optional<std::wstring> Hard = Decode(Item.HardLinkTarget());
    if (!Force && (!Path || !Symbolic || !Hard))
        return false;
    const int32_t Changed = Item.ChangedProperties;
    if (Path && *Path != Item.PathInArchive())
        Item.SetPathInArchive(*Path);
    if (Symbolic && *Symbolic != Item.SymbolicLinkTarget())
        Item.SetSymbolicLinkTarget(*Symbolic);
    if (Hard && *Hard != Item.HardLinkTarget())
        Item.SetHardLinkTarget(*Hard);
    Item.ChangedProperties = Changed;  // what the archive holds, read right: not a change
    return Path && Symbolic && Hard;
}

void TDzDecompressArchive::DecodeLegacyItemNames()
{
    // Only the names with undecoded bytes are decoded (and tell the code
    // page): the others are not copied, as an archive may hold millions.
    std::vector<TDzCompressionItem*> Legacy;
    std::vector<std::string> Stored;
    for (const auto& Item : Items) {
        if (!Item)
            continue;
        const bool Name = HoldsUndecodedBytes(Item->PathInArchiveUtf8());
        if (Name || HoldsUndecodedBytes(Item->SymbolicLinkTarget()) || HoldsUndecodedBytes(Item->HardLinkTarget())) {
            Legacy.push_back(Item.get());
            if (Name)
                Stored.push_back(StoredNameBytes(Item->PathInArchive()));
        }
    }
    if (Legacy.empty())
        return;
    if (FLegacyCodePage.empty() || !NameEncoding.empty())
        FLegacyCodePage = !NameEncoding.empty() ? NameEncoding : DetectNameCodePage(Stored, ReaderSplitsAtBackslash());
    if (FLegacyCodePage.empty())
        return;  // nothing reads as names: the stored bytes are kept
    for (TDzCompressionItem* Item : Legacy)
        DecodeItemWith(*Item, FLegacyCodePage, true);
}

void TDzDecompressArchive::DecodeLegacyItemName(TDzCompressionItem& Item)
{
    if (!HoldsUndecodedBytes(Item.PathInArchiveUtf8()) && !HoldsUndecodedBytes(Item.SymbolicLinkTarget()) &&
        !HoldsUndecodedBytes(Item.HardLinkTarget()))
        return;
    if (!NameEncoding.empty()) {
        DecodeItemWith(Item, NameEncoding, true);
        return;
    }
    if (HoldsUndecodedBytes(Item.PathInArchiveUtf8()))
        FLegacyNamesSeen.push_back(StoredNameBytes(Item.PathInArchive()));
    // The code page found so far stays while it reads the names as names;
    // otherwise it is looked for again over every legacy name met (those
    // already written keep their names).
    if (!FLegacyCodePage.empty() && (FLegacyNamesSeen.empty() || ReadsAsNames(FLegacyNamesSeen.back(), FLegacyCodePage)) &&
        DecodeItemWith(Item, FLegacyCodePage, false))
        return;
    if (!FLegacyNamesSeen.empty())
        FLegacyCodePage = DetectNameCodePage(FLegacyNamesSeen, ReaderSplitsAtBackslash());
    if (!FLegacyCodePage.empty())
        DecodeItemWith(Item, FLegacyCodePage, true);
}

namespace {

// How a failure names its item: where it would lie in the destination, or
// as the archive names it when no place was decided.
std::string FailurePath(TDzCompressionItem& Item)
{
    return !Item.PathInDestination.empty() ? Item.PathInDestination : Item.PathInArchiveUtf8();
}

std::string ParentOf(const std::string& Path)
{
    const auto Slash = Path.rfind('/');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash);
}

}  // namespace

bool TDzDecompressArchive::PrepareItemExtraction(int32_t Index)
{
    TDzCompressionItem* Item = ItemAt(Index);
    Item->PathInDestination.clear();
    Item->ForgetDecidedOutput();
    TItemOutputRequest Request;
    Request.FileName = Item->DiskFileName();
    Request.Stream = Item->Stream();
    Request.OwnsStream = Item->OwnsStream;
    const bool Given = !Request.FileName.empty() || Request.Stream != nullptr;
    if (!Given) {
        std::string Name = Item->PathInArchiveUtf8();
        if (Name.empty() && VolumeCount() > 0) {
            // A nameless item (a single compressed stream) is named after the
            // archive without the compressor's extension, a tarball's short
            // form gaining the ".tar" it stands for (x.tgz -> x.tar).
            try {
                Name = Utf8FromWide(Item->InnerArchiveName());
            } catch (const EDzCompressionError&) {
                // Nothing to name it after: refused below.
            }
            // A name made here must fit where it goes: its stem is cut, its
            // extension kept (x.tgz -> x.tar needs as many bytes; a stored
            // extension may need more).
            const size_t Limit =
                DestinationHandle >= 0 ? NameLimit(DestinationHandle) : NameLimitAt(DestinationFolder);
            Name = NameWithinKeepingExtension(Name, Limit);
        }
        Request.PathInDestination = ContainedItemPath(Name);
        // A file whose path keeps no component would be the destination
        // folder itself.
        if (Request.PathInDestination.empty() && !Item->IsDirectory())
            throw EDzItemRefused(Tr(EmptyNameRefusal));
    }
    if (ItemExtractEvent && !ItemExtractEvent(this, Index, Request))
        return false;
    // The owner's own stream stays the one used, so that one output alone
    // may free it.
    if (Request.Stream != nullptr && Request.Stream == Item->Stream()) {
        Item->OwnsStream = Request.OwnsStream;
        return true;
    }
    Item->ChooseOutput(MakeItemOutput(*Item, Request));
    return true;
}

std::unique_ptr<TItemOutput> TDzDecompressArchive::MakeItemOutput(TDzCompressionItem& Item,
                                                                  TItemOutputRequest& Request)
{
    if (Request.Stream != nullptr) {
        Item.OwnsStream = Request.OwnsStream;
        return GivenStreamOutput(Request.Stream, Item.OwnsStream);
    }
    // Without a destination folder a path names a file in the working folder.
    if (Request.FileName.empty() && DestinationFolder.empty())
        Request.FileName = Request.PathInDestination;
    if (!Request.FileName.empty()) {
        // A file the owner sent elsewhere goes by its name.
        if (CreateSubFolders) {
            const std::string Folder = Item.IsDirectory() ? Request.FileName : ExtractFileDir(Request.FileName);
            if (!ForceDirectories(Folder))
                throw EFileStreamError("Cannot create folder", Folder, errno);
        }
        return NamedFileOutput(Request.FileName, ItemAccessMode());
    }
    // A path the owner's handler changed is kept inside the destination too.
    const std::string Path = ContainedItemPath(Request.PathInDestination);
    const TItemOutputKind Kind = Item.OutputKind();
    if (Path.empty() && !Item.IsDirectory())
        throw EDzItemRefused(Tr(EmptyNameRefusal));
    Item.PathInDestination = Path;
    if (Kind == TItemOutputKind::Special)
        throw EDzItemRefused(Tr(SpecialFileRefusal));
    TTreeWriter& Writer = AcquireOutputWriter();
    if (CreateSubFolders) {
        // A folder that cannot be made fails its item with the folder's
        // own reason, not with a later "no such file" for what is inside.
        Writer.MakeFolder(Kind == TItemOutputKind::Folder ? Path : ParentOf(Path), std::nullopt, {});
    }
    return WriterOutput(Writer, Path, Kind);
}

namespace {

std::string WithoutTrailingSlash(std::string Folder)
{
    while (Folder.size() > 1 && Folder.back() == '/')
        Folder.pop_back();
    return Folder;
}

}  // namespace

std::string TDzDecompressArchive::ShownDestination() const
{
    return !DestinationShownAs.empty() ? DestinationShownAs : WithoutTrailingSlash(DestinationFolder);
}

TTreeWriter& TDzDecompressArchive::AcquireOutputWriter()
{
    if (FWriter)
        return *FWriter;
    const std::string Folder = WithoutTrailingSlash(DestinationFolder);
    const std::string Shown = ShownDestination();
    TDescriptor Root;
    if (DestinationHandle >= 0) {
        Root.Reset(::fcntl(DestinationHandle, F_DUPFD_CLOEXEC, 0));
        if (!Root.Valid())
            throw EFileStreamError("Cannot open folder", Shown, errno);
    } else {
        if (!ForceDirectories(Folder))
            throw EFileStreamError("Cannot create folder", Shown, errno);
        Root.Reset(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!Root.Valid())
            throw EFileStreamError("Cannot open folder", Shown, errno);
    }
    FWriter = std::make_unique<TTreeWriter>(std::move(Root), Shown);
    OutputWriter = FWriter.get();
    return *FWriter;
}

void TDzDecompressArchive::EndOutputWriting() noexcept
{
    // An extraction that stopped inside an item (cancelled or failed) never
    // reports that item's result: its truncated output must not stay behind.
    ForEachRunItem([](TDzCompressionItem& Item) {
        if (Item.OutputCreated) {
            Item.ReleaseItemStream();
            Item.DiscardItemOutput();
            Item.OutputCreated = false;
        }
        // An output through the writer must not outlive it.
        Item.ForgetDecidedOutput();
    });
    if (FWriter)
        FWriter->Finish();
    OutputWriter = nullptr;
    FWriter.reset();
}

void TDzDecompressArchive::StartDecompressing(const std::string& Destination, bool SubFolders)
{
    RejectWhileDecompressing();
    DestinationFolder = Destination;
    if (!DestinationFolder.empty() && DestinationFolder.back() != '/')
        DestinationFolder += '/';
    CreateSubFolders = SubFolders;
    DecompressInProgress = true;
}

void TDzDecompressArchive::StopDecompressing() noexcept
{
    DestinationFolder.clear();
    DecompressInProgress = false;
}

void TDzDecompressArchive::BeginExtraction(const std::vector<uint32_t>& Indices)
{
    ItemFailures.clear();
    ArchiveDamage.clear();
    EncryptedItemWritten = false;
    ForEachRunItem([](TDzCompressionItem& Item) { Item.OutputCreated = false; });
    for (const uint32_t Index : Indices) {
        TDzCompressionItem* Item = ItemAt(static_cast<int32_t>(Index));
        Item->OperationOutcome = TOperationOutcome::NoOperation;
        // A name decided for an earlier extraction pointed into its folder.
        Item->ForgetDecidedOutput();
    }
}

bool TDzDecompressArchive::PrepareOrSkipItem(TDzCompressionItem& Item, int32_t Index)
{
    try {
        return Item.PrepareItemExtraction(Index);
    } catch (...) {
        HandleItemFailure(Index, std::current_exception());
        return false;
    }
}

void TDzDecompressArchive::HandleItemFailure(int32_t Index, std::exception_ptr Error)
{
    TDzCompressionItem* Item = ItemAt(Index);
    const std::string Path = FailurePath(*Item);
    // Whatever the failure, the item's partial file goes at once: a decoder
    // may still report the item later, and nothing is placed with it.
    const auto Drop = [&] {
        Item->ReleaseItemStream();
        Item->DiscardItemOutput();
        Item->OperationOutcome = TOperationOutcome::OutputFailed;
    };
    const auto Record = [&](const std::string& Shown, const std::string& Reason) {
        Drop();
        ItemFailures.push_back({Shown, Reason});
    };
    // A failure that every item after it would meet too ends the run, named
    // by its item like any other.
    const auto StopRun = [&](const std::string& Reason) {
        Record(Path, Reason);
        throw EDzRunStoppedAtItem(Path + ": " + Reason);
    };
    try {
        std::rethrow_exception(Error);
    } catch (const EFileStreamError& Failure) {
        if (Failure.What.empty()) {
            Drop();
            throw;
        }
        const std::string Reason = FileFailureText(
            Failure.What, Failure.FileName == Item->PathInDestination ? std::string() : Failure.FileName,
            std::strerror(Failure.Errno));
        if (ContinueAfterItemFailure && (Failure.Errno == ENOSPC || Failure.Errno == EDQUOT))
            StopRun(Reason);
        Record(Path, Reason);
        if (!ContinueAfterItemFailure) {
            // Messages for the caller name the file in full.
            const bool Relative = !Failure.FileName.empty() && Failure.FileName.front() != '/';
            if (Relative) {
                std::string Shown = ShownDestination();
                if (!Shown.empty() && Shown.back() != '/')
                    Shown += '/';
                throw EFileStreamError(Failure.What, Shown + Failure.FileName, Failure.Errno);
            }
            throw;
        }
    } catch (const EDzOutOfMemory& Failure) {
        StopRun(Failure.what());
    } catch (const EDzItemRefused& Refusal) {
        Record(Refusal.ShownPath.empty() ? Path : Refusal.ShownPath, Refusal.what());
        if (!ContinueAfterItemFailure)
            throw;
    } catch (...) {
        Drop();
        throw;
    }
}

void TDzDecompressArchive::RecordItemOutcome(int32_t Index, TOperationOutcome Outcome)
{
    TDzCompressionItem* Item = ItemAt(Index);
    if (Item->OperationOutcome == TOperationOutcome::OutputFailed) {
        Item->ReleaseItemStream();
        Item->DiscardItemOutput();
        return;
    }
    // Some decoders report a dictionary they could not be given as damaged
    // data: when the memory the item's method asks for cannot be had now,
    // that was the cause.
    uint64_t MemoryNeed = 0;
    if (Outcome == TOperationOutcome::DataError || Outcome == TOperationOutcome::UnknownError) {
        MemoryNeed = DecoderMemoryNeed(Utf8FromWide(Item->MethodName()));
        if (MemoryNeed != 0 && !MemoryCanBeHad(MemoryNeed))
            Outcome = TOperationOutcome::OutOfMemory;
    }
    Item->OperationOutcome = Outcome;
    if (Outcome == TOperationOutcome::Succeeded || Outcome == TOperationOutcome::DataAfterEnd) {
        if (Item->IsEncrypted())
            EncryptedItemWritten = true;
        try {
            Item->FinishItemExtraction();
        } catch (...) {
            HandleItemFailure(Index, std::current_exception());
            return;
        }
        // Whole and checked, so kept; the stray bytes after it still fail the run.
        if (Outcome == TOperationOutcome::DataAfterEnd)
            ItemFailures.push_back({FailurePath(*Item), OutcomeText(Outcome)});
        return;
    }
    Item->ReleaseItemStream();
    Item->DiscardItemOutput();
    // A wrong key decodes to noise, which fails the item's data or CRC check
    // unless the decoder could tell the key wrong at once. Either way the run
    // is over: every further item would fail the same way.
    const bool DataFailed = Outcome == TOperationOutcome::DataError || Outcome == TOperationOutcome::CrcError;
    if (Outcome == TOperationOutcome::WrongPassword ||
        (DataFailed && PasswordRequested && Item->IsEncrypted() && !EncryptedItemWritten))
        throw EDzPasswordError(ArchivePassword.empty() ? EDzPasswordError::TKind::Needed
                                                       : EDzPasswordError::TKind::Wrong,
                               ArchiveFileName());
    if (Outcome == TOperationOutcome::OutOfMemory) {
        ItemFailures.push_back({FailurePath(*Item), EDzOutOfMemory(MemoryAmountText(MemoryNeed)).what()});
        return;
    }
    ItemFailures.push_back({FailurePath(*Item), OutcomeText(Outcome)});
}

void TDzDecompressArchive::ForgetItemOutcome(int32_t Index)
{
    TDzCompressionItem* Item = ItemAt(Index);
    const std::string Line = OutcomeText(Item->OperationOutcome);
    const std::string Path = FailurePath(*Item);
    for (auto Failure = ItemFailures.rbegin(); Failure != ItemFailures.rend(); ++Failure)
        if (Failure->Path == Path && Failure->Reason == Line) {
            ItemFailures.erase(std::next(Failure).base());
            break;
        }
    Item->OperationOutcome = TOperationOutcome::NoOperation;
}

template <class F>
void TDzDecompressArchive::ForEachRunItem(F Visit)
{
    if (FRunIndices != nullptr) {
        for (const uint32_t Index : *FRunIndices)
            Visit(*ItemAt(static_cast<int32_t>(Index)));
        return;
    }
    for (const auto& Item : Items)
        if (Item)
            Visit(*Item);
}

void TDzDecompressArchive::ExtractMarked(const std::string& Destination, bool SubFolders)
{
    std::vector<uint32_t> Indices;
    for (size_t I = 0; I < Items.size(); ++I)
        if (Items[I] && Items[I]->IsMarked)
            Indices.push_back(static_cast<uint32_t>(I));
    ExtractItems(Destination, SubFolders, Indices, false);
}

void TDzDecompressArchive::ExtractEverything(const std::string& Destination, bool SubFolders)
{
    // Refused before any mark changes: a running extraction reads them.
    RejectWhileDecompressing();
    // Every listed item (an archive listing only some has empty places).
    std::vector<uint32_t> Indices;
    Indices.reserve(Items.size());
    for (size_t I = 0; I < Items.size(); ++I) {
        if (!Items[I])
            continue;
        Items[I]->IsMarked = true;
        Indices.push_back(static_cast<uint32_t>(I));
    }
    ExtractItems(Destination, SubFolders, Indices, false);
}

void TDzDecompressArchive::ExtractIndices(const std::string& Destination, bool SubFolders,
                                          const std::vector<uint32_t>& Indices)
{
    // Every index must name a listed item before anything starts.
    for (const uint32_t Index : Indices)
        ItemAt(static_cast<int32_t>(Index));
    ExtractItems(Destination, SubFolders, Indices, true);
}

void TDzDecompressArchive::ExtractItems(const std::string& Destination, bool SubFolders,
                                        const std::vector<uint32_t>& Indices, bool Only)
{
    StartDecompressing(Destination, SubFolders);
    FRunIndices = Only ? &Indices : nullptr;
    struct Finally {
        TDzDecompressArchive* Self;
        ~Finally()
        {
            Self->EndOutputWriting();
            Self->FRunIndices = nullptr;
            Self->StopDecompressing();
        }
    } Cleanup{this};

    BeginExtraction(Indices);
    DecodeItems(Indices);
    EndOutputWriting();
    if (ContinueAfterItemFailure)
        return;
    if (Only)
        CheckItemOutcomes(Indices);
    else
        CheckItemOutcomes();
    if (!ArchiveDamage.empty())
        throw EDzCompressionError(ArchiveDamage);
}

void TDzDecompressArchive::ListSomeItems(const std::vector<uint32_t>&, TDzCompressionArchive&)
{
    throw EDzCompressionError("Operation is not supported");
}

bool TDzDecompressArchive::ReadSolidBlocks(std::vector<int64_t>&)
{
    return false;
}

void TDzDecompressArchive::RejectWhileDecompressing() const
{
    if (DecompressInProgress)
        throw EDzCompressionError("Operation is not supported while decompressing");
}

}  // namespace dz
