// SPDX-License-Identifier: LGPL-2.1-or-later
#include "writer/staging_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

#include "platform/dz_error.h"
#include "platform/translation.h"
#include "writer/folder_beneath.h"
#include "writer/free_name.h"
#include "writer/link_target.h"
#include "writer/process_umask.h"
#include "writer/remove_tree.h"

namespace dz {

namespace {

// Makes a private, randomly named folder inside a target folder and later moves it, or its only
// entry, to a free name in that target, or else removes it. Commit and CommitSoleEntry both place
// the result with RenameToFreeName; the destructor calls Discard, which does nothing once FDone is
// set. FTarget and FFolder are held open from construction on, so the work stays with those
// folders even when their paths change. RemoveLinksLeavingSoleEntry looks inside the staging
// folder, so it has to run before CommitSoleEntry moves the entry out.
std::string RandomSuffix()
{
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, so no lock is needed.
    thread_local std::mt19937_64 Random{std::random_device{}()};
    std::string Suffix(6, 'X');
    // The size of Letters includes its closing zero, hence the minus one: indexes run from 0 to
    // 61.
    for (auto& C : Suffix)
        C = Letters[Random() % (sizeof Letters - 1)];
    return Suffix;
}

// The name of the folder's only entry; none when it holds none or several.
std::optional<std::string> OnlyEntry(int Folder)
{
    // Opening "." again gives the listing its own descriptor and read position: closedir closes
    // that one, and Folder can be listed again from the start.
    const int Listed = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Listed < 0)
        return std::nullopt;
    DIR* Dir = ::fdopendir(Listed);
    if (Dir == nullptr) {
        ::close(Listed);
        return std::nullopt;
    }
    std::optional<std::string> Only;
    bool Several = false;
    while (const dirent* Entry = ::readdir(Dir)) {
        if (std::strcmp(Entry->d_name, ".") == 0 || std::strcmp(Entry->d_name, "..") == 0)
            continue;
        if (Only) {
            Several = true;
            break;
        }
        Only = Entry->d_name;
    }
    ::closedir(Dir);
    return Several ? std::nullopt : Only;
}

// The names in Folder with their types (DT_*), "." and ".." left out.
std::vector<std::pair<std::string, unsigned char>> Entries(int Folder)
{
    std::vector<std::pair<std::string, unsigned char>> Found;
    const int Listed = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Listed < 0)
        return Found;
    DIR* Dir = ::fdopendir(Listed);
    if (Dir == nullptr) {
        ::close(Listed);
        return Found;
    }
    while (const dirent* Entry = ::readdir(Dir)) {
        if (std::strcmp(Entry->d_name, ".") == 0 || std::strcmp(Entry->d_name, "..") == 0)
            continue;
        unsigned char Type = Entry->d_type;
        // Some file systems leave the type out, so it is asked for without following a link. The
        // caller only tells folders and links from the rest, so everything else may count as
        // DT_REG.
        if (Type == DT_UNKNOWN) {
            struct stat St {};
            if (::fstatat(Folder, Entry->d_name, &St, AT_SYMLINK_NOFOLLOW) == 0)
                Type = S_ISDIR(St.st_mode) ? DT_DIR : S_ISLNK(St.st_mode) ? DT_LNK : DT_REG;
        }
        Found.emplace_back(Entry->d_name, Type);
    }
    ::closedir(Dir);
    return Found;
}

// On failure the answer is empty, which LinkTargetStaysInside refuses, so a link that cannot be
// read is treated as one that leaves the tree.
std::string LinkTargetAt(int Folder, const std::string& Name)
{
    char Buffer[PATH_MAX];
    const ssize_t Size = ::readlinkat(Folder, Name.c_str(), Buffer, sizeof Buffer);
    return Size < 0 ? std::string() : std::string(Buffer, static_cast<size_t>(Size));
}

}  // namespace

