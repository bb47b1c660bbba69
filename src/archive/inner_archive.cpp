// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/inner_archive.h"

#include "archive/libarchive_stream_archive.h"

namespace dz {

std::unique_ptr<TDzDecompressArchive> OpenInnerArchive(TDzDecompressArchive& Outer, bool OneLayer)
{
    if (!OneLayer)
        if (auto Inner = OpenArchiveInStream(Outer))
            return Inner;
    return ReopenInOnePass(Outer);
}

}  // namespace dz
