#include "writer/staging_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
