// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/format_classes.h"

#include <type_traits>

#include "archive/libarchive_compressed_archive.h"

namespace dz {

namespace {

// Turns a written list of format types into pointers to their class values.
// FormatClassesInRegistrationOrder names the types and ClassValues maps each through ClassOf,
// while a compile-time check keeps the creating and updating classes abstract.
template <class... T>
std::vector<const TDzArchiveClass*> ClassValues()
{
    // The pack expands left to right, so the result keeps the order of the template arguments. The
    // vector holds plain pointers and owns none of the class values.
    return {&ClassOf<T>()...};
}

// The filed-only families must never be constructed by mistake.
template <class... T>
constexpr bool AllAbstract = (std::is_abstract_v<T> && ...);

// If one of these 14 classes had no pure virtual function left, the fold would turn false and stop
// the build. A creating or updating class added to the list below must be added here too, as
// neither list is derived from the other.
static_assert(AllAbstract<TDzZipCompressArchive, TDzBZ2CompressArchive, TDz7zCompressArchive, TDzTarCompressArchive,
                          TDzGZipCompressArchive, TDzXzCompressArchive, TDzSwfcCompressArchive,
                          TDzWimCompressArchive, TDzZipUpdateArchive, TDzBZ2UpdateArchive, TDz7zUpdateArchive,
                          TDzTarUpdateArchive, TDzGZipUpdateArchive, TDzSwfcUpdateArchive>);

}  // namespace

std::vector<const TDzArchiveClass*> FormatClassesInRegistrationOrder()
{
    // Position decides which reader is tried first where masks overlap: for "*.iso"
    // TDzUdfDecompressArchive precedes TDzIsoDecompressArchive, and for "*.rar"
    // TDzRarDecompressArchive precedes TDzRar5DecompressArchive. The list is kept by hand, so a
    // class left out of it is not returned.
    return ClassValues<
        TDzZipCompressArchive, TDzBZ2CompressArchive, TDz7zCompressArchive, TDzTarCompressArchive,
        TDzGZipCompressArchive, TDzXzCompressArchive, TDzSwfcCompressArchive, TDzWimCompressArchive,

        TDzZipDecompressArchive, TDzBZ2DecompressArchive, TDzRarDecompressArchive, TDzArjDecompressArchive,
        TDzZDecompressArchive, TDzLzhDecompressArchive, TDz7zDecompressArchive, TDzCabDecompressArchive,
        TDzNsisDecompressArchive, TDzLzmaDecompressArchive, TDzLzma86DecompressArchive, TDzPeDecompressArchive,
        TDzElfDecompressArchive, TDzMachoDecompressArchive, TDzUdfDecompressArchive, TDzXarDecompressArchive,
        TDzMubDecompressArchive, TDzHfsDecompressArchive, TDzDmgDecompressArchive, TDzCompoundDecompressArchive,
        TDzWimDecompressArchive, TDzIsoDecompressArchive, TDzChmDecompressArchive, TDzSplitDecompressArchive,
        TDzRpmDecompressArchive, TDzDebDecompressArchive, TDzCpioDecompressArchive, TDzTarDecompressArchive,
        TDzGZipDecompressArchive, TDzNtfsDecompressArchive, TDzFatDecompressArchive, TDzMbrDecompressArchive,
        TDzVhdDecompressArchive, TDzMslzDecompressArchive, TDzFlvDecompressArchive, TDzSwfDecompressArchive,
        TDzSwfcDecompressArchive, TDzAPMDecompressArchive, TDzPpmdDecompressArchive, TDzTEDecompressArchive,
        TDzUEFIcDecompressArchive, TDzUEFIsDecompressArchive, TDzSquashFSDecompressArchive,
        TDzCramFSDecompressArchive,

        TDzXzDecompressArchive, TDzZstdDecompressArchive, TDzArDecompressArchive, TDzExtDecompressArchive,
        TDzGptDecompressArchive, TDzApfsDecompressArchive, TDzQcowDecompressArchive, TDzVdiDecompressArchive,
        TDzVhdxDecompressArchive, TDzVmdkDecompressArchive, TDzRar5DecompressArchive, TDzLpDecompressArchive,
        TDzSparseDecompressArchive, TDzBase64DecompressArchive, TDzIHexDecompressArchive, TDzCoffDecompressArchive,
        TDzHxsDecompressArchive, TDzUEFIfDecompressArchive, TDzLzipDecompressArchive, TDzLz4DecompressArchive,

        TDzZipUpdateArchive, TDzBZ2UpdateArchive, TDz7zUpdateArchive, TDzTarUpdateArchive, TDzGZipUpdateArchive,
        TDzSwfcUpdateArchive>();
}

}  // namespace dz
