// SPDX-License-Identifier: LGPL-2.1-or-later
// Answers the library while it opens an archive: totals, progress, password,
// and the further volumes a format asks for by name (split zips, RAR volumes,
// numbered parts), which are files beside the first one.
#pragma once

#include <string>

#include "archive/compression_archive.h"
#include "sevenzip/com_object.h"

namespace dz {

class TDzSevenzipOpenCallback : public sevenzip::TInterfacedObject,
                                public sevenzip::ICryptoGetTextPassword,
                                public sevenzip::IArchiveOpenCallback,
                                public sevenzip::IArchiveOpenVolumeCallback {
public:
    explicit TDzSevenzipOpenCallback(TDzCompressionArchive* AArchive) : Archive(AArchive) {}

    sevenzip::HRESULT QueryInterface(const sevenzip::GUID& Iid, void** Object) override;
    sevenzip::ULONG AddRef() override { return AddRefObject(); }
    sevenzip::ULONG Release() override { return ReleaseObject(); }

    sevenzip::HRESULT CryptoGetTextPassword(sevenzip::BSTR* Password) noexcept override;
    sevenzip::HRESULT SetTotal(const uint64_t* Files, const uint64_t* Bytes) noexcept override;
    sevenzip::HRESULT SetCompleted(const uint64_t* Files, const uint64_t* Bytes) noexcept override;
    // The name of the archive's one volume file (kpidName); nothing for an
    // archive read through a volume mask, which is one joined stream already.
    sevenzip::HRESULT GetProperty(sevenzip::PROPID PropId, sevenzip::PROPVARIANT* Value) noexcept override;
    // A sibling file of the first volume, by its file name; S_FALSE (and the
    // name kept in MissingVolumeName) when there is none.
    sevenzip::HRESULT GetStream(const wchar_t* Name, sevenzip::IInStream** InStream) noexcept override;

    TDzCompressionArchive* Archive;
    // The first volume the format asked for and did not get.
    std::string MissingVolumeName;
    // A further volume file was handed to the format.
    bool VolumeGiven = false;
};

// The password handed to the library (the archive's, or the one its
// PasswordEvent answers): a new string it owns and frees; E_ABORT when the
// event cancelled.
sevenzip::HRESULT HandOutPassword(TDzCompressionArchive* Archive, sevenzip::BSTR* Password) noexcept;

}  // namespace dz
