// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/inner_archive.h"

#include "archive/libarchive_stream_archive.h"
#include "archive/piped_archive.h"

namespace dz {

std::unique_ptr<TDzDecompressArchive> OpenInnerArchive(TDzDecompressArchive& Outer, bool OneLayer)
{
    // A stream read from a pipe opened what is inside it as it started:
    // its bytes cannot be read again.
    if (auto* Piped = dynamic_cast<TDzPipedArchive*>(&Outer))
        return Piped->TakeInner();
    if (!OneLayer)
        if (auto Inner = OpenArchiveInStream(Outer))
            return Inner;
    return ReopenInOnePass(Outer);
}

}  // namespace dz
