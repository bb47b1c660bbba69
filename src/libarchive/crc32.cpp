// SPDX-License-Identifier: LGPL-2.1-or-later
#include "libarchive/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace dz::libarchive {

uint32_t UpdateCrc32(uint32_t Crc, const void* Data, size_t Size)
{
    // zlib's CRC-32 runs at several GB/s: stored items are checked at the
    // speed of the page cache. It counts in unsigned ints.
    const auto* Bytes = static_cast<const Bytef*>(Data);
    uLong Value = Crc;
    while (Size > 0) {
        const auto Step = static_cast<uInt>(std::min<size_t>(Size, UINT_MAX));
        Value = crc32(Value, Bytes, Step);
        Bytes += Step;
        Size -= Step;
    }
    return static_cast<uint32_t>(Value);
}

}  // namespace dz::libarchive
