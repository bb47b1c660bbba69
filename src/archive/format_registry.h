// SPDX-License-Identifier: LGPL-2.1-or-later
// The registry of archive classes in three ordered lists, and the lookup of
// the read-only classes that could read a file of a given name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_class.h"

namespace dz {

class TDzCompressionArchiveFormats {
public:
    // Files a class into the list of its kind; a class of no kind is ignored.
    void AddFormatClass(const TDzArchiveClass& ArchiveClass);

    int32_t DecompressClassCount() const { return static_cast<int32_t>(DecompressClasses.size()); }
    // Raises EListIndexError outside 0 .. DecompressClassCount() - 1.
    const TDzArchiveClass* DecompressClassAt(int32_t Index) const;

    // The read-only classes with a mask matching FileName (any text, usually
    // the full path; case is ignored), in registration order, each once.
    TDzDecompressArchiveClassArray CandidateDecompressClasses(const std::string& FileName) const;

    // Takes out of DecompressClasses every class whose handler the codec
    // library's own table lacks and that no second decoder reads, so that it
    // is never tried; changes nothing
    // while the library cannot be loaded (every trial then fails on loading
    // it). Answers the classes taken out.
    std::vector<const TDzArchiveClass*> LeaveOutClassesWithoutHandler();

    // The lists refer to classes; they own nothing. Registration order is the
    // trial order.
    std::vector<const TDzArchiveClass*> CompressClasses;
    std::vector<const TDzArchiveClass*> DecompressClasses;
    std::vector<const TDzArchiveClass*> UpdateClasses;
};

// The program's one registry, filed with every format class on the first
// call (safe from any thread), less the read-only classes the codec library
// has no handler for, and unchanged afterwards.
const TDzCompressionArchiveFormats& ArchiveFormatRegistry();

}  // namespace dz
