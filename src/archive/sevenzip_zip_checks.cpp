// SPDX-License-Identifier: LGPL-2.1-or-later
// What the handler-backed archive reads of a zip's own records when the
// handler found something wrong with the zip: whether the end record alone is
// wrong, and whether a headers warning comes from an extra field that runs
// past its end. Kept apart from the handler calls, which are the same for
// every format.
#include <fcntl.h>

#include <algorithm>
#include <climits>

#include "archive/sevenzip_decompress_archive.h"
#include "archive/sevenzip_open_callback.h"
#include "platform/file_stream.h"
#include "sevenzip/sevenzip_handler_table.h"
#include "sevenzip/sevenzip_property.h"

namespace dz {

using namespace sevenzip;

namespace {
constexpr uint8_t ZipFormat = 0x01;
constexpr uint32_t HeadersErrorFlag = 0x0002;
}  // namespace

bool TDzSevenzipDecompressArchive::IsZipFile() const
{
    return ArchiveClass().HandlerClassId() == HandlerId(ZipFormat) && VolumeNameMask.empty() &&
           VolumeSizeLimit == 0 && VolumeCount() == 1 && !VolumeAt(0)->FileName.empty();
}

bool TDzSevenzipDecompressArchive::ZipOpenLooksDamaged(HRESULT Result, const TDzSevenzipOpenCallback& Callback)
{
    // A further volume handed to the handler makes a set of files, whose
    // end record rightly names other disks.
    if (!IsZipFile() || Callback.VolumeGiven)
        return false;
    if (Result != S_OK || !Callback.MissingVolumeName.empty())
        return true;
    TPropVariant Value;
    for (const PROPID Id : {kpidErrorFlags, kpidWarningFlags}) {
        if (ArchiveHandler->GetArchiveProperty(Id, Value.Put()) == S_OK && Value->vt != VT_EMPTY) {
            try {
                if (PropertyAsCardinal(*Value, Id) != 0)
                    return true;
            } catch (...) {
            }
        }
    }
    // The handler took the directory's place for the start of a stub it
    // cannot see.
    if (ArchiveHandler->GetArchiveProperty(kpidOffset, Value.Put()) == S_OK && Value->vt != VT_EMPTY) {
        try {
            return PropertyAsInt64(*Value, kpidOffset) < 0;
        } catch (...) {
        }
    }
    return false;
}

const TZipRecords& TDzSevenzipDecompressArchive::ReadZipRecordsOnce()
{
    if (FZipRecords)
        return *FZipRecords;
    FZipRecords.emplace();
    try {
        TFileStream File(VolumeAt(0)->FileName, O_RDONLY);
        const auto ReadAt = [&File](int64_t Offset, uint8_t* Buffer, size_t Count) -> size_t {
            if (File.Seek(Offset, soBeginning) != Offset)
                return 0;
            size_t Done = 0;
            while (Done < Count) {
                const int32_t Got =
                    File.Read(Buffer + Done, static_cast<int32_t>(std::min<size_t>(Count - Done, INT32_MAX)));
                if (Got <= 0)
                    break;
                Done += static_cast<size_t>(Got);
            }
            return Done;
        };
        *FZipRecords = ReadZipRecords(ReadAt, File.GetSize());
    } catch (const std::exception&) {
        // Unreadable: nothing is explained, the handler's word stands.
        *FZipRecords = TZipRecords();
    }
    return *FZipRecords;
}

uint32_t TDzSevenzipDecompressArchive::ExplainedWarnings(uint32_t Errors, uint32_t Warnings)
{
    if (Errors != 0 || Warnings != HeadersErrorFlag || !IsZipFile())
        return 0;
    const TZipRecords& Records = ReadZipRecordsOnce();
    return Records.Sound && Records.ExtraRunsPast ? HeadersErrorFlag : 0;
}

}  // namespace dz
