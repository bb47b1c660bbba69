// What the headers of one RAR volume file say about the volume set and about
// encryption. libarchive 3.6 does not tell which RAR 5 entries are encrypted
// (it lists them and then fails on their data as damaged) nor whether a
// volume is followed by more, so these facts are read here, headers only.
#pragma once

#include <string>
#include <vector>

namespace dz::libarchive {

struct TRarVolumeFacts {
    bool IsRar = false;             // a RAR 2.9/4 or RAR 5 signature was found
    bool IsRar5 = false;
    bool HeadersEncrypted = false;  // names and headers need the password
    bool IsVolume = false;          // one volume of a set
    bool NewNumbering = false;      // names x.part1.rar, x.part2.rar, ... (always for RAR 5)
    bool MoreVolumesFollow = false; // this is not the last volume of its set
    bool CutShort = false;          // a header or its data runs past the end of the file
    std::vector<std::string> EncryptedPaths;  // RAR 5 entries with encrypted data, UTF-8 as stored (a split entry once per volume)
};

// Reads the block headers of FileName, skipping the data. Damaged or foreign
// input gives what was read before the damage; it never raises.
TRarVolumeFacts ReadRarVolumeFacts(const std::string& FileName);

}  // namespace dz::libarchive
