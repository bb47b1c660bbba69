// The record of one archive volume: its file or stream and size limit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace dz {

class TDzCompressionVolume {
public:
    TDzCompressionVolume(TStream* Stream, TStream* TempStream, bool OwnsStream, bool OwnsTempStream,
                         std::string FileName, std::string TempFileName, int64_t SizeLimit)
        : FileName(std::move(FileName)), TempFileName(std::move(TempFileName)), Stream(Stream),
          TempStream(TempStream), OwnsStream(OwnsStream), OwnsTempStream(OwnsTempStream), SizeLimit(SizeLimit)
    {
    }
    ~TDzCompressionVolume()
    {
        if (OwnsStream)
            delete Stream;
        if (OwnsTempStream)
            delete TempStream;
    }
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
