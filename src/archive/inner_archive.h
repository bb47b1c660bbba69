// SPDX-License-Identifier: LGPL-2.1-or-later
// The archive an unpack reads through in one pass inside another: what the
// unpack road needs to know of the one-pass archives, without their classes.
#pragma once

#include <memory>

#include "archive/decompress_archive.h"

namespace dz {

// The tar or cpio inside Outer, opened on its decoded stream: the one item of
// a single-stream compressor (known by its bytes, whatever the names say), a
// deb package's data member, an rpm package's payload. With OneLayer, or when
// there is none, Outer itself read again in one pass when it is a plain tar
// or cpio holding what the codec library mishandles (sparse members, ACL
// entries, volume labels, hard links, ...), so that they come out as they
// are. nullptr otherwise.
// Outer must outlive the answer. The answer lists its items as it extracts
// them; ListEverything reads it through for a listing instead.
std::unique_ptr<TDzDecompressArchive> OpenInnerArchive(TDzDecompressArchive& Outer, bool OneLayer);

}  // namespace dz
