// SPDX-License-Identifier: LGPL-2.1-or-later
#include "libarchive/crc32.h"

#include <array>

namespace dz::libarchive {

namespace {

// Eight tables, so that eight bytes take one step: stored RAR items are read
// at disk speed, and a byte at a time would be slower than the disk.
using TTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr TTables MakeTables()
{
    TTables Tables{};
    for (uint32_t Byte = 0; Byte < 256; ++Byte) {
        uint32_t Crc = Byte;
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
        Tables[0][Byte] = Crc;
    }
    for (uint32_t Byte = 0; Byte < 256; ++Byte)
        for (size_t Table = 1; Table < Tables.size(); ++Table)
            Tables[Table][Byte] = (Tables[Table - 1][Byte] >> 8) ^ Tables[0][Tables[Table - 1][Byte] & 0xFF];
    return Tables;
}

constexpr TTables Tables = MakeTables();

}  // namespace

uint32_t UpdateCrc32(uint32_t Crc, const void* Data, size_t Size)
{
    const auto* Bytes = static_cast<const unsigned char*>(Data);
    Crc = ~Crc;
    for (; Size >= 8; Size -= 8, Bytes += 8) {
        const uint32_t Low = Crc ^ (static_cast<uint32_t>(Bytes[0]) | static_cast<uint32_t>(Bytes[1]) << 8 |
                                    static_cast<uint32_t>(Bytes[2]) << 16 | static_cast<uint32_t>(Bytes[3]) << 24);
        Crc = Tables[7][Low & 0xFF] ^ Tables[6][(Low >> 8) & 0xFF] ^ Tables[5][(Low >> 16) & 0xFF] ^
              Tables[4][Low >> 24] ^ Tables[3][Bytes[4]] ^ Tables[2][Bytes[5]] ^ Tables[1][Bytes[6]] ^
              Tables[0][Bytes[7]];
    }
    for (; Size > 0; --Size, ++Bytes)
        Crc = (Crc >> 8) ^ Tables[0][(Crc ^ *Bytes) & 0xFF];
    return ~Crc;
}

}  // namespace dz::libarchive
