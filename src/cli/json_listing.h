// SPDX-License-Identifier: LGPL-2.1-or-later
// The listing for programs (-l --json): one JSON document with the archive's
// own facts and every item's, written as the items are gone through.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/decompress_archive.h"

namespace dz::cli {

// Text as a JSON string, quotes included. Valid UTF-8 passes as it is
// (control characters, '"' and '\' escaped); a byte that is not part of
// valid UTF-8 becomes the escape \udcXX of its value XX (80 to ff), as
// Python's "surrogateescape" reads and writes such bytes, so that the bytes
// can be had back.
std::string JsonString(std::string_view Text);
// A time as UTC, "2020-09-13T12:26:40Z", with the fraction of a second
// when it has one ("...:40.5Z").
std::string JsonTime(TFileTime Time);

// What the listing says of the archive besides its items.
struct TJsonArchiveFacts {
    std::string Path;
    // The layers read, outermost first (["gzip", "tar"] for a tarball).
    std::vector<std::string> Formats;
    // The classes tried while opening, in order, the one that read it last.
    std::vector<std::string> ClassesTried;
    bool ItemListEncrypted = false;
};

// The short format name of an archive class's name
// (TDzGZipDecompressArchive -> "gzip").
std::string FormatName(const std::string& ClassName);

// Writes the document for Listed (the archive itself, or the one read inside
// Outer), the items taken by Takes (every one when empty). Damage (when not
// empty) is the error that cut the listing short, written as "error".
void WriteJsonListing(std::FILE* Out, TDzDecompressArchive& Outer, TDzDecompressArchive& Listed,
                      const TJsonArchiveFacts& Facts, const std::function<bool(TDzCompressionItem&)>& Takes,
                      const std::string& Damage);

}  // namespace dz::cli
