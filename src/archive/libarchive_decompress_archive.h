// SPDX-License-Identifier: LGPL-2.1-or-later
// The read-only archive that lists and extracts through libarchive, for the
// formats whose decoder the loaded codec library lacks (RAR in Debian's). It
// is the same archive to its callers: items with the same properties, the
// same progress, cancel and per-item outcomes, and every byte written through
// the items' own output sequence and the tree writer, never by libarchive.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/archive_class_of.h"
#include "archive/compression_item.h"
#include "archive/decompress_archive.h"
#include "libarchive/libarchive_reader.h"
#include "libarchive/rar_data_check.h"

namespace dz {

class TDzLibarchiveDecompressArchive : public TDzDecompressArchive {
public:
    using TDzDecompressArchive::TDzDecompressArchive;
    ~TDzLibarchiveDecompressArchive() override;

    TDzItemClass ListedItemClass() override;
    // Finds the volume set from the named volume, then lists every entry.
    // Raises EDzMissingVolumeError for a missing volume, EDzArchiveRefused
    // for encrypted headers.
    void ReadItemList() override;

protected:
    void DecodeItems(const std::vector<uint32_t>& Indices) override;
    virtual libarchive::TReadFormat ReadFormat() const = 0;

private:
    std::vector<std::string> VolumeFiles() const;
    // Extracts the Wanted items (by index) from entry First on; answers the
    // index after an item whose data error left libarchive unable to go on,
    // or -1 at the end or on cancel.
    int32_t ExtractFrom(int32_t First, const std::vector<bool>& Wanted, int64_t& Done, int64_t Total);
    // One file item's data into its output, checked on the way where
    // libarchive does not check it; the item's outcome, none when cancelled.
    // Raises ELibarchiveError for damaged data.
    std::optional<TOperationOutcome> WriteItemData(libarchive::TLibarchiveReader& Reader, int32_t Index,
                                                   int64_t& Done, int64_t Total);
    // What the headers let the item come to before its data is read: a
    // failure when the headers of a file (or of a RAR 2.9/4 link, whose
    // target is its data) were not found or the link's target fails its CRC.
    std::optional<TOperationOutcome> CheckBeforeData(int32_t Index) const;
    // The headers of the item when libarchive leaves its data unchecked and
    // they give a CRC for it; else null.
    const libarchive::TRarFileEntry* StoredDataHeaders(int32_t Index) const;

    std::unordered_set<std::string> EncryptedPaths;  // RAR 5 entries whose data is encrypted
    // Every entry as its file headers describe it, in libarchive's order.
    std::vector<libarchive::TRarFileEntry> FileEntries;
    // Per listed item, its place in FileEntries; -1 when its headers were
    // not found (libarchive's list and the headers part ways there).
    std::vector<int32_t> ItemHeaders;
    std::string ListingError;                         // damage met after the first entries were listed
    std::string LastDataError;                        // libarchive's text for the last item it failed
    bool CutShort = false;                            // a volume ends inside a header or an item's data
    bool VolumesFound = false;
};

// The second decoder of format class TFormat, which answers every
// class-level question (masks, description, ...) as TFormat does.
template <class TFormat>
class TDzLibarchiveFormatArchive final : public TDzLibarchiveDecompressArchive {
public:
    using TDzLibarchiveDecompressArchive::TDzLibarchiveDecompressArchive;
    const TDzArchiveClass& ArchiveClass() const override { return ClassOf<TFormat>(); }

protected:
    libarchive::TReadFormat ReadFormat() const override { return TFormat::SecondDecoderFormat; }
};

}  // namespace dz
