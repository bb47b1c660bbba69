// SPDX-License-Identifier: LGPL-2.1-or-later
// Archive classes for tests of the archive layer without the format registry.
#pragma once

#include "archive/sevenzip_decompress_archive.h"

namespace dz::test {

// Ties a sevenzip handler to a class at compile time: the Format byte goes through
// sevenzip::HandlerId to give the class id, while constructors and the rest come from Base. Each
// alias fixes one byte; zip alone swaps in the threaded base. CompoundExtensions is the same for
// every format.
template <uint8_t Format, class Base = TDzSevenzipDecompressArchive>
class TTestSevenzipArchive : public Base {
public:
    DZ_ARCHIVE_CLASS(TTestSevenzipArchive)
    using Base::Base;
    static sevenzip::GUID HandlerClassId() { return sevenzip::HandlerId(Format); }
    static std::string CompoundExtensions() { return ".tgz=.tar"; }
};

using TTestZipArchive = TTestSevenzipArchive<0x01, TDzSevenzipThreadedDecompressArchive>;
using TTestBZip2Archive = TTestSevenzipArchive<0x02>;
using TTest7zArchive = TTestSevenzipArchive<0x07>;
using TTestIsoArchive = TTestSevenzipArchive<0xE7>;
using TTestCpioArchive = TTestSevenzipArchive<0xED>;
using TTestTarArchive = TTestSevenzipArchive<0xEE>;
using TTestGZipArchive = TTestSevenzipArchive<0xEF>;

}  // namespace dz::test
