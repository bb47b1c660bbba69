#include "archive/decompress_archive.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/compression_item.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/text_conversion.h"

namespace dz {

std::string ContainedItemPath(const std::string& Name)
{
    std::string_view Rest = Name;
    if (Rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(Rest[0])) && Rest[1] == ':')
        Rest.remove_prefix(2);
    std::vector<std::string_view> Parts;
    size_t Start = 0;
    while (Start <= Rest.size()) {
        size_t End = Rest.find_first_of("/\\", Start);
        if (End == std::string_view::npos)
            End = Rest.size();
        const std::string_view Part = Rest.substr(Start, End - Start);
        if (Part == "..") {
            if (!Parts.empty())
                Parts.pop_back();
        } else if (!Part.empty() && Part != ".") {
            Parts.push_back(Part);
        }
        Start = End + 1;
    }
    std::string Result;
    for (const auto& Part : Parts) {
        if (!Result.empty())
            Result += '/';
        Result += Part;
    }
    return Result;
}

bool TDzDecompressArchive::PrepareItemExtraction(int32_t Index, std::string& FileName, TStream*& Stream,
                                                 bool& OwnsStream)
{
    TDzCompressionItem* Item = ItemAt(Index);
    if (FileName.empty() && Stream == nullptr) {
        std::string Name = Utf8FromWide(Item->PathInArchive());
        if (Name.empty() && VolumeCount() > 0) {
            // An unnamed item (a single compressed stream) is named after the
            // archive with its last extension replaced by the stored one.
            std::string Part = VolumeAt(0)->FileName;
            const auto Sep = Part.find_last_of("/:");
            if (Sep != std::string::npos)
                Part = Part.substr(Sep + 1);
            const auto Dot = Part.find_last_of('.');
            if (Dot != std::string::npos)
                Part.resize(Dot);
            Name = Part + Utf8FromWide(Item->ExtensionInArchive());
        }
        const std::string Contained = ContainedItemPath(Name);
        // A file whose path keeps no component would be the destination
        // folder itself: it gets no output.
        if (Contained.empty() && !Item->IsDirectory())
            return false;
        FileName = DestinationFolder + Contained;
    }
    bool Result = true;
    if (ItemExtractEvent)
        Result = ItemExtractEvent(this, Index, FileName, Stream, OwnsStream);
    if (Result && Stream == nullptr && CreateSubFolders) {
        // A folder that cannot be made fails its item with the folder's own
        // reason (a read-only target, a file in the way), not with a later
        // "no such file" for the file inside it.
        const std::string Folder = Item->IsDirectory() ? FileName : ExtractFileDir(FileName);
        if (!ForceDirectories(Folder))
            throw EFileStreamError("Cannot create folder", Folder, errno);
    }
    return Result;
}

void TDzDecompressArchive::ExtractMarked(const std::string& /*DestinationFolder*/, bool /*CreateSubFolders*/) {}

void TDzDecompressArchive::ExtractEverything(const std::string& /*DestinationFolder*/, bool /*CreateSubFolders*/) {}

void TDzDecompressArchive::RejectWhileDecompressing() const
{
    if (DecompressInProgress)
        throw EDzCompressionError("Operation is not supported while decompressing");
}

}  // namespace dz
