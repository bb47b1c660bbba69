// SPDX-License-Identifier: LGPL-2.1-or-later
// Items read through libarchive: their properties from an entry's header,
// and their data written to the item's output at the offsets libarchive
// gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/compression_item.h"
#include "libarchive/libarchive_reader.h"

namespace dz {

// Path, attributes with the Unix mode, mode, link targets, size and times,
// as the codec library's handlers give them.
void DescribeItem(TDzCompressionItem& Item, const libarchive::TEntry& Entry);

// Writes Size bytes at Offset of the item's output, made on first use.
// Raises what making or writing the output raises.
void WriteItemDataAt(TDzCompressionItem& Item, const void* Data, size_t Size, int64_t Offset);

}  // namespace dz
