// SPDX-License-Identifier: LGPL-2.1-or-later
// The text shown after a library result code in error messages.
#pragma once

#include <cstdint>
#include <string>

namespace dz {

// strerror of the low 16 bits for 0x8800xxxx and 0x8007xxxx codes, a short
// text of our own for the common COM codes, empty otherwise. Trailing blanks,
// line breaks and full stops are removed.
std::string ResultCodeText(int32_t Code);

}  // namespace dz
