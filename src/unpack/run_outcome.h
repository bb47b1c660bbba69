// SPDX-License-Identifier: LGPL-2.1-or-later
// How an extraction ended, as the window tells it: the line in the panel
// under the buttons and the desktop notification say the same.
#pragma once

#include <cstdint>
#include <string>

namespace dz {

struct TRunOutcome {
    // Where the items are; empty when none was kept.
    std::string Folder;
    int64_t ItemsWritten = 0;
    // Items of the archive that could not be unpacked.
    int64_t ItemsFailed = 0;
    // What went wrong, one line each (CR between lines); empty for none.
    std::string Details;
    bool Cancelled = false;

    bool Failed() const { return !Cancelled && (ItemsFailed > 0 || !Details.empty()); }
};

// "Unpacked N items into <folder>", "N items could not be unpacked" or
// "Extraction has been aborted: N items kept in <folder>" ("1 item" for one).
std::string OutcomeText(const TRunOutcome& Outcome);

}  // namespace dz
