// SPDX-License-Identifier: LGPL-2.1-or-later
// One fuzzing step shared by the fuzzer and the replay tests: the input is
// taken as an archive of one of a few formats, listed and extracted into a
// private folder; nothing may land outside it and nothing may crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dz::fuzz {

// What one input did, for replays that know what each kept input must do.
struct TFuzzOutcome {
    bool Opened = false;
    int32_t Items = 0;
    int64_t ItemsWritten = 0;
    // "path: reason" of every item not written.
    std::vector<std::string> ItemFailures;
    std::string ArchiveError;
    std::string Error;
};

// The first byte picks the format (its extension), the rest is the archive.
// Aborts the process when an extracted path escapes the private folder, or
// when a progress report goes backwards, below zero or above its total (a
// total of 0 is an unknown one: a damaged stream that does not tell its size).
TFuzzOutcome FuzzOneInput(const uint8_t* Data, size_t Size);

// The extensions the first byte chooses from, in order.
const char* const* FuzzExtensions(size_t* Count);

}  // namespace dz::fuzz
