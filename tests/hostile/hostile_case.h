// SPDX-License-Identifier: LGPL-2.1-or-later
// One hostile or broken archive, made by tests/hostile/make-hostile-samples, with
// the outcome Dozidevo must hold to, and the check that runs it through
// dozidevo-cli and through the archive layer (trial and extraction as the
// window does).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dz::test {

// The sample makers' contents.
extern const char* const LinkPrefix;
extern const std::string Payload;  // what every hostile item holds
extern const std::string FirstText;
extern const std::string SecondBin;

struct THostileCase {
    std::string Name;      // the case of make-hostile-samples
    std::string Password;  // given with -p; none when empty
    int ExitCode;          // dozidevo-cli's
    // The whole of standard error; empty for none. "{DEST}" stands for the
    // destination folder, "{OUT}" for the folder the sample was made in.
    std::string Error;
    // Every file expected below the destination (path, content); "{OUT}" is
    // replaced as above, "{OUTREL}" by that folder without its leading '/'.
    // A content starting with LinkPrefix expects a symbolic link to the rest.
    std::vector<std::pair<std::string, std::string>> Files;
    // Empty folders made on the way to an item that then failed may stay.
    bool EmptyFoldersLeft = false;
    bool ThroughLayer = true;
    // Whether the destination folder is placed (and printed); by default
    // when the run succeeded or any file is expected.
    std::optional<bool> Placed = std::nullopt;
    // The cases' trees lie in the archive's folder: the runs ask for it
    // (--folder), unless this case is about the archive's lone entry taking
    // the destination's place, as it does by default.
    bool LoneEntryPlaced = false;
};

// The case, run with the default placement: its lone entry placed itself.
inline THostileCase LoneEntryPlaced(THostileCase Case)
{
    Case.LoneEntryPlaced = true;
    return Case;
}

void PrintTo(const THostileCase& Case, std::ostream* Out);

// Makes the sample in a fresh temporary folder, extracts it both ways and
// checks: the exit code (never a signal), the text, the destination's tree,
// no item left by a failed item, and not one byte changed anywhere else in
// the temporary folder.
void CheckHostileCase(const THostileCase& Case);

}  // namespace dz::test
