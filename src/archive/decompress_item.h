// SPDX-License-Identifier: LGPL-2.1-or-later
// The item class of read-only archives.
#pragma once

#include "archive/compression_item.h"

namespace dz {

class TDzDecompressItem : public TDzCompressionItem {
public:
    using TDzCompressionItem::TDzCompressionItem;

    void GuardPropertyRead(ItemPropertyKind Kind) override;
    // Refuses every change while the archive extracts.
    void GuardPropertyWrite(ItemPropertyKind Kind) override;
    // Asks the owning read-only archive to decide the item's output.
    bool PrepareItemExtraction(int32_t Index) override;
};

}  // namespace dz
