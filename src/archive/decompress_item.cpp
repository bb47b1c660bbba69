// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/decompress_item.h"

#include "archive/decompress_archive.h"

namespace dz {

void TDzDecompressItem::GuardPropertyRead(ItemPropertyKind /*Kind*/) {}

void TDzDecompressItem::GuardPropertyWrite(ItemPropertyKind /*Kind*/)
{
    if (auto* Owner = dynamic_cast<TDzDecompressArchive*>(Archive))
        Owner->RejectWhileDecompressing();
}

bool TDzDecompressItem::PrepareItemExtraction(int32_t Index)
{
    auto* Owner = dynamic_cast<TDzDecompressArchive*>(Archive);
    if (Owner == nullptr)
        return false;
    // The fields themselves are decided, not set: no guard, no marks.
    TOutput& Out = Output();
    const bool Decides = Out.DiskFileName.empty() && Out.Stream == nullptr;
    const bool Result = Owner->PrepareItemExtraction(Index, Out.DiskFileName, Out.Stream, OwnsStream);
    if (Decides)
        Out.DiskFileNameDecided = !Out.DiskFileName.empty();
    return Result;
}

}  // namespace dz
