// SPDX-License-Identifier: LGPL-2.1-or-later
// What we use of the codec library's binary interface: result codes, strings,
// property values, GUIDs and the COM-style interfaces in their published
// method order. Plain layout: IUnknown has no virtual destructor, so each
// interface's destructor is protected and nothing is deleted through one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dz::sevenzip {

using HRESULT = int32_t;
using ULONG = uint32_t;
using PROPID = uint32_t;
using VARTYPE = uint16_t;
using BSTR = wchar_t*;

// Mirrors the memory layout and virtual call order that the codec library uses, so that objects
// and values cross between the two without conversion. Calls go through virtual tables by
// position: reordering, inserting or removing a method still compiles but makes one side call the
// wrong function. An object is found by asking QueryInterface for one of the ids below, its
// lifetime is held by AddRef and Release, and item details travel in PROPVARIANT. The assertions
// stop the build where a type's size would break this agreement.
static_assert(sizeof(wchar_t) == 4, "the library's wide strings are UTF-32 here");

// Failure codes have the top bit set and so are negative as int32_t, while S_FALSE is positive: a
// test for Code < 0 lets S_FALSE pass, a test for Code != S_OK does not. ComPtr::As uses the
// second kind.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
// 4 + 2 + 2 + 8 bytes leave no padding, which is what lets operator== compare the raw memory.
static_assert(sizeof(GUID) == 16);

inline bool operator==(const GUID& A, const GUID& B) { return std::memcmp(&A, &B, sizeof(GUID)) == 0; }

// {23170F69-40C1-278A-0000-00gg00ss0000}
constexpr GUID InterfaceId(uint8_t Group, uint8_t Sub)
{
    // Group lands in Data4[3] and Sub in Data4[5]: InterfaceId(0x03, 0x01) is
    // {23170F69-40C1-278A-0000-000300010000}.
    return GUID{0x23170F69, 0x40C1, 0x278A, {0, 0, 0, Group, 0, Sub, 0, 0}};
}
// {23170F69-40C1-278A-1000-000110xx0000}
constexpr GUID HandlerId(uint8_t Format)
{
    // Only Data4[5] varies: HandlerId(0x07) ends in -1000-000110070000.
    return GUID{0x23170F69, 0x40C1, 0x278A, {0x10, 0, 0, 0x01, 0x10, Format, 0, 0}};
}

// Two 32-bit halves of one 64-bit count of 100-nanosecond ticks. Join them as (high << 32) | low,
// widening the high half first: high 1 and low 0 give 4294967296 ticks, about 429 seconds.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

enum VarType : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_FILETIME = 64,
};

// The tag vt tells which union member holds the value, so check it before reading one. The struct
// has no destructor: a string held under VT_BSTR is not freed when the variable goes out of scope,
// and overwriting vt or bstrVal loses it.
struct PROPVARIANT {
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union {
        int8_t cVal;
        uint8_t bVal;
        int16_t iVal;
        uint16_t uiVal;
        int32_t lVal;
        uint32_t ulVal;
        int32_t intVal;
        uint32_t uintVal;
        int64_t hVal;
        uint64_t uhVal;
        // True is customarily -1 (all bits set) rather than 1, so compare with zero.
        int16_t boolVal;
        BSTR bstrVal;
        char* pszVal;
        wchar_t* pwszVal;
        FILETIME filetime;
    };
};
static_assert(sizeof(PROPVARIANT) == 16);
// The four 16-bit fields fill the first 8 bytes, so the union starts at offset 8 and its 8 bytes
// bring the total to 16.
static_assert(offsetof(PROPVARIANT, uhVal) == 8);

