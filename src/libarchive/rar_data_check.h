// SPDX-License-Identifier: LGPL-2.1-or-later
// The entries of a RAR volume set as libarchive lists them, joined from
// their file headers, and the check (CRC32, or RAR 5's BLAKE2sp) of the data
// libarchive 3.6 hands out unchecked: that of stored entries (and of RAR
// 2.9/4 symbolic links, whose target is their data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libarchive/blake2sp.h"
#include "libarchive/libarchive_reader.h"
#include "libarchive/rar_headers.h"

namespace dz::libarchive {

// The data of one entry in one volume.
struct TRarDataPart {
    size_t Volume = 0;    // in the set, from 0
    uint64_t Offset = 0;  // of the data in the volume file
    uint64_t Size = 0;
    std::optional<uint32_t> Crc;  // of this part, or of the whole file in the last part
    std::optional<TBlake2sDigest> Blake2sp;  // of the same bytes as Crc
};

struct TRarFileEntry {
    TRarFileHeader Header;  // the first part's
    std::vector<TRarDataPart> Parts;
    bool Stored = false;  // every part stored
};

// One entry per file header, a header continuing a split file joined to the
// entry before. The volumes behind one whose file headers were cut are left
// out: libarchive lists nothing from there.
std::vector<TRarFileEntry> JoinRarFileHeaders(const std::vector<TRarVolumeFacts>& Volumes);

// Whether libarchive's Entry is the one Headers describe, as far as a file
// tells: not a folder, the same size, and the same name wherever the stored
// name tells it plainly.
bool RarHeadersDescribe(const TRarFileEntry& Headers, const TEntry& Entry, bool Rar5);

// Whether the headers give a CRC32 or a BLAKE2sp hash for the whole of an
// entry's data: the one libarchive does not check is worth checking.
bool RarDataHasCheck(const TRarFileEntry& Headers);

// The data of a stored entry checked as it passes, in order: each part but
// the last against its own CRC32 and hash, the last against the whole
// file's. The last part's own are taken too, so that a set whose last
// header gives those still has every byte checked. A part may give either
// check or both; each given one must hold.
class TRarStoredDataCheck {
public:
    explicit TRarStoredDataCheck(const std::vector<TRarDataPart>& Parts);
    // The next Size bytes at Offset in the entry; a gap reads as zeros.
    void Add(int64_t Offset, const void* Data, size_t Size);
    // Once, when all data passed: whether it was all there and every check held.
    bool Passed();

private:
    void Take(const unsigned char* Bytes, size_t Size);
    // Past the parts whose bytes are all in, checking each.
    void Settle();

    const std::vector<TRarDataPart>& FParts;
    size_t FPart = 0;
    uint64_t FInPart = 0;
    uint64_t FEnd = 0;  // bytes of the entry taken
    uint32_t FWhole = 0, FOwn = 0;
    // Hashed only where a part gives a hash; each part's own only where
    // there are several.
    std::optional<TBlake2sp> FWholeHash, FOwnHash;
    bool FFailed = false;
};

// Reads a stored entry's data from the volume files (in the set's order)
// and checks it as TRarStoredDataCheck does; false also when it cannot be
// read or is larger than Limit.
bool RarStoredDataPasses(const std::vector<std::string>& VolumeFiles, const std::vector<TRarDataPart>& Parts,
                         uint64_t Limit);

}  // namespace dz::libarchive
