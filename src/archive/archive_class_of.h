// SPDX-License-Identifier: LGPL-2.1-or-later
// The class value of an archive class T, read from T's static answers, and
// the macro that gives a class its ArchiveClass().
#pragma once

#include <type_traits>

#include "archive/archive_class.h"
#include "archive/compress_archive.h"
#include "archive/decompress_archive.h"
#include "sevenzip/sevenzip_property.h"

namespace dz {

template <class TFormat>
class TDzLibarchiveFormatArchive;

template <class T>
class TDzArchiveClassOf final : public TDzArchiveClass {
public:
    const char* ClassName() const override { return T::ClassName(); }
    ArchiveKind Kind() const override
    {
        if constexpr (std::is_base_of_v<TDzUpdateArchive, T>)
            return ArchiveKind::Update;
        else if constexpr (std::is_base_of_v<TDzDecompressArchive, T>)
            return ArchiveKind::Decompress;
        else if constexpr (std::is_base_of_v<TDzCompressArchive, T>)
            return ArchiveKind::Compress;
        else
            return ArchiveKind::Base;
    }
    std::string ExtensionMask() const override { return T::ExtensionMask(); }
    std::string FormatDescription() const override { return T::FormatDescription(); }
    std::string CompoundExtensions() const override { return T::CompoundExtensions(); }
    sevenzip::GUID HandlerClassId() const override
    {
        if constexpr (requires { T::HandlerClassId(); })
            return T::HandlerClassId();
        else
            return sevenzip::GUID{};
    }
    StreamAccessMode VolumeAccessMode() const override { return T::VolumeAccessMode(); }
    StreamAccessMode ItemAccessMode() const override { return T::ItemAccessMode(); }
    bool HoldsManyItems() const override { return T::HoldsManyItems(); }
    TItemSpread ItemSpread() const override { return T::ItemSpread(); }
    std::vector<uint8_t> SignatureBytes() const override
    {
        // The handler-backed classes answer what the library declares.
        if constexpr (requires { T::HandlerClassId(); })
            return sevenzip::ReadFormatSignature(T::HandlerClassId());
        else
            return T::SignatureBytes();
    }
    // The classes read by libarchive's filters alone count as such too: no
    // handler of the library is theirs.
    bool HasSecondDecoder() const override
    {
        return requires { T::SecondDecoderFormat; } || requires { T::DecodedByLibarchiveFilters; };
    }
    std::unique_ptr<TDzCompressionArchive> Create(const std::string& FirstVolumeName, int64_t VolumeSizeLimit,
                                                  bool VolumeNameIsMask) const override
    {
        if constexpr (std::is_abstract_v<T>) {
            return nullptr;
        } else {
            // A format whose codec the loaded library lacks is read by the
            // second decoder; the library's own is used whenever present.
            if constexpr (requires { T::SecondDecoderFormat; }) {
                if (!T::FirstDecoderPresent())
                    return ConstructArchive<TDzLibarchiveFormatArchive<T>>(FirstVolumeName, VolumeSizeLimit,
                                                                           VolumeNameIsMask);
            }
            return ConstructArchive<T>(FirstVolumeName, VolumeSizeLimit, VolumeNameIsMask);
        }
    }
};

template <class T>
const TDzArchiveClass& ClassOf()
{
    static const TDzArchiveClassOf<T> Class;
    return Class;
}

}  // namespace dz

// Inside the body of every archive class that can be named: its name and its
// class value.
#define DZ_ARCHIVE_CLASS(T)                                                         \
public:                                                                             \
    static const char* ClassName() { return #T; }                                   \
    const ::dz::TDzArchiveClass& ArchiveClass() const override { return ::dz::ClassOf<T>(); }
