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
        return Items(std::max<int64_t>(static_cast<int64_t>(Outcome.Failures.size()), 1)) + " could not be unpacked";
    return "Unpacked " + Items(Outcome.ItemsWritten) + " into " + Outcome.Folder;
}

std::string PrintableText(std::string Text)
{
    for (auto& C : Text)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
            C = '?';
    return Text;
}

std::vector<std::string> FailureLines(const TRunOutcome& Outcome)
{
    std::vector<std::string> Lines;
    if (!Outcome.Error.empty())
        Lines.push_back(PrintableText(Outcome.Error));
    if (!Outcome.ArchiveError.empty())
        Lines.push_back(PrintableText(Outcome.ArchiveError));
    for (const TItemFailure& Failure : Outcome.Failures)
        Lines.push_back(PrintableText(Failure.Path + ": " + Failure.Reason));
    return Lines;
}

std::string FailureDetails(const TRunOutcome& Outcome)
{
    std::string Details;
    for (const std::string& Line : FailureLines(Outcome))
        Details += (Details.empty() ? "" : "\r") + Line;
    return Details;
}

}  // namespace dz
