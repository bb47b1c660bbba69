// SPDX-License-Identifier: LGPL-2.1-or-later
// What the input and output adapters share when the library calls them:
// turning its sizes and seek requests into our stream's terms.
#pragma once

#include <algorithm>
#include <cstdint>

#include "archive/compression_archive.h"
#include "archive/compression_item.h"
#include "platform/stream.h"
#include "sevenzip/library_error_carrier.h"
#include "sevenzip/sevenzip_abi.h"

namespace dz {

// Our streams move at most 2^31-1 bytes a call; a shorter count is allowed.
inline int32_t StreamCallCount(uint32_t Size)
{
    return static_cast<int32_t>(std::min<uint32_t>(Size, INT32_MAX));
}

// The origin codes are the same on both sides; one beyond our 16 bits stays unknown.
inline sevenzip::HRESULT SeekForLibrary(TStream& Stream, int64_t Offset, uint32_t SeekOrigin, uint64_t* NewPosition)
{
    const auto Origin = static_cast<uint16_t>(std::min<uint32_t>(SeekOrigin, UINT16_MAX));
    const int64_t Result = Stream.Seek(Offset, Origin);
    // A stream answers a negative position when it could not move; the
    // library must not take that for a position far beyond the end.
    if (Result < 0)
        return sevenzip::E_INVALIDARG;
    if (NewPosition != nullptr)
        *NewPosition = static_cast<uint64_t>(Result);
    return sevenzip::S_OK;
}

// The last step of an adapter, inside the library's last Release: an
// item-bound adapter gives the stream back to its item (which closes the
// output file), one on a stream frees it when it owns it. Nothing escapes.
inline void ReleaseWrappedStream(sevenzip::TLibraryErrorCarrier* Carrier, TDzCompressionArchive* BoundArchive,
                                 int32_t BoundItemIndex, TStream* WrappedStream, bool OwnsWrappedStream) noexcept
{
    sevenzip::GuardLibraryCall(Carrier, [&] {
        if (BoundArchive != nullptr)
            BoundArchive->ItemAt(BoundItemIndex)->ReleaseItemStream();
        else if (OwnsWrappedStream)
            delete WrappedStream;
        return sevenzip::S_OK;
    });
}

}  // namespace dz
