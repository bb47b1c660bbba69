// SPDX-License-Identifier: LGPL-2.1-or-later
// Answers the library while it extracts: totals, progress, ratio, password,
// one output per item and each item's result.
#pragma once

#include "archive/compression_archive.h"
#include "archive/compression_item.h"
#include "sevenzip/com_object.h"

namespace dz {

class TDzSevenzipExtractCallback : public sevenzip::TInterfacedObject,
                                   public sevenzip::ICompressProgressInfo,
                                   public sevenzip::ICryptoGetTextPassword,
                                   public sevenzip::IArchiveExtractCallback {
public:
    explicit TDzSevenzipExtractCallback(TDzCompressionArchive* AArchive) : Archive(AArchive) {}

    sevenzip::HRESULT QueryInterface(const sevenzip::GUID& Iid, void** Object) override;
    sevenzip::ULONG AddRef() override { return AddRefObject(); }
    sevenzip::ULONG Release() override { return ReleaseObject(); }

    sevenzip::HRESULT SetRatioInfo(const uint64_t* InSize, const uint64_t* OutSize) noexcept override;
    sevenzip::HRESULT CryptoGetTextPassword(sevenzip::BSTR* Password) noexcept override;
    sevenzip::HRESULT SetTotal(uint64_t Total) noexcept override;
    sevenzip::HRESULT SetCompleted(const uint64_t* CompleteValue) noexcept override;
    sevenzip::HRESULT GetStream(uint32_t Index, sevenzip::ISequentialOutStream** OutStream,
                                int32_t AskExtractMode) noexcept override;
    sevenzip::HRESULT PrepareOperation(int32_t AskExtractMode) noexcept override;
    sevenzip::HRESULT SetOperationResult(int32_t OpRes) noexcept override;

    TDzCompressionArchive* Archive;
    // The item the library asked an output for last; -1 before any.
    int32_t CurrentItemIndex = -1;
    // The progress the library reported last.
    int64_t LastCompleted = 0;
};

}  // namespace dz
