// SPDX-License-Identifier: LGPL-2.1-or-later
// The names of an archive's volumes: which file starts a set named by one of
// its later volumes, and the numbered parts of a split archive ("x.7z.001",
// "x.7z.002", ...). One place, so that the trial and the destination's name
// read a name alike.
#pragma once

#include <string>

namespace dz {

// Where a multi-volume archive named by one of its later volumes starts, so
// that it is opened from the first: x.z01 -> x.zip, x.r00 -> x.rar,
// x.part2.rar -> x.part1.rar, x.7z.002 -> x.7z.001 (each only when that file
// exists). Any other path is answered unchanged.
std::string FirstVolumePath(const std::string& ArchivePath);

// Whether Name is the first of numbered parts: it ends in ".001".
bool IsFirstNumberedPart(const std::string& Name);
// Name without its final ".001".
std::string WithoutPartNumber(const std::string& Name);
// The printf mask of the numbered parts of Whole (a name without ".001"):
// "<Whole>.%.3d", a '%' of the name kept as a plain character.
std::string NumberedPartMask(const std::string& Whole);

// A and B alike, ASCII letters compared without case.
bool EqualIgnoringAsciiCase(const std::string& A, const std::string& B);

}  // namespace dz
