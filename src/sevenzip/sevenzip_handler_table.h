// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's own table of format handlers: each handler's name, class id
// and the signatures by which it recognises its format. Read once, on the
// first question after the library could be loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sevenzip/sevenzip_abi.h"

namespace dz::sevenzip {

struct THandlerEntry {
    std::string Name;
    GUID ClassId{};
    // Every byte run that marks the format; empty when the handler declares none.
    std::vector<std::vector<uint8_t>> Signatures;
    // Where in the file the signatures stand.
    uint32_t SignatureOffset = 0;
};

// The handlers in the library's order; empty while the library cannot be
// loaded (a later call tries again).
const std::vector<THandlerEntry>& SevenzipHandlerTable();

// The entry of the handler with this name (exact) or class id; nullptr when
// the library has none.
const THandlerEntry* FindHandlerByName(std::string_view Name);
const THandlerEntry* FindHandlerByClassId(const GUID& ClassId);

// The class id of the handler named Name; all zero when the library has none
// (creating a handler for it then fails as for any unknown class).
GUID HandlerClassIdNamed(std::string_view Name);

// Whether Start (the first bytes of a file) carries one of the handler's
// signatures at its offset. A handler without signatures never matches.
bool StartMatchesSignature(const THandlerEntry& Handler, const std::vector<uint8_t>& Start);

}  // namespace dz::sevenzip