class IUnknown {
public:
    // A successful answer carries a reference that the receiver must release, as
    // AnswerQueryInterface does by calling AddRefObject.
    virtual HRESULT QueryInterface(const GUID& Iid, void** Object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class ISequentialInStream : public IUnknown {
public:
    // May deliver fewer bytes than Size and still succeed, so callers loop on ProcessedSize;
    // success with zero bytes for a non-zero Size means the end of the stream.
    virtual HRESULT Read(void* Data, uint32_t Size, uint32_t* ProcessedSize) = 0;

protected:
    ~ISequentialInStream() = default;
};
class ISequentialOutStream : public IUnknown {
public:
    // May take only part of Size; the caller offers the rest again.
    virtual HRESULT Write(const void* Data, uint32_t Size, uint32_t* ProcessedSize) = 0;

protected:
    ~ISequentialOutStream() = default;
};
class IInStream : public ISequentialInStream {
public:
    // SeekOrigin counts from the start (0), the current position (1) or the end (2). Offset is
    // signed so that the last two can go backwards.
    virtual HRESULT Seek(int64_t Offset, uint32_t SeekOrigin, uint64_t* NewPosition) = 0;

protected:
    ~IInStream() = default;
};
class IOutStream : public ISequentialOutStream {
public:
    virtual HRESULT Seek(int64_t Offset, uint32_t SeekOrigin, uint64_t* NewPosition) = 0;
    virtual HRESULT SetSize(uint64_t NewSize) = 0;

protected:
    ~IOutStream() = default;
};
class IStreamGetSize : public IUnknown {
public:
    virtual HRESULT GetSize(uint64_t* Size) = 0;

protected:
    ~IStreamGetSize() = default;
};
class IProgress : public IUnknown {
public:
    virtual HRESULT SetTotal(uint64_t Total) = 0;
    virtual HRESULT SetCompleted(const uint64_t* CompleteValue) = 0;

protected:
    ~IProgress() = default;
};
class ICompressProgressInfo : public IUnknown {
public:
    virtual HRESULT SetRatioInfo(const uint64_t* InSize, const uint64_t* OutSize) = 0;

protected:
    ~ICompressProgressInfo() = default;
};
class ICryptoGetTextPassword : public IUnknown {
public:
    // The string's ownership passes to the library, which frees it, so an implementation has to
    // allocate it with SysAllocString and never hand out a pointer into its own memory.
    virtual HRESULT CryptoGetTextPassword(BSTR* Password) = 0;

protected:
    ~ICryptoGetTextPassword() = default;
};
class ISetProperties : public IUnknown {
public:
    // Names and Values are parallel arrays of NumProps entries: Values[I] belongs to Names[I].
    virtual HRESULT SetProperties(const wchar_t* const* Names, const PROPVARIANT* Values, uint32_t NumProps) = 0;

protected:
    ~ISetProperties() = default;
};
class IArchiveOpenCallback : public IUnknown {
public:
    // Both counts come by pointer because either may be unknown; check for null before reading.
    virtual HRESULT SetTotal(const uint64_t* Files, const uint64_t* Bytes) = 0;
    virtual HRESULT SetCompleted(const uint64_t* Files, const uint64_t* Bytes) = 0;

protected:
    ~IArchiveOpenCallback() = default;
};
class IArchiveOpenVolumeCallback : public IUnknown {
public:
    virtual HRESULT GetProperty(PROPID PropId, PROPVARIANT* Value) = 0;
    virtual HRESULT GetStream(const wchar_t* Name, IInStream** InStream) = 0;

protected:
    ~IArchiveOpenVolumeCallback() = default;
};
// Inherited slots come first: three from IUnknown, two from IProgress, so GetStream here is slot 5
// counting from 0. For an extracted item the library calls GetStream, then PrepareOperation, then
// SetOperationResult.
class IArchiveExtractCallback : public IProgress {
public:
    virtual HRESULT GetStream(uint32_t Index, ISequentialOutStream** OutStream, int32_t AskExtractMode) = 0;
    virtual HRESULT PrepareOperation(int32_t AskExtractMode) = 0;
    virtual HRESULT SetOperationResult(int32_t OpRes) = 0;

protected:
    ~IArchiveExtractCallback() = default;
};
class IInArchiveGetStream : public IUnknown {
public:
    virtual HRESULT GetStream(uint32_t Index, ISequentialInStream** Stream) = 0;

protected:
    ~IInArchiveGetStream() = default;
};
class IInArchive : public IUnknown {
public:
    // S_FALSE means that the stream is not an archive of this handler's format, as distinct from a
    // negative code for a real failure.
    virtual HRESULT Open(IInStream* Stream, const uint64_t* MaxCheckStartPosition, IArchiveOpenCallback* OpenCallback) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetNumberOfItems(uint32_t* NumItems) = 0;
    virtual HRESULT GetProperty(uint32_t Index, PROPID PropId, PROPVARIANT* Value) = 0;
    // Indices must be in ascending order. A NumItems of 0xFFFFFFFF asks for every item, with
    // Indices unused. A non-zero TestMode checks the data without storing it.
    virtual HRESULT Extract(const uint32_t* Indices, uint32_t NumItems, int32_t TestMode,
                            IArchiveExtractCallback* ExtractCallback) = 0;
    virtual HRESULT GetArchiveProperty(PROPID PropId, PROPVARIANT* Value) = 0;
    virtual HRESULT GetNumberOfProperties(uint32_t* NumProps) = 0;
    virtual HRESULT GetPropertyInfo(uint32_t Index, BSTR* Name, PROPID* PropId, VARTYPE* VarType) = 0;
    virtual HRESULT GetNumberOfArchiveProperties(uint32_t* NumProps) = 0;
    virtual HRESULT GetArchivePropertyInfo(uint32_t Index, BSTR* Name, PROPID* PropId, VARTYPE* VarType) = 0;

protected:
    ~IInArchive() = default;
};

// Opening on a stream read once, in order (tar), without seeking.
class IArchiveOpenSeq : public IUnknown {
public:
    virtual HRESULT OpenSeq(ISequentialInStream* Stream) = 0;

protected:
    ~IArchiveOpenSeq() = default;
};

// The two arguments are the group and number that the library registers for the interface. A wrong
// pair still compiles, but QueryInterface then answers E_NOINTERFACE or, if the pair belongs to
// another interface, a pointer with a different method table.
constexpr GUID IID_IProgress = InterfaceId(0x00, 0x05);
constexpr GUID IID_ISequentialInStream = InterfaceId(0x03, 0x01);
constexpr GUID IID_ISequentialOutStream = InterfaceId(0x03, 0x02);
constexpr GUID IID_IInStream = InterfaceId(0x03, 0x03);
constexpr GUID IID_IOutStream = InterfaceId(0x03, 0x04);
constexpr GUID IID_IStreamGetSize = InterfaceId(0x03, 0x06);
constexpr GUID IID_ICompressProgressInfo = InterfaceId(0x04, 0x04);
constexpr GUID IID_ICryptoGetTextPassword = InterfaceId(0x05, 0x10);
constexpr GUID IID_ISetProperties = InterfaceId(0x06, 0x03);
constexpr GUID IID_IArchiveOpenCallback = InterfaceId(0x06, 0x10);
constexpr GUID IID_IArchiveOpenVolumeCallback = InterfaceId(0x06, 0x30);
constexpr GUID IID_IArchiveExtractCallback = InterfaceId(0x06, 0x20);
constexpr GUID IID_IInArchiveGetStream = InterfaceId(0x06, 0x40);
constexpr GUID IID_IInArchive = InterfaceId(0x06, 0x60);
constexpr GUID IID_IArchiveOpenSeq = InterfaceId(0x06, 0x61);
constexpr GUID IID_IOutArchive = InterfaceId(0x06, 0xA0);

// Item and archive property ids asked of handlers.
enum ItemPropId : PROPID {
    // The numbers are the library's own and have gaps, so each one is written out; a new entry
    // needs its explicit value rather than the next in sequence.
    kpidPath = 3,
    kpidExtension = 5,
    kpidIsDir = 6,
    kpidSize = 7,
    kpidPackSize = 8,
    kpidAttrib = 9,
    kpidCTime = 10,
    kpidATime = 11,
    kpidMTime = 12,
    kpidSolid = 13,
    kpidEncrypted = 15,
    kpidCRC = 19,
    kpidMethod = 22,
    kpidHostOS = 23,
    kpidFileSystem = 24,
    kpidUser = 25,
    kpidGroup = 26,
    kpidBlock = 27,
    kpidComment = 28,
    kpidOffset = 36,
    kpidLinks = 37,
    kpidPhySize = 44,
    kpidCharacts = 47,
    kpidPosixAttrib = 53,
    kpidSymLink = 54,
    kpidErrorFlags = 71,
    kpidWarningFlags = 72,
    kpidZerosTailIsAllowed = 86,
    kpidHardLink = 90,
};

// Ask modes and per-item results of extraction.
enum AskMode : int32_t { kExtract = 0, kTest = 1, kSkip = 2 };
// Reported per item through SetOperationResult, apart from the HRESULT of Extract: a call can
// return S_OK although one item ended in kCRCError, so both must be checked.
enum OperationResult : int32_t {
    kOK = 0,
    kUnsupportedMethod = 1,
    kDataError = 2,
    kCRCError = 3,
    kUnavailable = 4,
    kUnexpectedEnd = 5,
    kDataAfterEnd = 6,
    kIsNotArc = 7,
    kHeadersError = 8,
    kWrongPassword = 9
};

}  // namespace dz::sevenzip
