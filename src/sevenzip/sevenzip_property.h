// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading the library's property values into typed values, and the format
// signature query.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sevenzip/compression_error.h"
#include "sevenzip/sevenzip_abi.h"

namespace dz::sevenzip {

// Owns a PROPVARIANT filled by the library; frees its BSTR.
class TPropVariant {
public:
    TPropVariant() { std::memset(&FValue, 0, sizeof FValue); }
    ~TPropVariant() { Clear(); }
    TPropVariant(const TPropVariant&) = delete;
    TPropVariant& operator=(const TPropVariant&) = delete;
    void Clear() noexcept;
    PROPVARIANT* Put() noexcept
    {
        Clear();
        return &FValue;
    }
    const PROPVARIANT& operator*() const noexcept { return FValue; }
    const PROPVARIANT* operator->() const noexcept { return &FValue; }

private:
    PROPVARIANT FValue;
};

// Conversions of one value: every integer type to text and to either integer
// (sign-extended, then cut to 32 bits for a cardinal), texts only to text,
// FILETIME and BOOL only to themselves. A type the target does not take
// raises the unknown-type error naming the value type and PropId.
std::wstring PropertyAsWideString(const PROPVARIANT& Value, PROPID PropId);
uint32_t PropertyAsCardinal(const PROPVARIANT& Value, PROPID PropId);
int64_t PropertyAsInt64(const PROPVARIANT& Value, PROPID PropId);
uint64_t PropertyAsFileTime(const PROPVARIANT& Value, PROPID PropId);
bool PropertyAsBool(const PROPVARIANT& Value, PROPID PropId);

// Each asks the handler for one item property; false (setter not called) when
// the handler has no value for it.
bool ReadWideStringProperty(IInArchive* Handler, uint32_t Index, PROPID PropId,
                            const std::function<void(const std::wstring&)>& Setter);
bool ReadCardinalProperty(IInArchive* Handler, uint32_t Index, PROPID PropId,
                          const std::function<void(uint32_t)>& Setter);
bool ReadInt64Property(IInArchive* Handler, uint32_t Index, PROPID PropId,
                       const std::function<void(int64_t)>& Setter);
bool ReadFileTimeProperty(IInArchive* Handler, uint32_t Index, PROPID PropId,
                          const std::function<void(uint64_t)>& Setter);
bool ReadBoolProperty(IInArchive* Handler, uint32_t Index, PROPID PropId,
                      const std::function<void(bool)>& Setter);

// The signature bytes the library declares for the format with this handler
// class id; empty when it declares none (or the format is unknown).
std::vector<uint8_t> ReadFormatSignature(const GUID& ClassId);

}  // namespace dz::sevenzip
