// SPDX-License-Identifier: LGPL-2.1-or-later
// The CRC-32 of zip, gzip and RAR (reflected polynomial 0xEDB88320), for the
// checks libarchive 3.6 leaves undone and the stored zip items copied apart
// from the codec library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dz::libarchive {

// The CRC of Size more bytes after those that gave Crc (0 to start).
uint32_t UpdateCrc32(uint32_t Crc, const void* Data, size_t Size);

}  // namespace dz::libarchive
