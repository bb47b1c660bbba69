// SPDX-License-Identifier: LGPL-2.1-or-later
#include "writer/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace dz {

// Empties a folder depth first: its names are listed, each is unlinked, and one that resists is
// opened as a folder, emptied by a recursive call and then removed. Failures are passed over
// without a report.
void RemoveContentBeneath(int Folder) noexcept
{
    ::fchmod(Folder, 0700);
    // closedir will close this descriptor, so the caller's Folder stays open.
    const int Listed = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Listed < 0)
        return;
    DIR* Dir = ::fdopendir(Listed);
    if (Dir == nullptr) {
        ::close(Listed);
        return;
    }
    std::vector<std::string> Names;
    // An exception leaving a noexcept function would end the process; the names gathered so far
    // are still removed.
    try {
        while (const dirent* Entry = ::readdir(Dir)) {
            const std::string Name = Entry->d_name;
            if (Name != "." && Name != "..")
                Names.push_back(Name);
        }
    } catch (...) {
    }
    ::closedir(Dir);
    for (const std::string& Name : Names) {
        if (::unlinkat(Folder, Name.c_str(), 0) == 0)
            continue;
        const int Sub = ::openat(Folder, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (Sub < 0)
            continue;
        RemoveContentBeneath(Sub);
        ::close(Sub);
        ::unlinkat(Folder, Name.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace dz
