// SPDX-License-Identifier: LGPL-2.1-or-later
#include "unpack/run_outcome.h"

#include <algorithm>

namespace dz {

namespace {

std::string Items(int64_t Count)
{
    return std::to_string(Count) + (Count == 1 ? " item" : " items");
}

}  // namespace

std::string OutcomeText(const TRunOutcome& Outcome)
{
    if (Outcome.Cancelled)
        return "Extraction has been aborted: " + Items(Outcome.ItemsWritten) + " kept" +
               (Outcome.Folder.empty() ? std::string() : " in " + Outcome.Folder);
    if (Outcome.Failed())
        return Items(std::max<int64_t>(Outcome.ItemsFailed, 1)) + " could not be unpacked";
    return "Unpacked " + Items(Outcome.ItemsWritten) + " into " + Outcome.Folder;
}

}  // namespace dz
