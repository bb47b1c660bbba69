// SPDX-License-Identifier: LGPL-2.1-or-later
// Extraction of one archive by several threads at once, for archives whose
// items are decoded and written independently of each other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/decompress_archive.h"

namespace dz {

inline constexpr const char* TextOneThreadForItemHandler =
    "Extracted on one thread: the archive's item handler is called from one thread only.";
inline constexpr const char* TextOneThreadForRatioHandler =
    "Extracted on one thread: the archive's ratio handler is called from one thread only.";

// Extracts every item of Archive into Destination (Archive.DestinationHandle
// when set) with up to Threads threads: the first works on Archive itself,
// each other one on the library's handler opened anew on the same files (every
// volume of a split or multi-volume archive, each thread with its own), each
// taking batches of items of similar size in turn, each batch one extraction
// of the library. A further thread lists the items of its running batch
// alone, not the whole archive again. Folder items come
// last, on Archive, once every file is written, so that their modes and times
// hold. OnProgress gets the bytes of all threads summed, one call at a time;
// CancelRequested stops every thread at its next report.
//
// How the items are spread is the class's answer (ItemSpread: zip, tar,
// cpio, iso, udf, wim and squashfs items one by one, as each is read at its
// own place in the file, unless the archive says some are kept together in
// a solid resource; 7z items by solid block: the items of one block stay in
// one batch, as the block is decoded from its start); each further thread works
// on a sibling of Archive (NewSibling), which carries every setting of it,
// ItemExtractEvent included.
//
// Answers false, having done nothing, when the items cannot be spread: a
// class that does not spread them, an archive that has no sibling (one read
// from a stream), fewer than two files, a 7z with fewer than two solid
// blocks, an encrypted item (its password question belongs to one thread), a
// hard link (its target must be written first), or two items whose outcome
// depends on their order (the same path twice, an item below a path that is
// not a folder). It declines as well when the caller set a handler that
// expects its calls one at a time in archive order (an ItemExtractEvent not
// marked ItemExtractEventOnAnyThread, or a RatioEvent); Declined (when
// given) then says so, a line to show or log, not an error.
//
// Afterwards Archive holds the run as if it had extracted everything itself:
// each item's outcome and place in the destination, ItemFailures in archive
// order, ArchiveDamage, and AbortRequested when the run was cancelled; Used
// (when given) is the number of threads that took part, and Unopened (when
// given) gets why each thread that could not open the archive again did not
// (its share went to the others), or why the items could not be planned
// (the archive's solid blocks unread: the run is left to one thread). Raises the error
// that ended the run early (the first one met; a password error before any
// other). Only (when given, ascending) narrows the run to those items.
bool ExtractInParallel(TDzDecompressArchive& Archive, const std::string& Destination, unsigned Threads,
                       const std::atomic<bool>& CancelRequested,
                       const std::function<void(int64_t Position, int64_t Maximum)>& OnProgress,
                       unsigned* Used = nullptr, const std::vector<uint32_t>* Only = nullptr,
                       std::string* Declined = nullptr, std::vector<std::string>* Unopened = nullptr);

}  // namespace dz
