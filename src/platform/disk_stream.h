// SPDX-License-Identifier: LGPL-2.1-or-later
// Opening files as streams by access mode, as volumes and item outputs need them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace dz {

enum class StreamAccessMode : uint8_t {
    CreateNew = 0,      // always create (truncate), read and write
    ReadShared = 1,     // existing file, read only
    ReadAnyShare = 2,   // existing file, read only
    WriteExisting = 3,  // existing file for writing, else create when named
    ReadWrite = 4,      // existing file for reading and writing, else create when named
};

// Returns a new stream owned by the caller, or nullptr when the mode finds no
// file to open. A failure to create or open raises EFileStreamError.
TStream* OpenDiskStream(const std::string& FileName, StreamAccessMode Mode);

}  // namespace dz
