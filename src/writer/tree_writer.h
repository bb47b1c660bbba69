// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes a tree of files, folders and links below one root folder, reached
// only through directory descriptors: no path is ever resolved from outside
// the root, no link is followed, and nothing that already stands at a name is
// written through (an entry in the way of a file or link is replaced, a
// folder is never replaced). Paths are relative to the root: components
// joined by '/', none empty, "." or "..".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_stream.h"
#include "writer/descriptor.h"
#include "writer/writer_errors.h"

namespace dz {

// Access and modification times; an absent one is left as it is.
struct TEntryTimes {
    std::optional<timespec> Access;
    std::optional<timespec> Modification;
};

// A file being written: its stream, and where it lies, so that it can be
// finished or removed without its path being resolved again.
class TWrittenFile : public TFileStream {
public:
    TWrittenFile(int Handle, const std::string& DisplayName, std::shared_ptr<const TDescriptor> Folder,
                 std::string Name);
    int Folder() const { return FFolder->Get(); }
    const std::string& Name() const { return FName; }
    // Removes the file, if its name still holds the file made; works while
    // it is open.
    bool Remove();

private:
    // Shared with the writer's cache: a file holds its folder open without a
    // descriptor of its own.
    std::shared_ptr<const TDescriptor> FFolder;
    std::string FName;
};

class TTreeWriter {
public:
    // Root: the folder written into, kept open; DisplayRoot names it in
    // messages about the root itself.
    TTreeWriter(TDescriptor Root, std::string DisplayRoot);

    int Root() const { return FRoot->Get(); }

    // Makes the folder and its missing parents; Mode and Times are applied by
    // Finish, after the folder's content.
    void MakeFolder(const std::string& Path, std::optional<mode_t> Mode, const TEntryTimes& Times);
    // Creates the file new (its folders as needed), replacing a file or link
    // of that name. Raises EFileStreamError naming Path.
    std::unique_ptr<TWrittenFile> CreateFile(const std::string& Path);
    // After the data: permission bits (without setuid, setgid and sticky,
    // masked by the umask) and times, through the open file.
    bool FinishFile(TWrittenFile& File, std::optional<mode_t> Mode, const TEntryTimes& Times);
    // A symbolic link, made only when LinkTargetStaysInside; raises
    // EDzItemRefused otherwise.
    void MakeSymbolicLink(const std::string& Path, const std::string& Target, const TEntryTimes& Times);
    // A hard link to a regular file already below the root; raises
    // EDzItemRefused "Hard link target not found" otherwise.
    void MakeHardLink(const std::string& Path, const std::string& TargetPath);
    // Applies the folders' modes and times, deepest first.
    void Finish();

    // The permission bits an entry gets for an archive's mode.
    mode_t PermissionBits(mode_t Mode) const { return Mode & 0777 & ~FUmask; }

private:
    struct TDeferredFolder {
        std::string Path;
        std::optional<mode_t> Mode;
        TEntryTimes Times;
    };

    using TSharedFolder = std::shared_ptr<const TDescriptor>;

    // The folder's descriptor, from the cache or opened (and, with Create,
    // made) beneath the nearest cached ancestor; it stays open while held,
    // also after it leaves the cache. Raises EFileStreamError "Cannot create
    // folder" / "Cannot open folder".
    TSharedFolder Folder(const std::string& Path, bool Create);
    // Makes room for a new entry: removes what stands at Name unless it is a
    // folder. False, errno set, when it cannot.
    bool ClearName(int Parent, const std::string& Name);
    // Raises EDzTreeLost when the root itself was removed; used when a
    // creation fails with ENOENT.
    void RaiseIfRootLost() const;
    [[noreturn]] void RaiseFor(const char* What, const std::string& Path, int Errno) const;

    TSharedFolder FRoot;
    std::string FDisplayRoot;
    mode_t FUmask;
    std::unordered_map<std::string, TSharedFolder> FFolders;
    std::vector<TDeferredFolder> FDeferred;
};

}  // namespace dz
