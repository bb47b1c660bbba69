// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/stream.h"

namespace dz {

// GetSize seeks to the end and back, so the position moves meanwhile; Seek32 passes on to Seek and
// answers -1 for positions beyond 32 bits.
int64_t TStream::GetSize()
{
    const int64_t Saved = Seek(0, soCurrent);
    const int64_t Result = Seek(0, soEnd);
    Seek(Saved, soBeginning);
    return Result;
}

int32_t TStream::Seek32(int32_t Offset, uint16_t Origin)
{
    if (Origin > soEnd)
        return -1;
    const int64_t Result = Seek(static_cast<int64_t>(Offset), Origin);
    if (Result < 0 || Result > INT32_MAX)
        return -1;
    return static_cast<int32_t>(Result);
}

}  // namespace dz
