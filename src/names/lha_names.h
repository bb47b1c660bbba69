// SPDX-License-Identifier: LGPL-2.1-or-later
// The names an LHA archive declares in UTF-16 (the extended headers 0x44 for
// the file name and 0x45 for its folder, written by the makers of levels 1
// to 3 beside, or instead of, the name in the maker's code page). The codec
// library reads only the code-page name, which such makers fill with '_' for
// every character it cannot hold, so these are read here, header by header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dz {

struct TLhaDeclaredName {
    std::optional<std::wstring> Name;    // 0x44: the file's own name
    std::optional<std::wstring> Folder;  // 0x45: its folder, parts joined by '/'
    bool IsFolder = false;               // a "-lhd-" entry: the folder is the entry
};

// Reads Count bytes at Offset into Buffer; returns how many it read.
using TLhaReadAt = std::function<size_t(int64_t Offset, uint8_t* Buffer, size_t Count)>;

// One element per header of the archive, in their order, read from the
// start of a file of Size bytes. Empty when the file does not walk as a
// chain of LHA headers (a self-extracting stub in front, a damaged header):
// the names are then taken as the codec library gives them.
std::vector<TLhaDeclaredName> ReadLhaDeclaredNames(const TLhaReadAt& ReadAt, int64_t Size);

}  // namespace dz
