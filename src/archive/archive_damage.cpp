// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/archive_damage.h"

#include <cstdio>

#include "platform/translation.h"

namespace dz {

namespace {

// The library's bits, seen on archives damaged on purpose (a flipped header
// bit, a cut tail, bytes appended, ...).
struct TDamageFlag {
    uint32_t Bit;
    const char* Text;
};

constexpr TDamageFlag DamageFlags[] = {
    {0x0002, DZ_TEXT("Headers error: the archive is damaged")},
    {0x0004, DZ_TEXT("Headers error in the encrypted archive: the password is wrong or the archive is damaged")},
    {0x0008, DZ_TEXT("The start of the archive is missing")},
    {0x0010, DZ_TEXT("The start of the archive could not be confirmed")},
    {0x0020, DZ_TEXT("Unexpected end of the archive: it is cut short")},
    {0x0040, DZ_TEXT("There is data after the end of the archive")},
    {0x0080, DZ_TEXT("Unsupported method in the archive")},
    {0x0100, DZ_TEXT("Unsupported feature in the archive")},
    {0x0200, DZ_TEXT("Data error in the archive")},
    {0x0400, DZ_TEXT("CRC error in the archive")},
};

}  // namespace

std::string ArchiveDamageText(uint32_t ErrorFlags)
{
    // Bit 0 means "not an archive", which an opened archive never carries.
    ErrorFlags &= ~1u;
    if (ErrorFlags == 0)
        return {};
    for (const TDamageFlag& Flag : DamageFlags)
        if ((ErrorFlags & Flag.Bit) != 0)
            return Tr(Flag.Text);
    char Flags[16];
    std::snprintf(Flags, sizeof Flags, "0x%X", ErrorFlags);
    return Tr("The archive is damaged (error flags %1)", {Flags});
}

}  // namespace dz