TStagingFolder::TStagingFolder(const std::string& Target) : FTargetPath(Target)
{
    FTarget.Reset(::open(Target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!FTarget.Valid())
        throw EFileStreamError("Cannot open folder", Target, errno);
    // As mkdtemp does it, but beside the target's descriptor: a new name
    // until one is free, made by us alone.
    for (int Try = 0;; ++Try) {
        const std::string Name = StagingNamePrefix + RandomSuffix();
        if (::mkdirat(FTarget.Get(), Name.c_str(), 0700) == 0) {
            FName = Name;
            break;
        }
        // Only a taken name is worth another try, and after 1002 of them the search ends.
        if (errno != EEXIST || Try > 1000)
            throw EFileStreamError("Cannot create a folder in", Target, errno);
    }
    FFolder.Reset(::openat(FTarget.Get(), FName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!FFolder.Valid()) {
        // The clean-up may overwrite errno, so it is kept first. The destructor does not run for a
        // constructor that throws, so the folder has to be removed here.
        const int Error = errno;
        ::unlinkat(FTarget.Get(), FName.c_str(), AT_REMOVEDIR);
        throw EFileStreamError("Cannot open folder", Path(), Error);
    }
}

TStagingFolder::~TStagingFolder()
{
    Discard();
}

std::string TStagingFolder::Path() const
{
    return FTargetPath + "/" + FName;
}

std::string TStagingFolder::Commit(const std::string& FolderName)
{
    const std::string Shown = ShownAs.empty() ? Path() : ShownAs;
    struct stat St {};
    // The open descriptor outlives the folder's removal, so fstat can still succeed; a link count
    // of zero then tells that the folder is gone.
    if (::fstat(FFolder.Get(), &St) != 0 || St.st_nlink == 0)
        throw EDzTreeLost(Tr("The folder \"%1\" was removed during the extraction", {Shown}));
    ::fchmod(FFolder.Get(), 0777 & ~ProcessUmask());
    // The mode was widened from 0700 before this rename (to 0755 with a umask of 022), so the
    // folder does not appear under its final name while still private.
    std::string Used;
    try {
        Used = RenameToFreeName(FTarget.Get(), FName, FTarget.Get(), FolderName);
    } catch (const EFileStreamError& Error) {
        // The staging name is no longer in the target folder.
        if (Error.Errno == ENOENT)
            throw EDzTreeLost(Tr("The folder \"%1\" was moved away during the extraction", {Shown}));
        throw;
    }
    // The folder now belongs to the user under its new name; without this the destructor would go
    // on to Discard.
    FDone = true;
    return FTargetPath + "/" + Used;
}

// Answers S_IFDIR or S_IFREG, and 0 when Name is not the only entry or is something else, such as
// a link.
mode_t TStagingFolder::SoleEntryType(const std::string& Name) const
{
    const std::optional<std::string> Only = OnlyEntry(FFolder.Get());
    struct stat St {};
    if (!Only || *Only != Name || ::fstatat(FFolder.Get(), Only->c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(S_ISDIR(St.st_mode) || S_ISREG(St.st_mode)))
        return 0;
    return St.st_mode & S_IFMT;
}

std::string TStagingFolder::SoleEntryName() const
{
    const std::optional<std::string> Only = OnlyEntry(FFolder.Get());
    return Only && SoleEntryType(*Only) != 0 ? *Only : std::string();
}

std::string TStagingFolder::CommitSoleEntry(const std::string& Name)
{
    // Nothing has been changed at this point, so the caller can still Commit the whole folder.
    if (SoleEntryType(Name) == 0)
        return {};
    const std::string Used = RenameToFreeName(FFolder.Get(), Name, FTarget.Get(), Name);
    // Removes the staging folder left behind and sets FDone, so the destructor has nothing more to
    // do.
    Discard();
    return FTargetPath + "/" + Used;
}

std::vector<TRemovedLink> TStagingFolder::RemoveLinksLeavingSoleEntry(const std::string& Name)
{
    std::vector<TRemovedLink> Removed;
    if (SoleEntryType(Name) != S_IFDIR)
        return Removed;
    // The archive's own folder modes are already applied: a folder that its
    // owner may not read, search or change is opened up while it is looked
    // through, and given its mode back afterwards, deepest first.
    std::vector<std::pair<std::string, mode_t>> Closed;
    // Below is the child's path under the entry, empty for the entry itself. A folder of mode 0555
    // becomes 0755 for the walk, and 0555 is noted only if that change succeeded.
    const auto OpenUp = [&Closed](int Parent, const std::string& Child, const std::string& Below) {
        struct stat St {};
        if (::fstatat(Parent, Child.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(St.st_mode) ||
            (St.st_mode & S_IRWXU) == S_IRWXU)
            return;
        if (::fchmodat(Parent, Child.c_str(), (St.st_mode & 07777) | S_IRWXU, 0) == 0)
            Closed.emplace_back(Below, St.st_mode & 07777);
    };
    // Messages name the entry where it was to go.
    const std::string Shown = FTargetPath + "/" + Name;
    // This has to precede the open, which needs read permission on the folder.
    OpenUp(FFolder.Get(), Name, std::string());
    const TDescriptor Entry(::openat(FFolder.Get(), Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!Entry.Valid())
        throw EFileStreamError("Cannot open folder", Shown, errno);
    // Folder by folder, each opened beneath the entry again: a deep tree
    // holds no descriptor per level.
    std::vector<std::string> Pending{std::string()};
    while (!Pending.empty()) {
        const std::string Here = std::move(Pending.back());
        Pending.pop_back();
        std::string FailedAt;
        // The entry itself is duplicated, because Opened closes its descriptor after each round
        // while Entry is needed to the end.
        const TDescriptor Opened = Here.empty() ? TDescriptor(::fcntl(Entry.Get(), F_DUPFD_CLOEXEC, 0))
                                                : OpenFolderBeneath(Entry.Get(), Here, false, FailedAt);
        if (!Opened.Valid())
            throw EFileStreamError("Cannot open folder", Shown + "/" + Here, errno);
        for (const auto& [Child, Type] : Entries(Opened.Get())) {
            const std::string Below = Here.empty() ? Child : Here + "/" + Child;
            if (Type == DT_DIR) {
                // Opened up before it is queued, since a later round must read and search it.
                // Parents are therefore noted in Closed before their children.
                OpenUp(Opened.Get(), Child, Below);
                Pending.push_back(Below);
                continue;
            }
            if (Type != DT_LNK)
                continue;
            const std::string Target = LinkTargetAt(Opened.Get(), Child);
            // The root for this test is the entry, not the staging folder: from "sub/l" the target
            // "../x" stays inside, while "../../x" is removed.
            if (LinkTargetStaysInside(Below, Target))
                continue;
            // A link that has vanished meanwhile is as good as removed and is still reported.
            if (::unlinkat(Opened.Get(), Child.c_str(), 0) != 0 && errno != ENOENT)
                throw EFileStreamError("Cannot remove link", Shown + "/" + Below, errno);
            Removed.push_back({Name + "/" + Below, Target});
        }
    }
    // Backwards, because a parent given its closed mode first could bar the way to the folders
    // below it.
    for (auto Folder = Closed.rbegin(); Folder != Closed.rend(); ++Folder) {
        const auto Slash = Folder->first.rfind('/');
        std::string FailedAt;
        if (Folder->first.empty()) {
            ::fchmodat(FFolder.Get(), Name.c_str(), Folder->second, 0);
        } else if (Slash == std::string::npos) {
            ::fchmodat(Entry.Get(), Folder->first.c_str(), Folder->second, 0);
        } else {
            // For "a/b/c" Slash is 3: the parent is "a/b" and the name starts at index 4. A parent
            // that cannot be opened is passed over.
            const TDescriptor Parent = OpenFolderBeneath(Entry.Get(), Folder->first.substr(0, Slash), false, FailedAt);
            if (Parent.Valid())
                ::fchmodat(Parent.Get(), Folder->first.c_str() + Slash + 1, Folder->second, 0);
        }
    }
    // The walk takes the folder queued last first, and readdir promises no order; sorting makes
    // the report independent of both.
    std::sort(Removed.begin(), Removed.end(),
              [](const TRemovedLink& A, const TRemovedLink& B) { return A.Path < B.Path; });
    return Removed;
}

void TStagingFolder::Discard() noexcept
{
    if (FDone)
        return;
    // Set before the checks, so a later call does nothing even when this one returns early.
    FDone = true;
    struct stat Named {};
    struct stat Open {};
    // Only the folder made here, where it was made: one moved away by
    // someone is theirs now.
    if (::fstat(FFolder.Get(), &Open) != 0 ||
        ::fstatat(FTarget.Get(), FName.c_str(), &Named, AT_SYMLINK_NOFOLLOW) != 0 || Open.st_ino != Named.st_ino ||
        Open.st_dev != Named.st_dev)
        return;
    // The content goes first, since AT_REMOVEDIR takes only an empty folder.
    RemoveContentBeneath(FFolder.Get());
    ::unlinkat(FTarget.Get(), FName.c_str(), AT_REMOVEDIR);
}

}  // namespace dz
