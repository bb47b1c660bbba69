#include "writer/free_name.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dz_error.h"

namespace dz {

namespace {

// renameat2 that refuses to replace; -1 with EINVAL (or ENOSYS) where the file
// system (or kernel) cannot promise that.
int RenameNoReplace(int FromFolder, const char* FromName, int ToFolder, const char* ToName)
{
    return static_cast<int>(::syscall(SYS_renameat2, FromFolder, FromName, ToFolder, ToName, RENAME_NOREPLACE));
}

}  // namespace

std::string RenameToFreeName(int FromFolder, const std::string& FromName, int ToFolder, const std::string& Name)
{
    for (int Number = 1;; ++Number) {
        const std::string Candidate = Number == 1 ? Name : Name + " (" + std::to_string(Number) + ")";
        if (RenameNoReplace(FromFolder, FromName.c_str(), ToFolder, Candidate.c_str()) == 0)
            return Candidate;
        if (errno == EEXIST || errno == ENOTEMPTY)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            throw EFileStreamError("Cannot rename folder", Candidate, errno);
        // This file system cannot rename without replacing (some network and
        // FUSE file systems): check that the name is free, then rename. Another
        // process could take the name between the two steps; nothing better
        // is offered there.
        struct stat St {};
        if (::fstatat(ToFolder, Candidate.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (errno != ENOENT)
            throw EFileStreamError("Cannot rename folder", Candidate, errno);
        if (::renameat(FromFolder, FromName.c_str(), ToFolder, Candidate.c_str()) == 0)
            return Candidate;
        throw EFileStreamError("Cannot rename folder", Candidate, errno);
    }
}

}  // namespace dz
