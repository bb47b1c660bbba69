// SPDX-License-Identifier: LGPL-2.1-or-later
// A run's private folder inside the target: everything is written there and
// the whole is put in place by one rename at the end, so that no other
// process (another run, the user) sees or mixes into a half-written result.
#pragma once

#include <string>
#include <vector>

#include "writer/descriptor.h"
#include "writer/writer_errors.h"

namespace dz {

inline constexpr const char* StagingNamePrefix = ".dozidevo-";

// A symbolic link taken out of a result: its path below the private folder
// (clean components joined by '/') and its target.
struct TRemovedLink {
    std::string Path;
    std::string Target;
};

class TStagingFolder {
public:
    // Makes a fresh hidden folder ".dozidevo-XXXXXX" (mode 0700, a name no
    // one else holds) inside Target. Raises EFileStreamError.
    explicit TStagingFolder(const std::string& Target);
    // Discards the folder unless it was committed.
    ~TStagingFolder();
    TStagingFolder(const TStagingFolder&) = delete;
    TStagingFolder& operator=(const TStagingFolder&) = delete;

    // The folder itself, to write into.
    int Folder() const { return FFolder.Get(); }
    // The target, for putting entries in place.
    int TargetFolder() const { return FTarget.Get(); }
    const std::string& Name() const { return FName; }
    // Target + "/" + Name().
    std::string Path() const;

    // Gives the folder the umask's ordinary folder mode and renames it into
    // the target as FolderName, or the first free "FolderName (N)". Answers
    // the full path of the folder used. Raises EFileStreamError (EDzTreeLost
    // when the folder itself is gone).
    std::string Commit(const std::string& FolderName);
    // The name of the folder's one entry when it holds one alone and that is
    // a folder or a regular file; empty otherwise.
    std::string SoleEntryName() const;
    // When the folder holds one entry alone, a folder or a regular file named
    // Name, puts that entry in place of the folder around it (as Name or the
    // first free "Name (N)") and removes the emptied folder: an archive that
    // already wraps its content in the destination's name does not get it
    // twice. Answers the entry's full path; empty, with nothing changed, for
    // any other content. Raises EFileStreamError.
    std::string CommitSoleEntry(const std::string& Name);
    // When the folder holds one folder alone named Name (what CommitSoleEntry
    // puts in place), removes every symbolic link inside it whose target,
    // read from the link's own folder, leads out of that folder
    // (LinkTargetStaysInside measured from it), and answers them, by path.
    // Measured from the private folder they kept inside the tree; once the
    // entry alone takes the destination's place they would not. Nothing
    // changes for any other content. Raises EFileStreamError, naming the
    // entry where it was to go, when such a link cannot be removed or a folder
    // of the entry cannot be looked through.
    std::vector<TRemovedLink> RemoveLinksLeavingSoleEntry(const std::string& Name);
    // Removes the folder and all it holds, through descriptors, never
    // following a link. Nothing happens once committed.
    void Discard() noexcept;

    // How Commit's messages name the folder: where its content was to go,
    // when the caller knows; Path() when empty.
    std::string ShownAs;

private:
    // The folder's one entry when it is named Name and is a folder or a
    // regular file (a lone link stays in its folder: moved up, what it points
    // to would change); its mode, 0 for none.
    mode_t SoleEntryType(const std::string& Name) const;

    std::string FTargetPath;
    TDescriptor FTarget;
    TDescriptor FFolder;
    std::string FName;
    bool FDone = false;
};

}  // namespace dz
