// SPDX-License-Identifier: LGPL-2.1-or-later
// Length-prefixed wide strings allocated the way the codec library frees them:
// a 32-bit byte length stored just before the text, the block from malloc.
#pragma once

#include <cstdint>
#include <string_view>

#include "sevenzip/sevenzip_abi.h"

namespace dz::sevenzip {

BSTR SysAllocString(std::wstring_view Text);  // nullptr only when memory runs out
void SysFreeString(BSTR Text) noexcept;       // nullptr is allowed
uint32_t SysStringByteLen(BSTR Text) noexcept;

}  // namespace dz::sevenzip
