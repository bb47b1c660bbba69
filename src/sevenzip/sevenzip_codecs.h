// SPDX-License-Identifier: LGPL-2.1-or-later
// Which decoders the loaded codec library carries. Some builds lack a codec
// (Debian's leaves out RAR's, which is not free software); formats whose
// items need it are then read by another decoder.
#pragma once

#include <initializer_list>
#include <string>

namespace dz::sevenzip {

// True when the library loads and offers a decoder under every one of Names
// (method names as the library gives them, "Rar3", "Rar5", ...). The list is
// read from the library once per process.
bool SevenzipHasDecoders(std::initializer_list<const wchar_t*> Names);

}  // namespace dz::sevenzip
