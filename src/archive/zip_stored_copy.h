// SPDX-License-Identifier: LGPL-2.1-or-later
// A large item a zip stores without compression, copied into its file by the
// kernel while a second thread reads back what landed and computes its
// CRC-32: the codec library would read, check and write the same bytes one
// after another on one thread, through two copies in this process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "archive/zip_records.h"
#include "platform/file_stream.h"

namespace dz {

// Items smaller than this go through the codec library: a thread and the
// reading back would cost more than they save.
inline constexpr int64_t StoredCopyThreshold = 16 << 20;

// Where the stored data of the item whose local header starts at
// HeaderOffset begins, when that header agrees with what the directory says
// of the item (Size bytes stored as they are, checksum Crc): no encryption,
// no compression, the same sizes and CRC in the header, its zip64 record or
// the data descriptor after the data, all inside the file's FileSize bytes.
// Absent when anything differs or cannot be read: the codec library then
// decodes the item and reports what is wrong.
std::optional<int64_t> StoredDataStart(const TZipReadAt& ReadAt, int64_t FileSize, int64_t HeaderOffset,
                                       uint64_t Size, uint32_t Crc);

struct TStoredCopy {
    // Bytes now in the target; fewer than asked when the source ended or
    // could not be read, or the copy stopped.
    int64_t Copied = 0;
    // The CRC-32 of the bytes read back from the target.
    uint32_t Crc = 0;
    // The system's reason when writing (or reading back) failed.
    int Error = 0;
    bool Cancelled = false;
};

// Copies Size bytes of Source from Start to Target's position, calling
// Progress with the bytes done after every step; Progress returning false
// stops the copy (Cancelled). Target must be open for reading too.
TStoredCopy CopyStoredBytes(int Source, int64_t Start, int64_t Size, TFileStream& Target,
                            const std::function<bool(int64_t Done)>& Progress);

}  // namespace dz
