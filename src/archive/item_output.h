// SPDX-License-Identifier: LGPL-2.1-or-later
// Where one item's data goes, chosen once for the item: a file made through
// the tree writer below the destination (the normal case), a file named in
// full, or a stream the caller gave. Each opens its stream on first use,
// finishes by one rule (times, mode, a link's target) and can be discarded.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/disk_stream.h"
#include "platform/file_time.h"
#include "platform/stream.h"
#include "platform/translation.h"

namespace dz {

class TTreeWriter;

// What an item becomes on disk.
enum class TItemOutputKind : uint8_t { File, Folder, SymbolicLink, HardLink, Special };

// The reason of an item that is refused for what it is.
inline constexpr const char* SpecialFileRefusal = DZ_TEXT("FIFO, device or socket: not created");

// The times an output gets, each absent one stood in for by the others:
// modification by creation, then access; creation by modification, then
// access.
struct TItemOutputTimes {
    std::optional<TFileTime> Creation;
    std::optional<TFileTime> Access;
    std::optional<TFileTime> Modification;

    static TItemOutputTimes Of(std::optional<TFileTime> Creation, std::optional<TFileTime> Access,
                               std::optional<TFileTime> Modification);
};

// What finishing an output applies, decided by the item once for every kind.
struct TItemFinishing {
    TItemOutputKind Kind = TItemOutputKind::File;
    TItemOutputTimes Times;
    // Permission bits as stored; absent for archives made elsewhere.
    std::optional<mode_t> Mode;
    // A symbolic link's target as stored; empty when the link carries it as
    // its data.
    std::string SymbolicLinkTarget;
    // A hard link's target, below the destination.
    std::string HardLinkTarget;
};

class TItemOutput {
public:
    virtual ~TItemOutput() = default;

    // The stream the data goes to, opened on the first call after a release;
    // null when the output takes no data. Made is set when this call made a
    // new file (one to remove when the item is left without a result).
    virtual TStream* Open(bool& Made) = 0;
    // The stream open now; null before Open and after Release.
    virtual TStream* Current() const = 0;
    // The data is all there: the stream is let go, what it made stays until
    // finished or discarded.
    virtual void Release() = 0;
    // Times, mode and a link's target applied (an item whose data never came
    // gets an empty file here); true when the times were stamped.
    virtual bool Finish(const TItemFinishing& What) = 0;
    // Removes what this output made; true when a file was removed.
    virtual bool Discard() = 0;
    // The file named in full; empty for the other kinds.
    virtual const std::string& FileName() const;
    // Whether what the output took stays where it went, whatever follows
    // (a stream the caller gave, such as standard output), rather than
    // going with a discarded file.
    virtual bool KeepsWhatItTook() const { return false; }
};

// The item's entry at Path below Writer's root (empty for the root itself,
// which takes neither data nor times). Folders, links and special files get
// no file: what data they carry is kept aside (a link's target) or dropped.
std::unique_ptr<TItemOutput> WriterOutput(TTreeWriter& Writer, std::string Path, TItemOutputKind Kind);
// A file opened by its full name in Mode; finishing gives it the times alone
// (what else it is stays the caller's affair).
std::unique_ptr<TItemOutput> NamedFileOutput(std::string FileName, StreamAccessMode Mode);
// The caller's stream, freed on release when Owned holds then (the flag is
// read where it lives, as the caller may set it after the stream).
// Nothing to finish or discard.
std::unique_ptr<TItemOutput> GivenStreamOutput(TStream* Stream, const bool& Owned);

}  // namespace dz
