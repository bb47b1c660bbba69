// Answers the library while it opens an archive: totals, progress, password.
#pragma once

#include "archive/compression_archive.h"
#include "sevenzip/com_object.h"

namespace dz {

class TDzSevenzipOpenCallback : public sevenzip::TInterfacedObject,
                                public sevenzip::ICryptoGetTextPassword,
                                public sevenzip::IArchiveOpenCallback {
public:
    explicit TDzSevenzipOpenCallback(TDzCompressionArchive* AArchive) : Archive(AArchive) {}

    sevenzip::HRESULT QueryInterface(const sevenzip::GUID& Iid, void** Object) override;
    sevenzip::ULONG AddRef() override { return AddRefObject(); }
    sevenzip::ULONG Release() override { return ReleaseObject(); }

    sevenzip::HRESULT CryptoGetTextPassword(sevenzip::BSTR* Password) noexcept override;
    sevenzip::HRESULT SetTotal(const uint64_t* Files, const uint64_t* Bytes) noexcept override;
    sevenzip::HRESULT SetCompleted(const uint64_t* Files, const uint64_t* Bytes) noexcept override;

    TDzCompressionArchive* Archive;
};

// The password handed to the library: a new string it owns and frees.
sevenzip::HRESULT HandOutPassword(TDzCompressionArchive* Archive, sevenzip::BSTR* Password) noexcept;

}  // namespace dz
