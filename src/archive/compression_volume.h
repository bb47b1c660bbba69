// SPDX-License-Identifier: LGPL-2.1-or-later
// The record of one archive volume: its file or stream and size limit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace dz {

// Each stream is deleted on destruction only if its flag is set at that moment, so clearing a flag
// leaves the stream to the caller. With both flags set the two pointers must differ, or one object
// would be deleted twice.
class TDzCompressionVolume {
public:
    TDzCompressionVolume(TStream* AStream, TStream* ATempStream, bool AOwnsStream, bool AOwnsTempStream,
                         std::string AFileName, std::string ATempFileName, int64_t ASizeLimit)
        : FileName(std::move(AFileName)), TempFileName(std::move(ATempFileName)), Stream(AStream),
          TempStream(ATempStream), OwnsStream(AOwnsStream), OwnsTempStream(AOwnsTempStream), SizeLimit(ASizeLimit)
    {
    }
    ~TDzCompressionVolume()
    {
        if (OwnsStream)
            delete Stream;
        if (OwnsTempStream)
            delete TempStream;
    }
    // A copy would delete the same streams again; with no move declared either, a record stays
    // where it was built.
    TDzCompressionVolume(const TDzCompressionVolume&) = delete;
    TDzCompressionVolume& operator=(const TDzCompressionVolume&) = delete;

    std::string FileName;
    std::string TempFileName;
    TStream* Stream = nullptr;
    TStream* TempStream = nullptr;
    bool OwnsStream = false;
    bool OwnsTempStream = false;
    int64_t SizeLimit = 0;
};

}  // namespace dz
