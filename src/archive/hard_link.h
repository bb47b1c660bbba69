// Hard links as tar keeps them: the link's entry holds no data, only the path
// of an earlier entry whose content it shares. Links are never made on disk:
// the link's file gets a copy of that content, taken only from a regular file
// already extracted inside the destination.
#pragma once

#include <cstdint>
#include <string>

namespace dz {

// The library's item property holding a hard link's target path.
inline constexpr uint32_t HardLinkTargetProperty = 90;

// Fills Output with the content of the item named LinkTarget (a path in the
// archive, kept inside Destination as every item path is). False, with Output
// untouched, when that names no regular file inside Destination other than
// Output itself. Raises EFileStreamError when reading or writing fails.
bool CopyHardLinkedContent(const std::string& Destination, const std::string& LinkTarget, const std::string& Output);

}  // namespace dz
