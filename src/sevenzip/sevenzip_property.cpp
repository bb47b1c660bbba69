// SPDX-License-Identifier: LGPL-2.1-or-later
#include "sevenzip/sevenzip_property.h"

#include <cstdio>

#include "platform/dz_error.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"
#include "sevenzip/bstr.h"
#include "sevenzip/sevenzip_library.h"
#include "sevenzip/sevenzip_result.h"

namespace dz::sevenzip {

namespace {

// Turns the library's variant values into C++ types and hands item properties to callers. The item
// readers ask the handler, check the result code, report an empty or null value as absent, and
// otherwise convert the value and pass it to the setter. TPropVariant holds each answer during
// this and frees its string on every way out, exceptions included. A type that a conversion does
// not take ends in the one error raised here. The signature query goes to the library's list of
// formats instead and loads the library first.
[[noreturn]] void RaiseUnknownType(VARTYPE Type, PROPID PropId)
{
    char Text[96];
    std::snprintf(Text, sizeof Text, "Sevenzip: Unknown value type (%d) for property ID %d", static_cast<int>(Type),
                  static_cast<int>(PropId));
    throw EDzCompressionError(Text);
}

// The conversion runs before the setter is entered, so a value of the wrong type raises without
// the setter being called. E_ABORT passes the result check; if the handler then left the value
// untouched, it is still empty from Put() and the answer is false.
template <class T, class Convert>
bool ReadProperty(IInArchive* Handler, uint32_t Index, PROPID PropId, const std::function<void(T)>& Setter,
                  Convert&& Conversion)
{
    TPropVariant Value;
    CheckSevenzipResult(Handler->GetProperty(Index, PropId, Value.Put()));
    if (Value->vt == VT_EMPTY || Value->vt == VT_NULL)
        return false;
    Setter(Conversion(*Value, PropId));
    return true;
}

}  // namespace

void TPropVariant::Clear() noexcept
{
    if (FValue.vt == VT_BSTR)
        SysFreeString(FValue.bstrVal);
    // Zeroing also sets the type back to VT_EMPTY, so a second Clear, or the destructor after it,
    // does not free the same string again.
    std::memset(&FValue, 0, sizeof FValue);
}

std::wstring PropertyAsWideString(const PROPVARIANT& Value, PROPID PropId)
{
    switch (Value.vt) {
    case VT_I1: return std::to_wstring(static_cast<int>(Value.cVal));
    case VT_I2: return std::to_wstring(static_cast<int>(Value.iVal));
    case VT_I4:
    case VT_INT: return std::to_wstring(Value.lVal);
    case VT_UI1: return std::to_wstring(static_cast<unsigned>(Value.bVal));
    case VT_UI2: return std::to_wstring(static_cast<unsigned>(Value.uiVal));
    case VT_UI4:
    case VT_UINT: return std::to_wstring(Value.ulVal);
    case VT_I8: return std::to_wstring(Value.hVal);
    case VT_UI8: return std::to_wstring(Value.uhVal);
    case VT_BSTR:
        // The length is in bytes, so it is divided by the character size: with a 4-byte wchar_t,
        // 12 bytes give 3 characters. Zero characters inside the text are kept.
        return Value.bstrVal ? std::wstring(Value.bstrVal, SysStringByteLen(Value.bstrVal) / sizeof(wchar_t))
                             : std::wstring();
    case VT_LPWSTR: return Value.pwszVal ? std::wstring(Value.pwszVal) : std::wstring();
    case VT_LPSTR: return Value.pszVal ? WideFromUtf8(Value.pszVal) : std::wstring();
    default: RaiseUnknownType(Value.vt, PropId);
    }
}

int64_t PropertyAsInt64(const PROPVARIANT& Value, PROPID PropId)
{
    switch (Value.vt) {
    case VT_I1: return Value.cVal;
    case VT_I2: return Value.iVal;
    case VT_I4:
    case VT_INT: return Value.lVal;
    case VT_UI1: return Value.bVal;
    case VT_UI2: return Value.uiVal;
    case VT_UI4:
    case VT_UINT: return Value.ulVal;
    case VT_I8: return Value.hVal;
    // Values above the signed range wrap: 18446744073709551615 becomes -1.
    case VT_UI8: return static_cast<int64_t>(Value.uhVal);
    default: RaiseUnknownType(Value.vt, PropId);
    }
}

// A VT_I2 of -1 gives 4294967295, and a VT_UI8 of 4294967301 gives 5, since only the low 32 bits
// remain.
uint32_t PropertyAsCardinal(const PROPVARIANT& Value, PROPID PropId)
{
    // Sign extension then truncation to 32 bits, for every integer type.
    return static_cast<uint32_t>(PropertyAsInt64(Value, PropId));
}

uint64_t PropertyAsFileTime(const PROPVARIANT& Value, PROPID PropId)
{
    if (Value.vt != VT_FILETIME)
        RaiseUnknownType(Value.vt, PropId);
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 2 give 4294967298.
    return (static_cast<uint64_t>(Value.filetime.dwHighDateTime) << 32) | Value.filetime.dwLowDateTime;
}

bool PropertyAsBool(const PROPVARIANT& Value, PROPID PropId)
{
    if (Value.vt != VT_BOOL)
        RaiseUnknownType(Value.vt, PropId);
    // Tests for nonzero rather than for 1, since a true VARIANT_BOOL is normally -1.
    return Value.boolVal != 0;
}

// Takes the same steps as ReadProperty, with a setter that receives the text by reference.
bool ReadWideStringProperty(IInArchive* Handler, uint32_t Index, PROPID PropId,
                            const std::function<void(const std::wstring&)>& Setter)
{
    TPropVariant Value;
    CheckSevenzipResult(Handler->GetProperty(Index, PropId, Value.Put()));
    if (Value->vt == VT_EMPTY || Value->vt == VT_NULL)
        return false;
    Setter(PropertyAsWideString(*Value, PropId));
    return true;
}

bool ReadCardinalProperty(IInArchive* Handler, uint32_t Index, PROPID PropId,
                          const std::function<void(uint32_t)>& Setter)
{
    return ReadProperty<uint32_t>(Handler, Index, PropId, Setter, PropertyAsCardinal);
}

bool ReadInt64Property(IInArchive* Handler, uint32_t Index, PROPID PropId, const std::function<void(int64_t)>& Setter)
{
    return ReadProperty<int64_t>(Handler, Index, PropId, Setter, PropertyAsInt64);
}

bool ReadFileTimeProperty(IInArchive* Handler, uint32_t Index, PROPID PropId,
                          const std::function<void(uint64_t)>& Setter)
{
    return ReadProperty<uint64_t>(Handler, Index, PropId, Setter, PropertyAsFileTime);
}

bool ReadBoolProperty(IInArchive* Handler, uint32_t Index, PROPID PropId, const std::function<void(bool)>& Setter)
{
    return ReadProperty<bool>(Handler, Index, PropId, Setter, PropertyAsBool);
}

// Walks the formats in the library's order and stops at the first one with this class id.
std::vector<uint8_t> ReadFormatSignature(const GUID& ClassId)
{
    constexpr PROPID kClassId = 1;
    constexpr PROPID kSignature = 6;
    std::vector<uint8_t> Result;
    RequireSevenzipLibrary();
    uint32_t Count = 0;
    CheckSevenzipResult(SevenzipGetNumberOfFormats(&Count));
    for (uint32_t Index = 0; Index < Count; ++Index) {
        TPropVariant Value;
        CheckSevenzipResult(SevenzipGetHandlerProperty2(Index, kClassId, Value.Put()));
        if (Value->vt != VT_BSTR)
            RaiseUnknownType(Value->vt, kClassId);
        // Must come before the comparison, which reads sizeof(GUID) bytes from the string. It
        // applies to each format passed on the way, so a malformed id ahead of the wanted one
        // raises too.
        if (SysStringByteLen(Value->bstrVal) != sizeof(GUID))
            throw EDzCompressionError(Tr("Data error"));
        if (std::memcmp(Value->bstrVal, &ClassId, sizeof(GUID)) != 0)
            continue;
        TPropVariant Signature;
        CheckSevenzipResult(SevenzipGetHandlerProperty2(Index, kSignature, Signature.Put()));
        // An empty value means that no signature is declared and leaves Result empty; a type other
        // than these two raises.
        if (Signature->vt == VT_BSTR) {
            const auto* Bytes = reinterpret_cast<const uint8_t*>(Signature->bstrVal);
            Result.assign(Bytes, Bytes + SysStringByteLen(Signature->bstrVal));
        } else if (Signature->vt != VT_EMPTY) {
            RaiseUnknownType(Signature->vt, kSignature);
        }
        break;
    }
    return Result;
}

}  // namespace dz::sevenzip
