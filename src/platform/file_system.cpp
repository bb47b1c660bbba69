// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dz_error.h"

namespace dz {

// Answers questions about paths, creates and deletes on the file system, and splits paths as plain
// text. The two existence checks use stat, so a symbolic link counts as what it points to and a
// failed query counts as absent; ForceDirectories and DeleteFileAt build on them.
bool FileExists(const std::string& Path)
{
    struct stat St {};
    return !Path.empty() && ::stat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

bool DirectoryExists(const std::string& Path)
{
    struct stat St {};
    return !Path.empty() && ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool ForceDirectories(const std::string& Path)
{
    if (Path.empty())
        throw EDzFileUtilsError("Unable to create directory");
    std::string Dir = Path;
    while (Dir.size() > 1 && Dir.back() == '/')
        Dir.pop_back();
    if (DirectoryExists(Dir))
        return true;
    // Walk up to the deepest existing ancestor, then create downwards.
    std::vector<std::string> Missing;
    // For a/b/c with only a present, Missing becomes a/b/c, a/b, and the loop below makes them in
    // reverse, parents first.
    for (std::string Cur = Dir; !Cur.empty() && !DirectoryExists(Cur);) {
        Missing.push_back(Cur);
        const auto Slash = Cur.find_last_of('/');
        if (Slash == std::string::npos || Slash == 0)
            break;
        Cur.resize(Slash);
    }
    for (auto It = Missing.rbegin(); It != Missing.rend(); ++It)
        if (::mkdir(It->c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    // mkdir reports EEXIST for a folder made meanwhile by another process and for a plain file
    // alike; only this check tells them apart.
    if (DirectoryExists(Dir))
        return true;
    errno = ENOTDIR;  // a file stands where a folder should be
    return false;
}

bool DeleteFileAt(const std::string& Path)
{
    // unlink removes a link itself, not its target; a link whose target is gone fails FileExists
    // and stays.
    return FileExists(Path) && ::unlink(Path.c_str()) == 0;
}

std::string ExecutableFolder()
{
    std::vector<char> Buffer(4096);
    // readlink writes no terminating NUL, so N alone gives the length of the text.
    const ssize_t N = ::readlink("/proc/self/exe", Buffer.data(), Buffer.size() - 1);
    if (N <= 0)
        return ".";
    return ExtractFileDir(std::string(Buffer.data(), static_cast<size_t>(N)));
}

std::string ExtractFileDir(const std::string& Path)
{
    const auto Slash = Path.find_last_of('/');
    if (Slash == std::string::npos)
        return {};
    if (Slash == 0)
        return "/";
    return Path.substr(0, Slash);
}

std::string ExtractFileName(const std::string& Path)
{
    const auto Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

}  // namespace dz
