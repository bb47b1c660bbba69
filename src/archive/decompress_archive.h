// What every read-only archive shares: the destination of a running
// extraction, the choice of each item's output, and the guard against
// changes while extracting.
#pragma once

#include <functional>
#include <string>

#include "archive/compression_archive.h"

namespace dz {

class TDzDecompressArchive;

using TDzItemExtractEvent = std::function<bool(TDzDecompressArchive* Sender, int32_t Index, std::string& FileName,
                                               TStream*& Stream, bool& OwnsStream)>;

class TDzDecompressArchive : public TDzCompressionArchive {
public:
    using TDzCompressionArchive::TDzCompressionArchive;

    static StreamAccessMode VolumeAccessMode() { return StreamAccessMode::ReadShared; }
    static StreamAccessMode ItemAccessMode() { return StreamAccessMode::CreateNew; }

    // Decides one item's output inside DestinationFolder; false gives the
    // library no output for it.
    virtual bool PrepareItemExtraction(int32_t Index, std::string& FileName, TStream*& Stream, bool& OwnsStream);
    virtual void ReadItemList() = 0;
    virtual void ExtractMarked(const std::string& DestinationFolder, bool CreateSubFolders);
    virtual void ExtractEverything(const std::string& DestinationFolder, bool CreateSubFolders);

    // Raises "Operation is not supported while decompressing" while extracting.
    void RejectWhileDecompressing() const;

    TDzItemExtractEvent ItemExtractEvent;
    // The code page (an iconv name) of item names stored in a legacy one;
    // detected over all such names of the archive when empty.
    std::string NameEncoding;
    bool CreateSubFolders = false;
    bool DecompressInProgress = false;
    std::string DestinationFolder;
};

// The path of an item below Folder (which ends with '/'), kept inside it:
// components split at '/' and '\', a drive designation, empty and "."
// components dropped, ".." removing the component before it. Empty when no
// component is left.
std::string ContainedItemPath(const std::string& Name);

}  // namespace dz
