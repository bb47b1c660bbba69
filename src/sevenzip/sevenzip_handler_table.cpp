// SPDX-License-Identifier: LGPL-2.1-or-later
#include "sevenzip/sevenzip_handler_table.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "sevenzip/bstr.h"
#include "sevenzip/sevenzip_library.h"
#include "sevenzip/sevenzip_property.h"
#include "sevenzip/sevenzip_result.h"

namespace dz::sevenzip {

namespace {

// The handler properties of the library's table.
constexpr PROPID kName = 0;
constexpr PROPID kClassId = 1;
constexpr PROPID kSignature = 6;
constexpr PROPID kMultiSignature = 7;
constexpr PROPID kSignatureOffset = 8;

// Copies by the BSTR's byte length, not up to a terminator, so zero bytes inside a class id or
// signature are kept. Another type or a null string gives an empty vector.
std::vector<uint8_t> BstrBytes(const PROPVARIANT& Value)
{
    if (Value.vt != VT_BSTR || Value.bstrVal == nullptr)
        return {};
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Value.bstrVal);
    return {Bytes, Bytes + SysStringByteLen(Value.bstrVal)};
}

THandlerEntry ReadEntry(uint32_t Index)
{
    THandlerEntry Entry;
    // One value serves all the queries: each Put() frees the previous string, so what is needed
    // from it must be copied out before the next query.
    TPropVariant Value;
    CheckSevenzipResult(SevenzipGetHandlerProperty2(Index, kName, Value.Put()));
    if (Value->vt == VT_BSTR) {
        // A character outside ASCII becomes '?', one for each wide character.
        for (const wchar_t C : PropertyAsWideString(*Value, kName))
            Entry.Name += static_cast<char>(C < 0x80 ? C : '?');
    }
    CheckSevenzipResult(SevenzipGetHandlerProperty2(Index, kClassId, Value.Put()));
    const std::vector<uint8_t> Id = BstrBytes(*Value);
    // An id of another length is not copied, and ClassId stays zeroed.
    if (Id.size() == sizeof(GUID))
        std::memcpy(&Entry.ClassId, Id.data(), sizeof(GUID));
    CheckSevenzipResult(SevenzipGetHandlerProperty2(Index, kSignature, Value.Put()));
    if (std::vector<uint8_t> One = BstrBytes(*Value); !One.empty())
        Entry.Signatures.push_back(std::move(One));
    // A list of signatures: each one is a length byte and that many bytes.
    CheckSevenzipResult(SevenzipGetHandlerProperty2(Index, kMultiSignature, Value.Put()));
    const std::vector<uint8_t> Many = BstrBytes(*Value);
    // The bytes 02 50 4B 03 41 42 43 give two signatures: length 2 takes 50 4B and moves Pos to 3,
    // then length 3 takes 41 42 43 and Pos reaches the end. A zero length, or one that runs past
    // the end, stops the walk and keeps the signatures already read.
    for (size_t Pos = 0; Pos < Many.size();) {
        const size_t Length = Many[Pos++];
        if (Length == 0 || Pos + Length > Many.size())
            break;
        Entry.Signatures.emplace_back(Many.begin() + static_cast<std::ptrdiff_t>(Pos),
                                      Many.begin() + static_cast<std::ptrdiff_t>(Pos + Length));
        Pos += Length;
    }
    CheckSevenzipResult(SevenzipGetHandlerProperty2(Index, kSignatureOffset, Value.Put()));
    if (Value->vt == VT_UI4)
        Entry.SignatureOffset = Value->ulVal;
    return Entry;
}

}  // namespace

const std::vector<THandlerEntry>& SevenzipHandlerTable()
{
    static std::mutex Guard;
    static std::vector<THandlerEntry> Table;
    static bool Read = false;
    // Held during the whole read, so callers arriving meanwhile wait for the finished table. Once
    // Read is set the table is not changed again, which keeps the pointers handed out by the Find
    // functions valid.
    std::lock_guard Lock(Guard);
    if (Read || (!IsSevenzipLibraryLoaded() && !LoadSevenzipLibrary()))
        return Table;
    uint32_t Count = 0;
    CheckSevenzipResult(SevenzipGetNumberOfFormats(&Count));
    // Filled aside and moved in only when complete: if a query throws, Table stays empty and Read
    // stays false, and the next call starts over.
    std::vector<THandlerEntry> Entries;
    for (uint32_t Index = 0; Index < Count; ++Index)
        Entries.push_back(ReadEntry(Index));
    Table = std::move(Entries);
    Read = true;
    return Table;
}

const THandlerEntry* FindHandlerByName(std::string_view Name)
{
    const auto& Table = SevenzipHandlerTable();
    const auto Found = std::find_if(Table.begin(), Table.end(), [&](const auto& E) { return E.Name == Name; });
    return Found == Table.end() ? nullptr : &*Found;
}

const THandlerEntry* FindHandlerByClassId(const GUID& ClassId)
{
    const auto& Table = SevenzipHandlerTable();
    const auto Found = std::find_if(Table.begin(), Table.end(), [&](const auto& E) { return E.ClassId == ClassId; });
    return Found == Table.end() ? nullptr : &*Found;
}

GUID HandlerClassIdNamed(std::string_view Name)
{
    const THandlerEntry* Entry = FindHandlerByName(Name);
    return Entry != nullptr ? Entry->ClassId : GUID{};
}

bool StartMatchesSignature(const THandlerEntry& Handler, const std::vector<uint8_t>& Start)
{
    for (const auto& Signature : Handler.Signatures) {
        // Keeps the comparison inside Start. With offset 257 and a 5-byte signature, Start needs
        // at least 262 bytes; a shorter signature of the same handler may still fit, so the loop
        // goes on.
        if (Handler.SignatureOffset + Signature.size() > Start.size())
            continue;
        if (std::equal(Signature.begin(), Signature.end(), Start.begin() + Handler.SignatureOffset))
            return true;
    }
    return false;
}

}  // namespace dz::sevenzip
