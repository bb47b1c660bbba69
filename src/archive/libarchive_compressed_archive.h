// SPDX-License-Identifier: LGPL-2.1-or-later
// A single file compressed by one of the compressors the codec library lacks
// (lzip, lz4, lzma in its "alone" format under a tarball's name), decoded by
// libarchive's filters. It holds one item, the decoded file; a tar or cpio
// inside is read in one pass from the same decoded bytes instead.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/archive_class_of.h"
#include "archive/decompress_archive.h"
#include "libarchive/libarchive_reader.h"

namespace dz {

class TDzLibarchiveCompressedArchive : public TDzDecompressArchive {
public:
    using TDzDecompressArchive::TDzDecompressArchive;

    static bool HoldsManyItems() { return false; }
    // Read by libarchive alone: the registry keeps the class without a handler.
    static constexpr bool DecodedByLibarchiveFilters = true;

    TDzItemClass ListedItemClass() override;
    // Raises EDzUnknownFormat when the file is none of these compressed
    // streams; lists the decoded file as the one item.
    void ReadItemList() override;
    // A decoder of the file from its start.
    std::unique_ptr<libarchive::TLibarchiveDecoder> OpenDecoder() const;
    // The file's size, for the progress.
    int64_t CompressedSize() const;

protected:
    void DecodeItems(const std::vector<uint32_t>& Indices) override;
};

class TDzLzipDecompressArchive : public TDzLibarchiveCompressedArchive {
    DZ_ARCHIVE_CLASS(TDzLzipDecompressArchive)
    using TDzLibarchiveCompressedArchive::TDzLibarchiveCompressedArchive;
    static std::string ExtensionMask() { return "*.lz;*.tlz"; }
    static std::string FormatDescription() { return "Lzip archive"; }
    static std::string CompoundExtensions() { return ".tlz=.tar"; }
    static std::vector<uint8_t> SignatureBytes() { return {'L', 'Z', 'I', 'P'}; }
};

class TDzLz4DecompressArchive : public TDzLibarchiveCompressedArchive {
    DZ_ARCHIVE_CLASS(TDzLz4DecompressArchive)
    using TDzLibarchiveCompressedArchive::TDzLibarchiveCompressedArchive;
    static std::string ExtensionMask() { return "*.lz4;*.tlz4"; }
    static std::string FormatDescription() { return "Lz4 archive"; }
    static std::string CompoundExtensions() { return ".tlz4=.tar"; }
    static std::vector<uint8_t> SignatureBytes() { return {0x04, 0x22, 0x4D, 0x18}; }
};

}  // namespace dz
