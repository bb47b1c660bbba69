/*
 * Gives a hard link's file its content by copying bytes from an item extracted earlier. The target
 * is first turned into a path below the destination, then resolved to its real place and opened,
 * and each of these checks can answer false. They all come before the output is opened, because
 * opening may create it. From that point on a failed system call throws instead.
 */
#include "archive/hard_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/decompress_archive.h"
#include "platform/dz_error.h"

namespace dz {

namespace {

// Closes its descriptor on every way out, thrown errors included. A negative value from a failed
// open is left alone, and copying is barred because two owners would close the same number twice.
class TFd {
public:
    explicit TFd(int AFd) : Fd(AFd) {}
    ~TFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Fd;
};

// Resolves symbolic links and dot parts. A path that does not exist gives an empty string, which
// the caller takes as a refusal.
std::string RealPath(const std::string& Path)
{
    char Resolved[PATH_MAX];
    return ::realpath(Path.c_str(), Resolved) != nullptr ? std::string(Resolved) : std::string();
}

// Reads errno, so call it directly after the failed call, before anything else can overwrite the
// value.
[[noreturn]] void RaiseFileError(const char* Verb, const std::string& FileName)
{
    throw EFileStreamError(Verb, FileName, errno);
}

}  // namespace

bool CopyHardLinkedContent(const std::string& Destination, const std::string& LinkTarget, const std::string& Output)
{
    const std::string Contained = ContainedItemPath(LinkTarget);
    if (Contained.empty())
        return false;
    std::string Folder = Destination;
    if (!Folder.empty() && Folder.back() != '/')
        Folder += '/';
    const std::string Source = Folder + Contained;
    if (Source == Output)
        return false;

    // Folders of the destination that were there before could be links to
    // elsewhere: the source's real place must lie inside.
    const std::string RealFolder = RealPath(Folder);
    const std::string RealSource = RealPath(Source);
    // The added slash makes the match end at a folder boundary: with RealFolder "/a/out", the
    // source "/a/out2/f" is compared as "/a/out2" against "/a/out/" and refused.
    if (RealFolder.empty() || RealSource.empty() || RealSource.compare(0, RealFolder.size() + 1, RealFolder + "/") != 0)
        return false;
    TFd In(::open(RealSource.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat SourceStat {};
    // Asks the open descriptor, not the path, so the type checked belongs to the very file that is
    // read.
    if (In.Fd < 0 || ::fstat(In.Fd, &SourceStat) != 0 || !S_ISREG(SourceStat.st_mode))
        return false;

    // Opened without truncating: an output that is the source itself under
    // another name must not be emptied.
    TFd Out(::open(Output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (Out.Fd < 0)
        RaiseFileError("Cannot create file", Output);
    struct stat OutputStat {};
    if (::fstat(Out.Fd, &OutputStat) != 0)
        RaiseFileError("Cannot open file", Output);
    // Device and inode together identify a file, whatever its name. The content is already in
    // place, and truncating would destroy it.
    if (OutputStat.st_dev == SourceStat.st_dev && OutputStat.st_ino == SourceStat.st_ino)
        return true;
    if (::ftruncate(Out.Fd, 0) != 0)
        RaiseFileError("Cannot set the size of file", Output);
    std::vector<char> Buffer(1 << 16);
    for (;;) {
        const ssize_t Got = ::read(In.Fd, Buffer.data(), Buffer.size());
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            RaiseFileError("Cannot read file", Source);
        if (Got == 0)
            break;
        // A write may take fewer bytes than offered: if 40000 of 65536 are taken, the next round
        // offers the remaining 25536 from offset 40000.
        for (ssize_t Done = 0; Done < Got;) {
            const ssize_t Put = ::write(Out.Fd, Buffer.data() + Done, static_cast<size_t>(Got - Done));
            if (Put < 0 && errno == EINTR)
                continue;
            if (Put < 0)
                RaiseFileError("Cannot write file", Output);
            Done += Put;
        }
    }
    return true;
}

}  // namespace dz
