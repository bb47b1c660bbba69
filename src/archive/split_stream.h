// SPDX-License-Identifier: LGPL-2.1-or-later
// One seekable stream over a sequence of volume streams (volume 0, 1, 2, ...)
// obtained on demand. Owns none of the volumes.
#pragma once

#include <cstdint>
#include <functional>

#include "archive/dz_stream.h"

namespace dz {

class TDzSplitStream : public TDzStream {
public:
    explicit TDzSplitStream(bool AlwaysReposition);

    int64_t GetSize() override;
    void SetSize(int64_t NewSize) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    // Raises EDzStreamError "Error seeking stream" for an unknown origin.
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

    // Makes volume Index current (-1 counts as 0); false when it cannot be had.
    bool SelectVolume(int32_t Index);

    virtual TStream* FetchVolume(int32_t Index) = 0;
    virtual int64_t FetchVolumeSizeLimit(int32_t Index) = 0;

    TStream* Volume = nullptr;
    int32_t VolumeIndex = -1;
    int64_t CurrentSizeLimit = 0;
    int64_t Position = 0;
    int64_t VolumePosition = 0;
    bool AlwaysReposition = false;
};

class TDzDynamicSplitStream : public TDzSplitStream {
public:
    using TDzSplitStream::TDzSplitStream;
    using TVolumeProvider = std::function<TStream*(int32_t Index)>;
    using TSizeLimitProvider = std::function<int64_t(int32_t Index)>;

    TStream* FetchVolume(int32_t Index) override;
    int64_t FetchVolumeSizeLimit(int32_t Index) override;

    TVolumeProvider VolumeProvider;
    TSizeLimitProvider SizeLimitProvider;
};

}  // namespace dz
