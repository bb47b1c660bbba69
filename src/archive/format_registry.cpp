// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/format_registry.h"

#include "archive/file_mask.h"
#include "archive/format_classes.h"
#include "platform/dz_error.h"
#include "sevenzip/sevenzip_handler_table.h"

namespace dz {

// Stores only the address, so ArchiveClass must outlive the registry. Duplicates are not checked:
// a read-only class filed twice is listed twice and tried twice.
void TDzCompressionArchiveFormats::AddFormatClass(const TDzArchiveClass& ArchiveClass)
{
    switch (ArchiveClass.Kind()) {
    case ArchiveKind::Update:
        UpdateClasses.push_back(&ArchiveClass);
        break;
    case ArchiveKind::Decompress:
        DecompressClasses.push_back(&ArchiveClass);
        break;
    case ArchiveKind::Compress:
        CompressClasses.push_back(&ArchiveClass);
        break;
    case ArchiveKind::Base:
        break;
    }
}

const TDzArchiveClass* TDzCompressionArchiveFormats::DecompressClassAt(int32_t Index) const
{
    // Checked while still signed: an Index of -1 cast to size_t would become a huge position past
    // the end.
    if (Index < 0 || Index >= DecompressClassCount())
        throw EListIndexError("List index out of bounds (" + std::to_string(Index) + ")");
    return DecompressClasses[static_cast<size_t>(Index)];
}

TDzDecompressArchiveClassArray TDzCompressionArchiveFormats::CandidateDecompressClasses(
    const std::string& FileName) const
{
    TDzDecompressArchiveClassArray Result;
    std::vector<std::string> Masks;
    for (const TDzArchiveClass* Class : DecompressClasses) {
        SplitAtSeparator(Class->ExtensionMask(), ';', Masks);
        for (const auto& Mask : Masks) {
            // One matching mask is enough. The break leaves only the mask loop, so a class whose
            // masks match twice is still added once, and the search goes on with the next class.
            if (MatchesFileMask(FileName, Mask, false)) {
                Result.push_back(Class);
                break;
            }
        }
    }
    return Result;
}

std::vector<const TDzArchiveClass*> TDzCompressionArchiveFormats::LeaveOutClassesWithoutHandler()
{
    std::vector<const TDzArchiveClass*> LeftOut;
    try {
        // An empty table has to stop here, since the lookup below would find no handler and drop
        // every class lacking a second decoder.
        if (sevenzip::SevenzipHandlerTable().empty())
            return LeftOut;
    } catch (const std::exception&) {
        return LeftOut;  // a table that cannot be read leaves every class to its trial
    }
    // The predicate also records what it drops, in list order. The classes that stay keep their
    // relative order, which matters because it is the trial order.
    std::erase_if(DecompressClasses, [&](const TDzArchiveClass* Class) {
        if (sevenzip::FindHandlerByClassId(Class->HandlerClassId()) != nullptr || Class->HasSecondDecoder())
            return false;
        LeftOut.push_back(Class);
        return true;
    });
    return LeftOut;
}

const TDzCompressionArchiveFormats& ArchiveFormatRegistry()
{
    // Built once by the initializer of a local static, so later calls return the same object.
    // Filing comes first, as the removal only looks at classes already in the list.
    static const TDzCompressionArchiveFormats Registry = [] {
        TDzCompressionArchiveFormats Formats;
        for (const TDzArchiveClass* Class : FormatClassesInRegistrationOrder())
            Formats.AddFormatClass(*Class);
        Formats.LeaveOutClassesWithoutHandler();
        return Formats;
    }();
    return Registry;
}

}  // namespace dz
