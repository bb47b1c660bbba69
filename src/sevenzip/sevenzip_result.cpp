// SPDX-License-Identifier: LGPL-2.1-or-later
#include "sevenzip/sevenzip_result.h"

#include <cstdio>

#include "platform/dz_error.h"
#include "platform/result_text.h"
#include "platform/translation.h"

namespace dz::sevenzip {

// Turns failing library codes into exceptions and class ids into text; E_ABORT passes like S_OK,
// so a caller that must notice an abort has to look at the code itself.
void CheckSevenzipResult(HRESULT Code)
{
    if (Code == S_OK || Code == E_ABORT)
        return;
    char Hex[16];
    std::snprintf(Hex, sizeof Hex, "%.8X", static_cast<unsigned>(Code));
    throw EDzCompressionError(Tr("Sevenzip: Error result (%1) \"%2\"", {Hex, ResultCodeText(Code)}));
}

std::string GuidToString(const GUID& Id)
{
    // Braces, 32 digits and 4 hyphens make 38 characters, 39 with the terminator.
    char Text[40];
    std::snprintf(Text, sizeof Text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Id.Data1, Id.Data2,
                  Id.Data3, Id.Data4[0], Id.Data4[1], Id.Data4[2], Id.Data4[3], Id.Data4[4], Id.Data4[5],
                  Id.Data4[6], Id.Data4[7]);
    return Text;
}

}  // namespace dz::sevenzip
