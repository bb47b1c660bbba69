// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/disk_stream.h"

#include <fcntl.h>

#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace dz {

// Picks the open flags for a mode after asking FileExists, so a missing file gives nullptr when
// reading and a new file when writing.
TStream* OpenDiskStream(const std::string& FileName, StreamAccessMode Mode)
{
    const auto Create = [&] { return new TFileStream(FileName, O_RDWR | O_CREAT | O_TRUNC); };
    switch (Mode) {
    case StreamAccessMode::CreateNew:
        return Create();
    case StreamAccessMode::ReadShared:
    case StreamAccessMode::ReadAnyShare:
        return FileExists(FileName) ? new TFileStream(FileName, O_RDONLY) : nullptr;
    case StreamAccessMode::WriteExisting:
        if (FileExists(FileName))
            return new TFileStream(FileName, O_WRONLY);
        // A folder's name also gets here, since FileExists denies folders; Create then raises the
        // system's error. Only an empty name gives nullptr.
        return FileName.empty() ? nullptr : Create();
    case StreamAccessMode::ReadWrite:
        if (FileExists(FileName))
            return new TFileStream(FileName, O_RDWR);
        return FileName.empty() ? nullptr : Create();
    }
    return nullptr;
}

}  // namespace dz
