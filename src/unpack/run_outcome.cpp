// SPDX-License-Identifier: LGPL-2.1-or-later
#include "unpack/run_outcome.h"

#include <algorithm>

#include "platform/translation.h"

namespace dz {

// Turns a finished run into display text: one summary sentence, in which a cancel outranks a
// failure, and cleaned failure lines that can be joined for a box.
std::string OutcomeText(const TRunOutcome& Outcome)
{
    // Clamped because a negative count would wrap to a huge unsigned number.
    const auto Written = static_cast<uint64_t>(std::max<int64_t>(Outcome.ItemsWritten, 0));
    const std::string Count = std::to_string(Outcome.ItemsWritten);
    if (Outcome.Cancelled)
        return Outcome.Folder.empty()
                   ? TrCount("Extraction has been aborted: %1 item kept", "Extraction has been aborted: %1 items kept",
                             Written, {Count})
                   : TrCount("Extraction has been aborted: %1 item kept in %2",
                             "Extraction has been aborted: %1 items kept in %2", Written, {Count, Outcome.Folder});
    if (Outcome.Failed()) {
        // Error or ArchiveError alone also counts as failed; with no failed items listed, the
        // floor gives 1, not 0.
        const auto Failed = std::max<uint64_t>(Outcome.Failures.size(), 1);
        return TrCount("%1 item could not be unpacked", "%1 items could not be unpacked", Failed,
                       {std::to_string(Failed)});
    }
    return TrCount("Unpacked %1 item into %2", "Unpacked %1 items into %2", Written, {Count, Outcome.Folder});
}

std::string PrintableText(std::string Text)
{
    // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
    // and become '?'.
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
    // The CR is added after cleaning, which would turn it into '?'; lines "a" and "b" give "a\rb".
    for (const std::string& Line : FailureLines(Outcome))
        Details += (Details.empty() ? "" : "\r") + Line;
    return Details;
}

}  // namespace dz
