// SPDX-License-Identifier: LGPL-2.1-or-later
// The volume files of a RAR archive, found from whichever volume is named:
// x.part1.rar, x.part2.rar, ... (any number of digits) or x.rar, x.r00,
// x.r01, ..., x.r99, x.s00, ...
#pragma once

#include <string>
#include <vector>

namespace dz::libarchive {

struct TRarVolumeSet {
    std::vector<std::string> Files;  // in order, from the first volume
    std::string MissingVolume;       // the first volume that should exist and does not; empty when complete
};

// A file that is no volume of a set (or no RAR file at all) is a set of itself.
TRarVolumeSet FindRarVolumeSet(const std::string& NamedFile);

}  // namespace dz::libarchive
