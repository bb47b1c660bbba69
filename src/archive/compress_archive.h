// SPDX-License-Identifier: LGPL-2.1-or-later
// The families of archives being created and updated. This tool files them
// in the format registry but never builds one.
#pragma once

#include "archive/compression_archive.h"

namespace dz {

class TDzCompressArchive : public TDzCompressionArchive {
public:
    using TDzCompressionArchive::TDzCompressionArchive;
    static StreamAccessMode VolumeAccessMode() { return StreamAccessMode::WriteExisting; }
    static StreamAccessMode ItemAccessMode() { return StreamAccessMode::ReadShared; }
};

class TDzUpdateArchive : public TDzCompressArchive {
public:
    using TDzCompressArchive::TDzCompressArchive;
    static StreamAccessMode VolumeAccessMode() { return StreamAccessMode::ReadShared; }
    static StreamAccessMode ItemAccessMode() { return StreamAccessMode::ReadWrite; }
};

}  // namespace dz
