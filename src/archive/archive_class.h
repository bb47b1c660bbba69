// SPDX-License-Identifier: LGPL-2.1-or-later
// Archive classes as values ("class references"): each answers the
// class-level questions without an instance and constructs archives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk_stream.h"
#include "sevenzip/sevenzip_abi.h"

namespace dz {

class TDzCompressionArchive;

// Which family a class belongs to, by its bases.
enum class ArchiveKind { Base, Decompress, Compress, Update };

// How the items of a class's archives may be spread over threads, each
// thread reading its share through an archive of its own.
enum class TItemSpread {
    None,          // decoded as one stream, or read in order
    EachItem,      // every item read at its own place and decoded on its own
    BySolidBlock,  // items decoded with the others of their solid block
};

class TDzArchiveClass {
public:
    virtual ~TDzArchiveClass() = default;
    virtual const char* ClassName() const = 0;
    virtual ArchiveKind Kind() const = 0;
    virtual std::string ExtensionMask() const = 0;
    virtual std::string FormatDescription() const = 0;
    virtual std::string CompoundExtensions() const = 0;
    virtual sevenzip::GUID HandlerClassId() const = 0;  // all zero where the class has none
    virtual StreamAccessMode VolumeAccessMode() const = 0;
    virtual StreamAccessMode ItemAccessMode() const = 0;
    virtual bool HoldsManyItems() const = 0;
    virtual TItemSpread ItemSpread() const = 0;
    virtual std::vector<uint8_t> SignatureBytes() const = 0;
    // Whether a decoder other than the codec library's can read the format
    // (it then stays in the trial without the library's handler).
    virtual bool HasSecondDecoder() const = 0;
    // The name constructor; nullptr for classes this tool only files (the
    // creating and updating families are not built).
    virtual std::unique_ptr<TDzCompressionArchive> Create(const std::string& FirstVolumeName,
                                                          int64_t VolumeSizeLimit,
                                                          bool VolumeNameIsMask) const = 0;
};

// Array of read-only classes in trial order.
using TDzDecompressArchiveClassArray = std::vector<const TDzArchiveClass*>;

}  // namespace dz
