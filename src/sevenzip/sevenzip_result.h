// SPDX-License-Identifier: LGPL-2.1-or-later
// Turning library result codes into the archive layer's error.
#pragma once

#include <string>

#include "sevenzip/compression_error.h"
#include "sevenzip/sevenzip_abi.h"

namespace dz::sevenzip {

// Passes S_OK and E_ABORT; raises EDzCompressionError
// "Sevenzip: Error result (XXXXXXXX) "text"" for every other code.
void CheckSevenzipResult(HRESULT Code);

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case digits.
std::string GuidToString(const GUID& Id);

}  // namespace dz::sevenzip
