// SPDX-License-Identifier: LGPL-2.1-or-later
#include "writer/tree_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dz_error.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"
#include "writer/folder_beneath.h"
#include "writer/link_target.h"
#include "writer/process_umask.h"

namespace dz {

namespace {

// Enough for the folders of a large tree visited in turn (an archive that
// cycles through a hundred folders); a full cache is simply emptied.
constexpr size_t FolderCacheLimit = 512;

// The folder's path and the entry's name on disk: bytes of a stored name
// that no code page decoded (kept as U+EF80..U+EFFF) are written as the bytes
// they are, never as private-use characters.
std::pair<std::string, std::string> SplitParent(const std::string& Path)
{
    // "a/b/c.txt" gives "a/b" and "c.txt"; a bare "c.txt" gives an empty parent, which Folder
    // answers with the root. The parent stays unconverted because Folder looks it up in the cache
    // by that spelling and converts only what it has to open.
    const auto Slash = Path.rfind('/');
    if (Slash == std::string::npos)
        return {std::string(), WithStoredBytes(Path)};
    return {Path.substr(0, Slash), WithStoredBytes(Path.substr(Slash + 1))};
}

// UTIME_OMIT in tv_nsec tells the kernel to leave that stamp alone, so one known time can be set
// without inventing the other.
timespec TimeOrOmit(const std::optional<timespec>& Time)
{
    if (Time)
        return *Time;
    timespec Omit{};
    Omit.tv_nsec = UTIME_OMIT;
    return Omit;
}

bool HasTimes(const TEntryTimes& Times)
{
    return Times.Access || Times.Modification;
}

}  // namespace

TWrittenFile::TWrittenFile(int Handle, const std::string& DisplayName, std::shared_ptr<const TDescriptor> Folder,
                           std::string Name)
    : TFileStream(Handle, DisplayName), FFolder(std::move(Folder)), FName(std::move(Name))
{
}

// Compares device and inode of the open handle with those of the name. While the handle is open
// its inode number cannot be given to another file, so equal numbers mean the same file. False
// also when either lookup fails, for instance when the name is already gone.
bool TWrittenFile::Remove()
{
    struct stat Open {};
    struct stat Named {};
    if (::fstat(Handle(), &Open) != 0 || ::fstatat(Folder(), FName.c_str(), &Named, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // Only the file made here: a later entry of the same name stays.
    if (Open.st_dev != Named.st_dev || Open.st_ino != Named.st_ino)
        return false;
    return ::unlinkat(Folder(), FName.c_str(), 0) == 0;
}

// The umask is read once here, so PermissionBits gives the same answer for the writer's whole
// life.
TTreeWriter::TTreeWriter(TDescriptor Root, std::string DisplayRoot)
    : FRoot(std::make_shared<const TDescriptor>(std::move(Root))), FDisplayRoot(std::move(DisplayRoot)), FUmask(ProcessUmask())
{
}

// The open descriptor outlives the folder's removal, so fstat still succeeds then; a link count of
// 0 is what shows it. A root that was merely renamed keeps its links and is not taken for lost.
void TTreeWriter::RaiseIfRootLost() const
{
    struct stat St {};
    if (::fstat(FRoot->Get(), &St) != 0 || St.st_nlink == 0)
        throw EDzTreeLost(Tr("The folder \"%1\" was removed during the extraction", {FDisplayRoot}));
}

// ENOENT may mean a missing component or a missing root, so the root is looked at first:
// EDzTreeLost if it is gone, otherwise the ordinary error for Path.
void TTreeWriter::RaiseFor(const char* What, const std::string& Path, int Errno) const
{
    if (Errno == ENOENT)
        RaiseIfRootLost();
    throw EFileStreamError(What, Path, Errno);
}

TTreeWriter::TSharedFolder TTreeWriter::Folder(const std::string& Path, bool Create)
{
    if (Path.empty())
        return FRoot;
    const auto Cached = FFolders.find(Path);
    if (Cached != FFolders.end())
        return Cached->second;
    // The nearest ancestor already open saves walking from the root.
    int From = FRoot->Get();
    // With "a/b" cached, "a/b/c/d" first tries "a/b/c", then finds "a/b": From is its descriptor
    // and Rest becomes "c/d". With no ancestor cached, Rest stays the whole path and From the
    // root.
    std::string Rest = Path;
    for (auto Slash = Path.rfind('/'); Slash != std::string::npos; Slash = Path.rfind('/', Slash - 1)) {
        const auto Ancestor = FFolders.find(Path.substr(0, Slash));
        if (Ancestor != FFolders.end()) {
            From = Ancestor->second->Get();
            Rest = Path.substr(Slash + 1);
            break;
        }
        // Slash - 1 would wrap round to npos here and start the search from the end again.
        if (Slash == 0)
            break;
    }
    std::string FailedAt;
    TDescriptor Opened = OpenFolderBeneath(From, WithStoredBytes(Rest), Create, FailedAt);
    if (!Opened.Valid()) {
        // FailedAt counts from From, so the part already skipped goes back in front: "a/b/" in the
        // example above.
        const std::string Failed = Path.substr(0, Path.size() - Rest.size()) + FailedAt;
        RaiseFor(Create ? "Cannot create folder" : "Cannot open folder", Failed, errno);
    }
    // Emptied only after the walk, since From is borrowed from a cached entry. Clearing drops the
    // cache's share alone; a descriptor that a caller still holds stays open.
    if (FFolders.size() >= FolderCacheLimit)
        FFolders.clear();
    return FFolders.emplace(Path, std::make_shared<const TDescriptor>(std::move(Opened))).first->second;
}

bool TTreeWriter::ClearName(int Parent, const std::string& Name)
{
    struct stat St {};
    // A name that is already free counts as cleared, here and when the entry vanishes just before
    // unlinkat.
    if (::fstatat(Parent, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(St.st_mode)) {
        // Set by hand, because fstatat succeeded and left no errno that the caller could report.
        errno = EISDIR;
        return false;
    }
    return ::unlinkat(Parent, Name.c_str(), 0) == 0 || errno == ENOENT;
}

void TTreeWriter::MakeFolder(const std::string& Path, std::optional<mode_t> Mode, const TEntryTimes& Times)
{
    if (Path.empty())
        return;  // the root itself: its mode is its owner's business
    // The folder is made at once, but its mode and times wait for Finish: a mode without write
    // permission would block its content, and each entry made inside would change its modification
    // time.
    Folder(Path, true);
    if (Mode || HasTimes(Times))
        FDeferred.push_back({Path, Mode, Times});
}

std::unique_ptr<TWrittenFile> TTreeWriter::CreateFile(const std::string& Path)
{
    const auto [ParentPath, Name] = SplitParent(Path);
    TSharedFolder KeptParent = Folder(ParentPath, true);
    const int Parent = KeptParent->Get();
    // O_EXCL guarantees a new file: an existing file or link at the name gives EEXIST and is never
    // opened. The kernel applies the umask to 0666.
    constexpr int Flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int Fd = ::openat(Parent, Name.c_str(), Flags, 0666);
    if (Fd < 0 && errno == EEXIST) {
        // An item listed twice: the later one replaces the earlier.
        if (!ClearName(Parent, Name))
            RaiseFor("Cannot create file", Path, errno);
        // Tried once more only; if the name is taken again in between, the error is raised.
        Fd = ::openat(Parent, Name.c_str(), Flags, 0666);
    }
    if (Fd < 0)
        RaiseFor("Cannot create file", Path, errno);
    return std::make_unique<TWrittenFile>(Fd, Path, std::move(KeptParent), Name);
}

bool TTreeWriter::FinishFile(TWrittenFile& File, std::optional<mode_t> Mode, const TEntryTimes& Times)
{
    bool Ok = true;
    if (Mode)
        Ok = ::fchmod(File.Handle(), PermissionBits(*Mode)) == 0;
    if (HasTimes(Times)) {
        const timespec Stamps[2] = {TimeOrOmit(Times.Access), TimeOrOmit(Times.Modification)};
        // futimens stands before "&& Ok" so that the times are set even when fchmod failed; either
        // failure makes the answer false.
        Ok = ::futimens(File.Handle(), Stamps) == 0 && Ok;
    }
    return Ok;
}


void TTreeWriter::MakeSymbolicLink(const std::string& Path, const std::string& Target, const TEntryTimes& Times)
{
    // Checked before Folder is called, so a refused link leaves no new parent folders behind.
    if (!LinkTargetStaysInside(Path, Target))
        throw EDzItemRefused(LinkLeavesTreeReason(Target));
    const auto [ParentPath, Name] = SplitParent(Path);
    // The number stays valid without a held share because the cache, or FRoot for an empty parent,
    // keeps the descriptor open and no other Folder call follows.
    const int Parent = Folder(ParentPath, true)->Get();
    const std::string OnDisk = WithStoredBytes(Target);
    if (::symlinkat(OnDisk.c_str(), Parent, Name.c_str()) != 0) {
        // Only EEXIST leads to clearing and a second try. The error raised carries the errno of
        // whichever step failed last, EISDIR when a folder holds the name.
        if (errno != EEXIST || !ClearName(Parent, Name) || ::symlinkat(OnDisk.c_str(), Parent, Name.c_str()) != 0)
            RaiseFor("Cannot create link", Path, errno);
    }
    if (HasTimes(Times)) {
        const timespec Stamps[2] = {TimeOrOmit(Times.Access), TimeOrOmit(Times.Modification)};
        ::utimensat(Parent, Name.c_str(), Stamps, AT_SYMLINK_NOFOLLOW);
    }
}

void TTreeWriter::MakeHardLink(const std::string& Path, const std::string& TargetPath)
{
    const std::string NotFound = Tr("Hard link target not found");
    // A link to itself must stop here: linkat would answer EEXIST, and ClearName would then delete
    // the very file to be linked.
    if (TargetPath.empty() || TargetPath == Path)
        throw EDzItemRefused(NotFound);
    const auto [TargetParentPath, TargetName] = SplitParent(TargetPath);
    // Held: the target's folder may leave the cache while the link's is opened.
    TSharedFolder TargetParent;
    try {
        // Create is false so that looking for a missing target makes no folders. A folder that
        // cannot be opened becomes a refusal of this one item, while EDzTreeLost passes this
        // handler.
        TargetParent = Folder(TargetParentPath, false);
    } catch (const EFileStreamError&) {
        throw EDzItemRefused(NotFound);
    }
    struct stat St {};
    // The target itself is examined, not what it points to, so a symbolic link is refused like a
    // folder or a missing name.
    if (::fstatat(TargetParent->Get(), TargetName.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(St.st_mode))
        throw EDzItemRefused(NotFound);
    const auto [ParentPath, Name] = SplitParent(Path);
    const int Parent = Folder(ParentPath, true)->Get();
    // Plain pointers: a lambda may not capture structured bindings before clang 16.
    const char* const From = TargetName.c_str();
    const char* const To = Name.c_str();
    const auto Link = [&] { return ::linkat(TargetParent->Get(), From, Parent, To, 0) == 0; };
    if (!Link()) {
        if (errno != EEXIST || !ClearName(Parent, Name) || !Link())
            RaiseFor("Cannot create link", Path, errno);
    }
}

void TTreeWriter::Finish()
{
    // Deepest first, by number of slashes: "a/b/c" (2), "a/b" (1), "a" (0). Were "a" given a mode
    // without search permission first, "a/b" could no longer be reached through it. The stable
    // order lets the later of two entries for one path have the last word.
    std::stable_sort(FDeferred.begin(), FDeferred.end(), [](const TDeferredFolder& A, const TDeferredFolder& B) {
        return std::count(A.Path.begin(), A.Path.end(), '/') > std::count(B.Path.begin(), B.Path.end(), '/');
    });
    // The cached descriptors are no longer needed, as each folder below is opened afresh from the
    // root.
    FFolders.clear();
    for (const TDeferredFolder& Entry : FDeferred) {
        std::string FailedAt;
        const TDescriptor Opened = OpenFolderBeneath(FRoot->Get(), Entry.Path, false, FailedAt);
        if (!Opened.Valid())
            continue;
        if (HasTimes(Entry.Times)) {
            const timespec Stamps[2] = {TimeOrOmit(Entry.Times.Access), TimeOrOmit(Entry.Times.Modification)};
            ::futimens(Opened.Get(), Stamps);
        }
        // With a umask of 022, a stored mode of 04775 becomes 0755. Changing the mode leaves the
        // access and modification times just set as they are.
        if (Entry.Mode)
            ::fchmod(Opened.Get(), PermissionBits(*Entry.Mode));
    }
    FDeferred.clear();
}

}  // namespace dz
