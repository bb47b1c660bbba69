// SPDX-License-Identifier: LGPL-2.1-or-later
#include "unpack/unpack_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "archive/compression_item.h"
#include "archive/format_classes.h"
#include "archive/inner_archive.h"
#include "archive/name_helpers.h"
#include "unpack/format_trial.h"
#include "unpack/parallel_extraction.h"
#include "unpack/volume_names.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"
#include "writer/link_target.h"
#include "writer/staging_folder.h"

namespace dz {

namespace {

constexpr const char* LibraryFileName = "7z.so";

}  // namespace

bool SevenzipLibraryBesideExecutable()
{
    return FileExists(ExecutableFolder() + "/" + LibraryFileName);
}

std::string LibraryMissingText()
{
    // The path on a line of its own.
    return Tr("File needed for extraction not found: %1", {"\r" + ExecutableFolder() + "/" + LibraryFileName});
}

bool ArchivePathAcceptable(const std::string& ArchivePath)
{
    // A FIFO would make the reading wait forever, a device could be anything.
    struct stat St {};
    return !ArchivePath.empty() && ::stat(ArchivePath.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

std::string ArchiveUnreadableText(const std::string& ArchivePath)
{
    const int Fd = ::open(ArchivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd >= 0) {
        ::close(Fd);
        return {};
    }
    return Tr("Cannot read the file: %1", {std::strerror(errno)});
}

bool TargetFolderAcceptable(const std::string& TargetFolder)
{
    return DirectoryExists(TargetFolder);
}

std::unique_ptr<TDzDecompressArchive> OpenArchiveByTrial(const std::string& ArchivePath, const std::wstring& Password,
                                                         const std::string& NameEncoding, TOpenFailure* Failure,
                                                         const TPasswordPrompt& AskPassword)
{
    TOpenFailure Ignored;
    TOpenFailure& Why = Failure != nullptr ? *Failure : Ignored;
    Why = TOpenFailure{};
    Why.Reason = ArchiveUnreadableText(ArchivePath);
    if (!Why.Reason.empty())
        return nullptr;

    std::wstring Current = Password;
    bool Declined = false;
    for (;;) {
        TFormatTrial Trial(ArchivePath, Current, NameEncoding, AskPassword, Declined);
        std::unique_ptr<TDzDecompressArchive> Archive = Trial.Open();
        Why = std::move(Trial.Failure);
        if (Archive || !Trial.Refused || !AskPassword || Declined)
            return Archive;
        // The password opened nothing: another one, when someone can be asked.
        switch (AskPassword(*Trial.Refused, Why.Reason, Current)) {
        case TPasswordAnswer::Given:
            Why = TOpenFailure{};
            continue;
        case TPasswordAnswer::Cancelled:
            Why.Cancelled = true;
            return nullptr;
        case TPasswordAnswer::NotAsked:
            return nullptr;
        }
    }
}

std::string ArchiveFolderName(const std::string& ArchivePath)
{
    const std::string Name = ExtractFileName(ArchivePath);
    const std::string Extension = ExtensionOf(Name);
    if (Extension.empty() || Name == Extension)
        return Name;
    const std::string Stem = Name.substr(0, Name.size() - Extension.size());
    // Such a name would put the items into the target folder or its parent.
    if (Stem.empty() || Stem == "." || Stem == "..")
        return Name;
    return Stem;
}

std::string TarballFolderName(const std::string& ArchivePath)
{
    // Numbered parts of a tarball (x.tar.gz.001) are named as the whole.
    const std::string Name =
        ArchiveFolderName(IsFirstNumberedPart(ArchivePath) ? WithoutPartNumber(ArchivePath) : ArchivePath);
    const std::string Extension = ExtensionOf(Name);
    if (!EqualIgnoringAsciiCase(Extension, ".tar") || Name.size() == Extension.size())
        return Name;
    const std::string Stem = Name.substr(0, Name.size() - Extension.size());
    return Stem == "." || Stem == ".." ? Name : Stem;
}

std::string ExtractionDestination(const std::string& TargetFolder, const std::string& ArchivePath)
{
    return TargetFolder + "/" + ArchiveFolderName(FirstVolumePath(ArchivePath));
}

TScaledProgress ScaleProgress(int64_t Position, int64_t Maximum)
{
    auto UnsignedPosition = static_cast<uint64_t>(Position);
    while (Maximum > 65535) {
        Maximum = static_cast<int64_t>(static_cast<uint64_t>(Maximum) >> 8);
        UnsignedPosition >>= 8;
    }
    return {static_cast<uint32_t>(static_cast<uint64_t>(Maximum)), static_cast<uint32_t>(UnsignedPosition)};
}

namespace {

// An archive whose one entry takes the destination's place must not bring
// links that only stayed inside because the private folder held the entry:
// those leaving it are taken out, and their items fail as refused links do.
void RefuseLinksLeavingSoleEntry(TDzDecompressArchive& Archive, TStagingFolder& Staging,
                                 const std::string& FolderName, std::vector<TItemFailure>& Failures)
{
    const std::vector<TRemovedLink> Removed = Staging.RemoveLinksLeavingSoleEntry(FolderName);
    if (Removed.empty())
        return;
    // The item that made each link: the last one written at its path (an
    // earlier one of that name was replaced by it).
    std::unordered_map<std::string, int32_t> Makers;
    for (const TRemovedLink& Link : Removed)
        Makers.emplace(Link.Path, -1);
    for (int32_t I = 0; I < Archive.ItemCount(); ++I) {
        TDzCompressionItem* Item = Archive.ItemAt(I);
        const auto Maker = Makers.find(Item->PathInDestination);
        if (Maker != Makers.end() && Item->OperationOutcome == TOperationOutcome::Succeeded &&
            Item->OutputKind() == TItemOutputKind::SymbolicLink)
            Maker->second = I;
    }
    std::vector<std::pair<int32_t, const TRemovedLink*>> InItemOrder;
    for (const TRemovedLink& Link : Removed)
        InItemOrder.emplace_back(Makers.at(Link.Path), &Link);
    std::stable_sort(InItemOrder.begin(), InItemOrder.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    for (const auto& [Index, Link] : InItemOrder) {
        if (Index >= 0)
            Archive.ItemAt(Index)->OperationOutcome = TOperationOutcome::OutputFailed;
        Failures.push_back({Link->Path, LinkLeavesTreeReason(Link->Target)});
    }
}

// The extracted tree goes into the target under the archive's folder name,
// the first free one; an archive whose one entry stands alone gives the
// entry itself under its own name (proj-main.zip holding only proj/ ->
// <target>/proj), so no folder wraps a folder. LoneEntry is that entry's
// name, empty for none.
std::string PlaceExtractedTree(TStagingFolder& Staging, const std::string& FolderName, const std::string& LoneEntry)
{
    const std::string Entry = LoneEntry.empty() ? std::string() : Staging.CommitSoleEntry(LoneEntry);
    return !Entry.empty() ? Entry : Staging.Commit(FolderName);
}

// The one name every item of the archive lies under (the first component of
// its path), empty when they lie under several (or none). What the private
// folder holds is not enough: an archive of two files whose second one
// failed must not pass for an archive of one.
std::string SoleTopLevelName(TDzDecompressArchive& Archive)
{
    std::string Name;
    for (int32_t I = 0; I < Archive.ItemCount(); ++I) {
        TDzCompressionItem* Item = Archive.ItemAt(I);
        const std::string& Path = Item->PathInDestination;
        const std::string First = Path.substr(0, Path.find('/'));
        // The archive's root itself ("./") names nothing; a file that got no
        // path (its name could not be written, or it was not chosen) is
        // another entry.
        if (First.empty() || First == ".") {
            if (Item->OutputKind() != TItemOutputKind::Folder)
                return {};
            continue;
        }
        if (!Name.empty() && First != Name)
            return {};
        Name = First;
    }
    return Name;
}

}  // namespace

namespace {

// The path a choice of items is made by: as stored, or for a nameless
// item (a single compressed stream) the name an unpack gives it.
std::string ChosenPath(TDzCompressionItem& Item)
{
    const std::string& Stored = Item.PathInArchiveUtf8();
    if (!Stored.empty())
        return Stored;
    try {
        return Utf8FromWide(Item.InnerArchiveName());
    } catch (const EDzCompressionError&) {
        return Stored;
    }
}

// Decodes the items (Only, ascending, or every one) into Destination, on
// Threads threads where the items spread. Refused is set when the password
// was missing or wrong.
void DecodeRun(TDzDecompressArchive& Archive, const std::string& Destination, unsigned Threads,
               const std::atomic<bool>& CancelRequested, const TExtractionProgress& OnProgress,
               const std::vector<uint32_t>* Only, TRunOutcome& Result, bool& Refused)
{
    Archive.ContinueAfterItemFailure = true;
    try {
        if (Threads <= 1 ||
            !ExtractInParallel(Archive, Destination, Threads, CancelRequested, OnProgress, &Result.Threads, Only,
                               &Result.Note)) {
            if (Only != nullptr)
                Archive.ExtractIndices(Destination, true, *Only);
            else
                Archive.ExtractEverything(Destination, true);
        }
    } catch (const EDzPasswordError& E) {
        Result.Error = E.what();
        Refused = true;
    } catch (const EDzRunStoppedAtItem&) {
        // Its item's failure line says why.
    } catch (const std::bad_alloc&) {
        Result.Error = EDzOutOfMemory("").what();
    } catch (const std::exception& E) {
        Result.Error = E.what();
    } catch (...) {
        Result.Error = Tr("Unknown error");
    }
    Result.Cancelled = Archive.AbortRequested.load();
}

// Whether the item came out whole (written, or sent to the run's sink).
bool CameOut(const TDzCompressionItem& Item)
{
    return Item.OperationOutcome == TOperationOutcome::Succeeded ||
           Item.OperationOutcome == TOperationOutcome::DataAfterEnd;
}

// One run whose items go to the choice's sink: nothing is made on disk.
TRunOutcome ExtractToSink(TDzDecompressArchive& Archive, unsigned Threads,
                                const std::atomic<bool>& CancelRequested, const TExtractionProgress& OnProgress,
                                const std::vector<uint32_t>* Only, bool& Refused)
{
    TRunOutcome Result;
    DecodeRun(Archive, std::string(), Threads, CancelRequested, OnProgress, Only, Result, Refused);
    if (Refused)
        return Result;
    Result.Failures = Archive.ItemFailures;
    Result.ArchiveError = Archive.ArchiveDamage;
    for (int32_t I = 0; I < Archive.ItemCount(); ++I)
        Result.ItemsWritten += CameOut(*Archive.ItemAt(I)) ? 1 : 0;
    return Result;
}

// One extraction into a fresh private folder. Refused is set when the
// password was missing or wrong: nothing of the run is kept then. With
// OwnNameOnly only a lone entry named FolderName takes the folder's place.
TRunOutcome ExtractOnce(TDzDecompressArchive& Archive, const std::string& FolderName,
                              const std::string& TargetFolder, unsigned Threads, TPlacement Placement,
                              bool OwnNameOnly, const std::atomic<bool>& CancelRequested,
                              const TExtractionProgress& OnProgress, const std::vector<uint32_t>* Only, bool Chosen,
                              bool& Refused)
{
    TRunOutcome Result;
    std::unique_ptr<TStagingFolder> Staging;
    try {
        Staging = std::make_unique<TStagingFolder>(TargetFolder);
    } catch (const std::exception& E) {
        Result.Error = E.what();
        return Result;
    }

    Archive.DestinationHandle = Staging->Folder();
    // Messages name the files where the user finds them, not in the private folder.
    Archive.DestinationShownAs = TargetFolder + "/" + FolderName;
    Staging->ShownAs = Archive.DestinationShownAs;
    DecodeRun(Archive, Staging->Path(), Threads, CancelRequested, OnProgress, Only, Result, Refused);
    // Folders alone are the skeleton of files that did not come: they keep a
    // run only when the archive holds nothing else.
    int64_t OthersWritten = 0;
    bool FoldersOnly = true;
    bool Keep = !Refused;
    std::string LoneEntry;
    if (Keep) {
        Result.Failures = Archive.ItemFailures;
        Result.ArchiveError = Archive.ArchiveDamage;
        try {
            if (Placement == TPlacement::LoneEntry) {
                LoneEntry = Staging->SoleEntryName();
                if (LoneEntry != SoleTopLevelName(Archive) || (OwnNameOnly && LoneEntry != FolderName))
                    LoneEntry.clear();
            }
            if (!LoneEntry.empty())
                RefuseLinksLeavingSoleEntry(Archive, *Staging, LoneEntry, Result.Failures);
        } catch (const std::exception& E) {
            // A link that cannot be taken out must not be placed either.
            if (Result.Error.empty())
                Result.Error = E.what();
            Keep = false;
        }
    }
    if (Keep)
        for (int32_t I = 0; I < Archive.ItemCount(); ++I) {
            TDzCompressionItem* Item = Archive.ItemAt(I);
            // Items left out by a choice are neither written nor a reason to keep nothing.
            if (Only != nullptr && !std::binary_search(Only->begin(), Only->end(), static_cast<uint32_t>(I)))
                continue;
            const bool Folder = Item->OutputKind() == TItemOutputKind::Folder;
            FoldersOnly = FoldersOnly && Folder;
            if (CameOut(*Item)) {
                ++Result.ItemsWritten;
                OthersWritten += Folder ? 0 : 1;
            }
        }

    // Nothing written whole because something failed (unreadable headers, a
    // full disk at the first file) or the user cancelled (at once, or at the
    // password question before any file): no skeleton of folders is left
    // behind. Nor is anything of a run whose password was refused.
    const bool Clean = Result.Failures.empty() && Result.ArchiveError.empty() && Result.Error.empty();
    const bool Kept = OthersWritten > 0 || (FoldersOnly && Result.ItemsWritten > 0);
    // An empty archive gives its empty folder; a choice that took nothing gives nothing.
    const bool Empty = Clean && !Result.Cancelled && !Chosen;
    if (Keep && (Kept || Empty)) {
        try {
            Result.Folder = PlaceExtractedTree(*Staging, FolderName, LoneEntry);
        } catch (const std::exception& E) {
            if (Result.Error.empty())
                Result.Error = E.what();
        }
    } else {
        Staging->Discard();
    }
    // What is not placed is not kept.
    if (Result.Folder.empty())
        Result.ItemsWritten = 0;
    return Result;
}

}  // namespace

std::unique_ptr<TDzDecompressArchive> OpenArchiveInside(TDzDecompressArchive& Archive, bool OneLayer)
{
    return OpenInnerArchive(Archive, OneLayer);
}

void ListArchiveInside(TDzDecompressArchive& Inner)
{
    Inner.ListEverything();
}

namespace {

// The items of a choice whose links need what it left out: a hard link
// cannot be made without its target, and a symbolic link would point at
// nothing. Each gets its failure line (a hard link's own "not found"
// replaced).
void ReportLinksToLeftOut(TDzDecompressArchive& Archive, const TRunChoice& Choice, TRunOutcome& Result)
{
    std::unordered_map<std::string, bool> Taken;
    for (int32_t I = 0; I < Archive.ItemCount(); ++I) {
        TDzCompressionItem& Item = *Archive.ItemAt(I);
        Taken.emplace(ContainedItemPath(ChosenPath(Item)), Choice.Takes(ChosenPath(Item), Item.IsDirectory()));
    }
    const auto LeftOut = [&Taken](const std::string& Path) {
        const auto Known = Taken.find(Path);
        return Known != Taken.end() && !Known->second;
    };
    for (int32_t I = 0; I < Archive.ItemCount(); ++I) {
        TDzCompressionItem& Item = *Archive.ItemAt(I);
        const std::string Path = ChosenPath(Item);
        const TItemOutputKind Kind = Item.OutputKind();
        if ((Kind != TItemOutputKind::HardLink && Kind != TItemOutputKind::SymbolicLink) ||
            !Choice.Takes(Path, Item.IsDirectory()))
            continue;
        std::string Target;
        std::string Resolved;
        if (Kind == TItemOutputKind::HardLink) {
            Target = Utf8FromWide(Item.HardLinkTarget());
            Resolved = ContainedItemPath(Target);
        } else {
            Target = Utf8FromWide(Item.SymbolicLinkTarget());
            if (Target.empty() || Target.front() == '/')
                continue;
            const std::string Own = ContainedItemPath(Path);
            const auto Slash = Own.rfind('/');
            Resolved = ContainedItemPath((Slash == std::string::npos ? std::string() : Own.substr(0, Slash + 1)) + Target);
        }
        if (!LeftOut(Resolved))
            continue;
        const std::string Shown = !Item.PathInDestination.empty() ? Item.PathInDestination : Path;
        if (Kind == TItemOutputKind::HardLink) {
            std::erase_if(Result.Failures, [&](const TItemFailure& Failure) {
                return Failure.Path == Shown && Failure.Reason == OutcomeText(TOperationOutcome::LinkTargetMissing);
            });
            Result.Failures.push_back({Shown, Tr("Hard link to \"%1\", which was left out: not created", {Target})});
        } else {
            Result.Failures.push_back({Shown, Tr("Symbolic link to \"%1\", which was left out", {Target})});
        }
    }
}

}  // namespace

TRunOutcome RunExtraction(TDzDecompressArchive& Archive, const std::string& ArchivePath, const std::string& TargetFolder,
                          const std::wstring& Password, const std::atomic<bool>& CancelRequested,
                          const TExtractionProgress& OnProgress, const TPasswordPrompt& AskPassword, bool OneLayer,
                          unsigned Threads, const TRunChoice& Choice)
{
    // A password the archive got while it was opened stays.
    if (!Password.empty())
        Archive.ArchivePassword = Password;
    // A compressed tarball, or a package, gives the files of its tar (an
    // rpm: of its cpio payload) in one pass.
    std::unique_ptr<TDzDecompressArchive> Inner = OpenArchiveInside(Archive, OneLayer);
    TDzDecompressArchive& Source = Inner ? *Inner : Archive;
    const std::string Named = FirstVolumePath(ArchivePath);
    const std::string FolderName = Inner ? TarballFolderName(Named) : ArchiveFolderName(Named);
    // A package's files are rooted at the system's root: its lone usr/ is no
    // folder of its own. Only a lone entry of the package's own name takes
    // the folder's place.
    const bool Package = Inner && (&Archive.ArchiveClass() == &ClassOf<TDzDebDecompressArchive>() ||
                                   &Archive.ArchiveClass() == &ClassOf<TDzRpmDecompressArchive>());

    // The handlers refer to this call's arguments: they must not outlive it.
    struct TDetach {
        TDzDecompressArchive& Archive;
        ~TDetach()
        {
            Archive.ProgressEvent = nullptr;
            Archive.PasswordEvent = nullptr;
            Archive.DestinationHandle = -1;
            Archive.ItemExtractEvent = nullptr;
            Archive.ItemExtractEventOnAnyThread = false;
            Archive.DestinationShownAs.clear();
        }
    } Detach{Source};

    if (Choice.InOrder)
        Threads = 1;
    // An archive listed before it is extracted is given the items taken
    // alone; one read in one pass passes over the others as they come.
    std::optional<std::vector<uint32_t>> Only;
    if (Choice.Takes && !Inner) {
        Only.emplace();
        for (int32_t I = 0; I < Source.ItemCount(); ++I) {
            TDzCompressionItem& Item = *Source.ItemAt(I);
            if (Choice.Takes(ChosenPath(Item), Item.IsDirectory()))
                Only->push_back(static_cast<uint32_t>(I));
        }
    }
    // The choice is asked on the thread that decodes the item, one item at a
    // time on each: the run may still be spread.
    if (Choice.Takes || Choice.Sink)
        Source.ItemExtractEventOnAnyThread = true;
    if (Choice.Takes || Choice.Sink)
        Source.ItemExtractEvent = [&Choice](TDzDecompressArchive* Sender, int32_t Index, TItemOutputRequest& Output) {
            TDzCompressionItem& Item = *Sender->ItemAt(Index);
            if (Choice.Takes && !Choice.Takes(ChosenPath(Item), Item.IsDirectory()))
                return false;
            if (Choice.Sink) {
                Output.FileName.clear();
                Output.Stream = Choice.Sink(Item);
                Output.OwnsStream = true;
            }
            return true;
        };

    Source.ProgressEvent = [&CancelRequested, &OnProgress](TDzCompressionArchive* Sender, int64_t Position,
                                                           int64_t Maximum) {
        if (OnProgress)
            OnProgress(Position, Maximum);
        if (CancelRequested.load())
            Sender->AbortRequested = true;
    };
    bool Declined = false;
    if (AskPassword)
        AttachPasswordPrompt(Source, AskPassword, Declined);
    for (;;) {
        bool Refused = false;
        const std::vector<uint32_t>* Taken = Only ? &*Only : nullptr;
        TRunOutcome Result =
            Choice.Sink ? ExtractToSink(Source, Threads, CancelRequested, OnProgress, Taken, Refused)
                        : ExtractOnce(Source, FolderName, TargetFolder, Threads, Choice.Placement, Package,
                                      CancelRequested, OnProgress, Taken, static_cast<bool>(Choice.Takes), Refused);
        if (Choice.Takes && !Refused)
            ReportLinksToLeftOut(Source, Choice, Result);
        // An archive read from its stream is read once: it cannot start over.
        if (!Refused || !AskPassword || Declined || Result.Cancelled || Inner)
            return Result;
        // Another password, when someone can be asked, and the run again.
        std::wstring Typed;
        switch (AskPassword(Archive.ArchiveFileName(), Result.Error, Typed)) {
        case TPasswordAnswer::Given:
            Archive.ArchivePassword = Typed;
            continue;
        case TPasswordAnswer::Cancelled:
            Result.Error.clear();
            Result.Cancelled = true;
            return Result;
        case TPasswordAnswer::NotAsked:
            return Result;
        }
    }
}

unsigned DefaultThreadCount()
{
    constexpr long MostThreads = 8;
    const long Online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<unsigned>(std::clamp(Online, 1L, MostThreads));
}

}  // namespace dz
