// One fuzzing step shared by the fuzzer and the replay tests: the input is
// taken as an archive of one of a few formats, listed and extracted into a
// private folder; nothing may land outside it and nothing may crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dz::fuzz {

// The first byte picks the format (its extension), the rest is the archive.
// Aborts the process when an extracted path escapes the private folder.
void FuzzOneInput(const uint8_t* Data, size_t Size);

// The extensions the first byte chooses from, in order.
const char* const* FuzzExtensions(size_t* Count);

}  // namespace dz::fuzz
