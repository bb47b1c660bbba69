// SPDX-License-Identifier: LGPL-2.1-or-later
// A zip file's own records, read apart from the codec library: the end
// record, the central directory it leads to, and each entry's local header.
// Makers get some of these wrong in ways that lose no data: an end record
// whose counts, disk numbers or directory offset do not match what it ends,
// an extra field padded or ending in a record that runs past it. The codec
// library takes either for damaged headers; these readings tell those cases
// apart from damage, so that the library can be handed the end record the
// directory itself gives, or its warning be let pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/stream.h"

namespace dz {

// A zip's fields are little-endian.
namespace ZipBytes {
inline uint16_t U16(const uint8_t* At)
{
    return static_cast<uint16_t>(At[0] | At[1] << 8);
}
inline uint32_t U32(const uint8_t* At)
{
    return static_cast<uint32_t>(At[0]) | static_cast<uint32_t>(At[1]) << 8 | static_cast<uint32_t>(At[2]) << 16 |
           static_cast<uint32_t>(At[3]) << 24;
}
inline uint64_t U64(const uint8_t* At)
{
    return U32(At) | static_cast<uint64_t>(U32(At + 4)) << 32;
}
}  // namespace ZipBytes

// Reads Count bytes at Offset into Buffer; returns how many it read.
using TZipReadAt = std::function<size_t(int64_t Offset, uint8_t* Buffer, size_t Count)>;

// The fields after the end record's signature: disk numbers, entry counts,
// size and offset of the central directory.
using TZipEndFields = std::array<uint8_t, 16>;

struct TZipRecords {
    // Where the end record starts (it reaches the end of the file, its
    // comment included); -1 when the file ends in none.
    int64_t EndRecord = -1;
    // The central directory runs entry by entry up to the end record, on
    // one disk, and every entry's local header stands where the entry says
    // (after a stub the same for all) under the entry's name. Only then is
    // anything below set.
    bool Sound = false;
    // The end record's fields as the directory itself gives them, when the
    // stored ones differ and the local records, header by header, fill the
    // file from the first up to the directory (so that none is left out).
    std::optional<TZipEndFields> EndFix;
    // Some local or central header's extra field ends in a record whose
    // length runs past the field, while the local records follow one another
    // without a gap. The zip64 record, whose sizes a reader needs, is never
    // among them: a header whose zip64 record runs past leaves this unset.
    bool ExtraRunsPast = false;
};

// Reads the records of a zip file of FileSize bytes; what cannot be read
// or does not hold together leaves Sound unset. Raises only what ReadAt
// raises.
TZipRecords ReadZipRecords(const TZipReadAt& ReadAt, int64_t FileSize);

// Base's bytes with Patch in place of those at At, read only; Owned, when
// given, is Base, freed with it (otherwise Base must outlive it). Every
// read seeks Base to where it reads.
class TPatchedStream : public TStream {
public:
    TPatchedStream(TStream& Base, int64_t At, const TZipEndFields& Patch, std::unique_ptr<TStream> Owned = nullptr)
        : FOwned(std::move(Owned)), FBase(Base), FAt(At), FPatch(Patch)
    {
    }

    int64_t GetSize() override { return FBase.GetSize(); }
    void SetSize(int64_t NewSize) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

private:
    std::unique_ptr<TStream> FOwned;
    TStream& FBase;
    int64_t FAt;
    TZipEndFields FPatch;
    int64_t FPosition = 0;
};

}  // namespace dz
