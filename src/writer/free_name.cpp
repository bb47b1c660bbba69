// SPDX-License-Identifier: LGPL-2.1-or-later
#include "writer/free_name.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/dz_error.h"

namespace dz {

namespace {

// renameat2 that refuses to replace; -1 with EINVAL (or ENOSYS) where the file
// system (or kernel) cannot promise that.
int RenameNoReplace(int FromFolder, const char* FromName, int ToFolder, const char* ToName)
{
    return static_cast<int>(::syscall(SYS_renameat2, FromFolder, FromName, ToFolder, ToName, RENAME_NOREPLACE));
}

size_t LimitOrNameMax(long Limit)
{
    return Limit > 0 ? static_cast<size_t>(Limit) : NAME_MAX;
}

bool ContinuationByte(char C)
{
    return (static_cast<unsigned char>(C) & 0xC0) == 0x80;
}

}  // namespace

size_t NameLimit(int Folder)
{
    return LimitOrNameMax(::fpathconf(Folder, _PC_NAME_MAX));
}

size_t NameLimitAt(const std::string& Path)
{
    return LimitOrNameMax(::pathconf(Path.c_str(), _PC_NAME_MAX));
}

std::string NameWithin(const std::string& Name, const std::string& Suffix, size_t Limit)
{
    if (Name.size() + Suffix.size() <= Limit || Suffix.size() >= Limit)
        return Name + Suffix;
    size_t Cut = Limit - Suffix.size();
    // Never half a character: back to the start of the one cut through.
    while (Cut > 0 && ContinuationByte(Name[Cut]))
        --Cut;
    // Only continuation bytes before the cut: no UTF-8 to keep whole.
    if (Cut == 0)
        Cut = Limit - Suffix.size();
    return Name.substr(0, Cut) + Suffix;
}

std::string NameWithinKeepingExtension(const std::string& Name, size_t Limit)
{
    const auto Dot = Name.rfind('.');
    if (Dot == std::string::npos || Dot == 0)
        return NameWithin(Name, {}, Limit);
    const std::string Fitted = NameWithin(Name.substr(0, Dot), Name.substr(Dot), Limit);
    return Fitted.size() <= Limit ? Fitted : NameWithin(Name, {}, Limit);
}

std::string RenameToFreeName(int FromFolder, const std::string& FromName, int ToFolder, const std::string& Name)
{
    const size_t Limit = NameLimit(ToFolder);
    for (int Number = 1;; ++Number) {
        const std::string Candidate = NameWithin(Name, Number == 1 ? "" : " (" + std::to_string(Number) + ")", Limit);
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
