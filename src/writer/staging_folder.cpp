#include "writer/staging_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "platform/dz_error.h"
#include "writer/free_name.h"
#include "writer/process_umask.h"
#include "writer/remove_tree.h"

namespace dz {

namespace {

std::string RandomSuffix()
{
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 Random{std::random_device{}()};
    std::string Suffix(6, 'X');
    for (auto& C : Suffix)
        C = Letters[Random() % (sizeof Letters - 1)];
    return Suffix;
}

// The name of the folder's only entry; none when it holds none or several.
std::optional<std::string> OnlyEntry(int Folder)
{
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
        if (errno != EEXIST || Try > 1000)
            throw EFileStreamError("Cannot create a folder in", Target, errno);
    }
    FFolder.Reset(::openat(FTarget.Get(), FName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!FFolder.Valid()) {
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
    struct stat St {};
    if (::fstat(FFolder.Get(), &St) != 0 || St.st_nlink == 0)
        throw EDzTreeLost("The folder \"" + Path() + "\" was removed during the extraction");
    ::fchmod(FFolder.Get(), 0777 & ~ProcessUmask());
    std::string Used;
    try {
        Used = RenameToFreeName(FTarget.Get(), FName, FTarget.Get(), FolderName);
    } catch (const EFileStreamError& Error) {
        if (Error.Errno == ENOENT)
            throw EDzTreeLost("The folder \"" + Path() + "\" was moved away during the extraction");
        throw;
    }
    FDone = true;
    return FTargetPath + "/" + Used;
}

std::string TStagingFolder::CommitSoleEntry(const std::string& Name)
{
    const std::optional<std::string> Only = OnlyEntry(FFolder.Get());
    struct stat St {};
    // A lone link stays in its folder: moved up, what it points to would change.
    if (!Only || *Only != Name || ::fstatat(FFolder.Get(), Only->c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(S_ISDIR(St.st_mode) || S_ISREG(St.st_mode)))
        return {};
    const std::string Used = RenameToFreeName(FFolder.Get(), *Only, FTarget.Get(), Name);
    Discard();
    return FTargetPath + "/" + Used;
}

void TStagingFolder::Discard() noexcept
{
    if (FDone)
        return;
    FDone = true;
    struct stat Named {};
    struct stat Open {};
    // Only the folder made here, where it was made: one moved away by
    // someone is theirs now.
    if (::fstat(FFolder.Get(), &Open) != 0 ||
        ::fstatat(FTarget.Get(), FName.c_str(), &Named, AT_SYMLINK_NOFOLLOW) != 0 || Open.st_ino != Named.st_ino ||
        Open.st_dev != Named.st_dev)
        return;
    RemoveContentBeneath(FFolder.Get());
    ::unlinkat(FTarget.Get(), FName.c_str(), AT_REMOVEDIR);
}

}  // namespace dz
