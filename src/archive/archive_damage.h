// SPDX-License-Identifier: LGPL-2.1-or-later
// What a handler's error flags say about an archive as a whole.
#pragma once

#include <cstdint>
#include <string>

namespace dz {

// The condition the flags name, as one sentence ("Headers error: the archive
// is damaged"); the first named condition wins; empty for no flag.
std::string ArchiveDamageText(uint32_t ErrorFlags);

// The library's flag for an archive that ends too soon.
inline constexpr uint32_t kUnexpectedEndFlag = 0x0020;
// The library's flag for bytes after the archive's end.
inline constexpr uint32_t kDataAfterEndFlag = 0x0040;

}  // namespace dz
