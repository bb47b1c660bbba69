// SPDX-License-Identifier: LGPL-2.1-or-later
// Filling an item from a handler's answers for one index.
#pragma once

#include <cstdint>

#include "archive/compression_item.h"
#include "sevenzip/sevenzip_abi.h"

namespace dz {

void LoadItemProperties(sevenzip::IInArchive* Handler, int32_t Index, TDzCompressionItem* Item);

}  // namespace dz
