// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/result_text.h"

#include <cstring>

#include "platform/translation.h"

namespace dz {

// Turns a result code into a message by trying the listed codes first, then the system's error
// texts, and last trims the end so that a caller can add its own punctuation.
std::string ResultCodeText(int32_t Code)
{
    const auto U = static_cast<uint32_t>(Code);
    std::string Text;
    switch (U) {
    case 0x00000000u: Text = Tr("The operation completed successfully"); break;
    case 0x00000001u: Text = Tr("Incorrect function"); break;
    case 0x80004001u: Text = Tr("Not implemented"); break;
    case 0x80004002u: Text = Tr("No such interface supported"); break;
    case 0x80004004u: Text = Tr("Operation aborted"); break;
    case 0x80004005u: Text = Tr("Unspecified error"); break;
    case 0x8007000Eu: Text = Tr("Not enough memory resources are available to complete this operation"); break;
    case 0x80070057u: Text = Tr("The parameter is incorrect"); break;
    default:
        // 0x80070005 gives strerror(5). The codes listed above never get here, so 0x8007000E is
        // not looked up as error 14.
        if ((U & 0xFFFF0000u) == 0x88000000u || (U & 0xFFFF0000u) == 0x80070000u) {
            const int Errno = static_cast<int>(U & 0xFFFFu);
            // Without this test, 0x80070000 would be given the system's text for error 0, which
            // reports success.
            if (Errno != 0)
                Text = std::strerror(Errno);
        }
        break;
    }
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\r' || Text.back() == '\n' || Text.back() == '.'))
        Text.pop_back();
    return Text;
}

}  // namespace dz
