// SPDX-License-Identifier: LGPL-2.1-or-later
// How one extraction ended, and how the window and the command line tell
// it: the line in the panel under the buttons, the desktop notification, the
// lines on the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/decompress_archive.h"

namespace dz {

struct TRunOutcome {
    // Where the items were placed in the target: the folder "<target>/<name>"
    // or, when that name was taken, "<target>/<name> (N)"; the archive's lone
    // entry itself (a folder or a file, under its own name) when it took the
    // folder's place; empty when the run placed none (no file or link was
    // written whole).
    std::string Folder;
    // Items written whole (files, folders, links) and placed; 0 when nothing
    // was placed.
    int64_t ItemsWritten = 0;
    // Items not written as stored, in the order they were met.
    std::vector<TItemFailure> Failures;
    // What the library reports about the archive as a whole; empty for none.
    std::string ArchiveError;
    // The error that ended the run early (a full disk, a library failure, the
    // target gone); empty for none.
    std::string Error;
    bool Cancelled = false;
    // The threads that extracted the items (see ExtractInParallel).
    unsigned Threads = 1;
    // Why the items were not spread over threads when the caller's own
    // settings were the reason: a line to show or log, no failure. Empty
    // otherwise.
    std::string Note;

    bool Succeeded() const { return Failures.empty() && ArchiveError.empty() && Error.empty() && !Cancelled; }
    // Something went wrong in a run that was not cancelled.
    bool Failed() const { return !Cancelled && (!Failures.empty() || !ArchiveError.empty() || !Error.empty()); }
};

// "Unpacked N items into <folder>", "N items could not be unpacked" or
// "Extraction has been aborted: N items kept in <folder>" ("1 item" for one).
std::string OutcomeText(const TRunOutcome& Outcome);

// Text from an archive (item names) fit for a terminal or a box: control
// characters become '?'.
std::string PrintableText(std::string Text);
// What went wrong, one line each, printable: the run's error, the archive's,
// then "path: reason" for every failed item. Empty for a run that succeeded
// or was only cancelled.
std::vector<std::string> FailureLines(const TRunOutcome& Outcome);
// The failure lines joined with a CR between them, for a box; empty for none.
std::string FailureDetails(const TRunOutcome& Outcome);

}  // namespace dz
