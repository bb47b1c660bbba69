// SPDX-License-Identifier: LGPL-2.1-or-later
// What the headers of one RAR volume file say about the volume set and about
// encryption. libarchive 3.6 does not tell which RAR 5 entries are encrypted
// (it lists them and then fails on their data as damaged) nor whether a
// volume is followed by more, so these facts are read here, headers only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libarchive/blake2sp.h"

namespace dz::libarchive {

// One file header of a volume: where its data lies in the volume file and
// the check the header gives for it. A file split over volumes has one in
// each; libarchive lists the parts as one entry.
struct TRarFileHeader {
    std::string Name;  // as stored (RAR 5: UTF-8; RAR 2.9/4: as its flags say)
    bool NameInUnicode = false;  // RAR 2.9/4: the name carries a second, Unicode form
    uint64_t DataOffset = 0;     // in the volume file
    uint64_t PackedSize = 0;     // data bytes in this volume
    std::optional<uint64_t> UnpackedSize;
    // CRC32 of this volume's data, or of the whole file's unpacked data in the
    // last part of a split file (and in a file that is not split). None in a
    // RAR 5 header that gives a BLAKE2sp hash instead, or no check at all.
    std::optional<uint32_t> DataCrc;
    // RAR 5: the BLAKE2sp hash of the same bytes as DataCrc, where the header
    // gives one. None where it is keyed by the password (see rar_headers.cpp).
    std::optional<TBlake2sDigest> DataBlake2sp;
    bool Stored = false;  // the data is the file's bytes as they are
    bool Directory = false;
    bool Encrypted = false;
    bool SplitBefore = false;  // continues a file from the volume before
    bool SplitAfter = false;   // continued in the next volume
};

struct TRarVolumeFacts {
    bool IsRar = false;             // a RAR 2.9/4 or RAR 5 signature was found
    bool IsRar5 = false;
    bool HeadersEncrypted = false;  // names and headers need the password
    bool IsVolume = false;          // one volume of a set
    bool NewNumbering = false;      // names x.part1.rar, x.part2.rar, ... (always for RAR 5)
    bool MoreVolumesFollow = false; // this is not the last volume of its set
    bool CutShort = false;          // a header or its data runs past the end of the file
    std::vector<std::string> EncryptedPaths;  // RAR 5 entries with encrypted data, UTF-8 as stored (a split entry once per volume)
    // In order; they end before the first file header that fails its own
    // CRC, as libarchive's list does (FileHeadersCut is then set).
    std::vector<TRarFileHeader> FileHeaders;
    bool FileHeadersCut = false;
};

// Reads the block headers of FileName, skipping the data. Damaged or foreign
// input gives what was read before the damage; it never raises.
TRarVolumeFacts ReadRarVolumeFacts(const std::string& FileName);

}  // namespace dz::libarchive
