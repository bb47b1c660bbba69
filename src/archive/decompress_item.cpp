// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/decompress_item.h"

#include "archive/decompress_archive.h"

namespace dz {

// Item hooks that leave property reads unguarded and hand change checks and output decisions to
// the owning read-only archive.
void TDzDecompressItem::GuardPropertyRead(ItemPropertyKind /*Kind*/) {}

void TDzDecompressItem::GuardPropertyWrite(ItemPropertyKind /*Kind*/)
{
    // An item whose archive is null or of another kind stays changeable.
    if (auto* Owner = dynamic_cast<TDzDecompressArchive*>(Archive))
        Owner->RejectWhileDecompressing();
}

bool TDzDecompressItem::PrepareItemExtraction(int32_t Index)
{
    auto* Owner = dynamic_cast<TDzDecompressArchive*>(Archive);
    return Owner != nullptr && Owner->PrepareItemExtraction(Index);
}

}  // namespace dz
