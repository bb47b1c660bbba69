// SPDX-License-Identifier: LGPL-2.1-or-later
#include "writer/folder_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace dz {

namespace {

// Opens a folder below a root descriptor and refuses symbolic links on the way. OpenFolderBeneath
// first lets openat2 resolve the whole path; if that fails for whatever reason, it walks the
// components, which also makes missing folders and finds the part to report in FailedAt. NoOpenat2
// is shared by all threads and switches the first step off for the rest of the process.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Kernels before 5.6 (and some sandboxes) have no openat2: remembered once.
std::atomic<bool> NoOpenat2{false};

int OpenBeneathInOneCall(int Root, const std::string& Path)
{
#ifdef SYS_openat2
    if (!NoOpenat2.load(std::memory_order_relaxed)) {
        open_how How{};
        How.flags = FolderFlags;
        How.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long Fd = ::syscall(SYS_openat2, Root, Path.c_str(), &How, sizeof How);
        // These three errors are taken as the call being unavailable. Others, such as ENOENT,
        // concern this path alone and leave openat2 in use.
        if (Fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
            return static_cast<int>(Fd);
        NoOpenat2.store(true, std::memory_order_relaxed);
    }
#endif
    errno = ENOSYS;
    return -1;
}

}  // namespace

TDescriptor OpenFolderBeneath(int Root, const std::string& Path, bool Create, std::string& FailedAt)
{
    TDescriptor Whole(OpenBeneathInOneCall(Root, Path));
    if (Whole.Valid())
        return Whole;
    // One component at a time: each is opened without following a link, so
    // nothing that appears meanwhile can lead elsewhere.
    TDescriptor Current;
    int At = Root;
    size_t Start = 0;
    while (Start <= Path.size()) {
        size_t End = Path.find('/', Start);
        if (End == std::string::npos)
            End = Path.size();
        const std::string Name = Path.substr(Start, End - Start);
        int Fd = ::openat(At, Name.c_str(), FolderFlags);
        if (Fd < 0 && errno == ENOENT && Create) {
            // EEXIST means that someone else made the name since the open failed; it is then
            // opened under the same rules.
            if (::mkdirat(At, Name.c_str(), 0777) != 0 && errno != EEXIST) {
                FailedAt = Path.substr(0, End);
                return TDescriptor();
            }
            Fd = ::openat(At, Name.c_str(), FolderFlags);
        }
        if (Fd < 0) {
            if (errno == ELOOP)
                errno = ENOTDIR;
            FailedAt = Path.substr(0, End);
            return TDescriptor();
        }
        // The parent is closed only now that its child is open. At merely borrows the number, so
        // Root is never closed here.
        Current.Reset(Fd);
        At = Fd;
        Start = End + 1;
    }
    return Current;
}

}  // namespace dz
