// SPDX-License-Identifier: LGPL-2.1-or-later
// The road of one unpack request, free of any window: the checks in their
// order with their texts, opening the archive by trial, the destination
// folder, and the extraction with progress and cancel. The window and the
// command line both go this way.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/decompress_archive.h"
#include "sevenzip/sevenzip_library.h"

#include "platform/translation.h"
#include "unpack/run_outcome.h"
#include "unpack/volume_names.h"

namespace dz {

inline constexpr const char* TextNeedRealFileAndFolder = DZ_TEXT("Need a real file and a real folder.");
inline constexpr const char* TextOpenFailed = DZ_TEXT("ayeeee...puked on that one...no extraction...");
inline constexpr const char* TextExtractionAborted = DZ_TEXT("Extraction has been aborted.");
// The second line under TextOpenFailed: which case it was (besides the
// password's own errors, a missing volume and the last candidate's error).
inline constexpr const char* TextNoFormatReads = DZ_TEXT("No format reads this file.");
inline constexpr const char* TextItemListEncrypted = DZ_TEXT("The item list is encrypted: a password is needed.");

// The codec library must lie beside the executable.
bool SevenzipLibraryBesideExecutable();
// "File needed for extraction not found: " + CR + executable folder + "/7z.so".
std::string LibraryMissingText();
// The archive path names an existing regular file (a folder, a FIFO or a
// device does not count).
bool ArchivePathAcceptable(const std::string& ArchivePath);
// Empty when the archive can be opened for reading; otherwise
// "Cannot read the file: <the system's reason>".
std::string ArchiveUnreadableText(const std::string& ArchivePath);
// The target names an existing folder.
bool TargetFolderAcceptable(const std::string& TargetFolder);


// How a front end answered a password question.
enum class TPasswordAnswer {
    Given,      // Password holds the answer
    Cancelled,  // the user cancelled the run
    NotAsked,   // no one can be asked (no terminal, no questions left)
};
// Asks for the password of ArchiveName when the decoder needs one. Note is
// empty for the first question of a run and names what went wrong before
// another one ("Wrong password for "x.zip""). Called on the thread that opens
// or extracts.
using TPasswordPrompt =
    std::function<TPasswordAnswer(const std::string& ArchiveName, const std::string& Note, std::wstring& Password)>;

// Why OpenArchiveByTrial answered no archive.
struct TOpenFailure {
    // The second line under TextOpenFailed: TextNoFormatReads,
    // TextItemListEncrypted, "Cannot read the file: <the system's reason>",
    // the password's error, a missing volume, or the last candidate's error.
    std::string Reason;
    // The password question was cancelled: no failure to show.
    bool Cancelled = false;
    // The classes tried (their class names), in order: with the last
    // password tried, the one that opened the archive last.
    std::vector<std::string> Tried;
    // What each class tried and unable to read the file said, in turn
    // ("<class>: <message>"), the ones Reason does not show among them.
    std::vector<std::string> Trials;
};

// Opens the archive (from its first volume, FirstVolumePath) by trial and
// answers the first archive that lists its items; nullptr when none does.
// Tried in turn: every read-only class whose masks match the path, in
// registration order; then every class not tried yet whose library signature
// stands at the start of the file, in registration order; then, for a ".001"
// file whose name and start tell no format, the split class's own listing of the
// numbered parts, joined into one file. A final ".001"
// makes it a split archive read through the volume mask
// "<path without .001>.%.3d". The password is known to the archive before
// listing, so archives with encrypted item lists open; when none was given,
// AskPassword (if any) is asked when the decoder needs one, and asked again
// after a wrong one; the archive keeps the password that opened it. A format
// that asked for a password reads the file: no further class is tried.
// NameEncoding forces the code page of legacy item names (detected when
// empty). Raises nothing for archives that cannot be opened; Failure (when
// given) then says why.
// A codec library that cannot be loaded raises ESevenzipLoadError, and
// running out of memory raises std::bad_alloc: neither is taken for "this
// class cannot read the file".
std::unique_ptr<TDzDecompressArchive> OpenArchiveByTrial(const std::string& ArchivePath,
                                                         const std::wstring& Password = {},
                                                         const std::string& NameEncoding = {},
                                                         TOpenFailure* Failure = nullptr,
                                                         const TPasswordPrompt& AskPassword = {});

// The destination sub-folder name: the archive's file name without its final
// extension; the whole file name when that would leave "", "." or "..".
std::string ArchiveFolderName(const std::string& ArchivePath);
// A compressed tarball's destination name: ArchiveFolderName without the
// ".tar" it leaves (proj.tar.gz -> proj; proj.tgz -> proj already), numbered
// parts named as the whole (proj.tar.gz.001 -> proj).
std::string TarballFolderName(const std::string& ArchivePath);
// Target + "/" + ArchiveFolderName(FirstVolumePath(ArchivePath)).
std::string ExtractionDestination(const std::string& TargetFolder, const std::string& ArchivePath);

// Progress values scaled for a bar whose range must stay within 16 bits.
struct TScaledProgress {
    uint32_t Maximum;
    uint32_t Position;
};
TScaledProgress ScaleProgress(int64_t Position, int64_t Maximum);

// Called on the extracting thread at every progress report, with the
// archive's own values (bytes while extracting).
using TExtractionProgress = std::function<void(int64_t Position, int64_t Maximum)>;

// The archive that an unpack reads through in one pass: the tar or cpio of a
// compressed stream (known by its content), the tar of a deb package, the
// cpio payload of an rpm package, opened on its decoded stream; with
// OneLayer, or else, a plain tar holding sparse members, read again in one
// pass so that they come out whole. nullptr for any other archive (and for a
// stream that holds no such archive after all). Archive must outlive it.
std::unique_ptr<TDzDecompressArchive> OpenArchiveInside(TDzDecompressArchive& Archive, bool OneLayer = false);
// Lists every item of what OpenArchiveInside gave, reading its stream through
// once (it cannot be extracted afterwards). Raises the stream's damage, the
// items before it listed.
void ListArchiveInside(TDzDecompressArchive& Inner);

// Where an unpack puts what it extracted in the target.
enum class TPlacement {
    // An archive whose top level holds one entry alone, a folder or a file
    // of any name, gives that entry under its own name (proj-main.zip holding
    // only proj/ gives proj); any other archive gives the folder named after
    // the archive.
    LoneEntry,
    // Always the folder named after the archive, every item inside it.
    ArchiveFolder,
};

// What a run does besides writing every item into the destination.
struct TRunChoice {
    // Whether the item of this path (as stored, '/' between folders) is
    // taken; every item when empty. Only the items taken are decoded where
    // the format can pass over the others (a solid block is decoded up to
    // the last item taken from it).
    std::function<bool(const std::string& Path, bool Folder)> Takes;
    // Each taken item's data goes into a stream made by this (owned by the
    // run) instead of a file in the destination: nothing is written, no
    // private folder is made and nothing is placed. Called on the thread that
    // decodes the item, one item at a time on each thread.
    std::function<TStream*(TDzCompressionItem& Item)> Sink;
    // The items come out in archive order, on one thread (a sink that
    // writes them one after the other).
    bool InOrder = false;
    // Where what is written goes in the target.
    TPlacement Placement = TPlacement::LoneEntry;
};

// The worker's body. Unless OneLayer, a compressed tarball (a GZip, BZip2, Xz,
// Zstd, Z or Lzma archive whose one item is a tar), a deb package and an rpm
// package are read through to the files of their tar (an rpm: its cpio
// payload), in one pass, named
// TarballFolderName(FirstVolumePath(ArchivePath)); any other archive (and a
// tarball whose stream holds no tar after all) is extracted as it is, named
// ArchiveFolderName(FirstVolumePath(ArchivePath)). It hands the archive the
// password (an empty one keeps the archive's own, typed while it was opened)
// and a progress handler that reports to OnProgress and turns
// CancelRequested into AbortRequested at that report, then extracts
// everything, every item tried, into a fresh private folder inside
// TargetFolder and renames it into place under that name or the first free
// "<name> (N)" (every name cut to fit the file system); with
// Choice.Placement LoneEntry, when the folder holds one entry alone, a
// folder or a file of any name, the entry takes the folder's place under its
// own name (or the first free "<entry> (N)"), its symbolic links measured
// from it: those that would leave it are removed and listed as failed items.
// Lone means every item of the archive lies under that one name, not only
// what was written; the files of a deb or rpm package (rooted at the
// system's root) take the folder's place only when their lone entry bears
// its name. A run that wrote no file
// or link whole because of a failure or a cancel removes that folder (the
// folders of the item list are no result, unless the archive holds folders
// alone); an archive without items still gives its empty folder. A password
// that is missing or wrong ends the run with its error and keeps nothing of it;
// AskPassword (if any) is asked when the decoder needs a password that was
// not given, and again after a wrong one, the run then starting over.
// Threads above 1 spread the items over that many threads where they are
// written independently (ExtractInParallel); OnProgress is then called from
// any of them, one call at a time, with the sum over all. Choice narrows the
// items and sends their data elsewhere (see TRunChoice); with a sink,
// TargetFolder is not used and Folder stays empty. Where the caller's own
// handlers on the archive keep the run on one thread, Note says so. Raises
// nothing.
TRunOutcome RunExtraction(TDzDecompressArchive& Archive, const std::string& ArchivePath, const std::string& TargetFolder,
                          const std::wstring& Password, const std::atomic<bool>& CancelRequested,
                          const TExtractionProgress& OnProgress, const TPasswordPrompt& AskPassword = {},
                          bool OneLayer = false, unsigned Threads = 1, const TRunChoice& Choice = {});

// The thread count of an extraction when none is asked for: the online
// cores, at most 8.
unsigned DefaultThreadCount();

}  // namespace dz
