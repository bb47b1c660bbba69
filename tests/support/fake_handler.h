// SPDX-License-Identifier: LGPL-2.1-or-later
// A small stand-in for a format handler, for what the real library cannot
// produce: properties of odd types, chosen per item and property id.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "sevenzip/bstr.h"
#include "sevenzip/com_object.h"

namespace dz::test {

// Answers the archive interface from what a test puts into its public fields. GetProperty looks an
// (item, property id) pair up in two tables, GetNumberOfItems reports ItemCount, and Extract
// passes its arguments on to OnExtract. The other archive calls do no work: they succeed, report a
// count of zero or answer E_NOTIMPL. Indices are not compared with ItemCount, so the count and the
// properties are set independently of each other.
class TFakeHandler : public sevenzip::TInterfacedObject, public sevenzip::IInArchive {
public:
    using HRESULT = sevenzip::HRESULT;
    using PROPVARIANT = sevenzip::PROPVARIANT;

    // Value answered for (item, property); a BSTR value is copied on each answer.
    std::map<std::pair<uint32_t, sevenzip::PROPID>, PROPVARIANT> Values;
    // Looked up before Values: a pair present in both tables is answered with its text.
    std::map<std::pair<uint32_t, sevenzip::PROPID>, std::wstring> Texts;
    uint32_t ItemCount = 0;
    // Anything but S_OK is returned by GetProperty before either table is consulted, with the
    // caller's value left untouched.
    HRESULT GetPropertyResult = sevenzip::S_OK;
    std::function<HRESULT(const uint32_t*, uint32_t, sevenzip::IArchiveExtractCallback*)> OnExtract;

    void SetText(uint32_t Item, sevenzip::PROPID Id, const std::wstring& Text) { Texts[{Item, Id}] = Text; }
    void SetValue(uint32_t Item, sevenzip::PROPID Id, sevenzip::VARTYPE Type, uint64_t Bits)
    {
        PROPVARIANT V;
        // Zeroed whole, so that no member is left undefined when the variant is copied into the
        // table and out again.
        std::memset(&V, 0, sizeof V);
        V.vt = Type;
        V.uhVal = Bits;
        Values[{Item, Id}] = V;
    }

    HRESULT QueryInterface(const sevenzip::GUID& Iid, void** Object) override
    {
        if (Iid == sevenzip::IID_IUnknown || Iid == sevenzip::IID_IInArchive) {
            *Object = static_cast<sevenzip::IInArchive*>(this);
            // The pointer handed out carries its own reference, which the caller gives back
            // through Release.
            AddRefObject();
            return sevenzip::S_OK;
        }
        *Object = nullptr;
        return sevenzip::E_NOINTERFACE;
    }
    sevenzip::ULONG AddRef() override { return AddRefObject(); }
    sevenzip::ULONG Release() override { return ReleaseObject(); }

    HRESULT Open(sevenzip::IInStream*, const uint64_t*, sevenzip::IArchiveOpenCallback*) override { return 0; }
    HRESULT Close() override { return 0; }
    HRESULT GetNumberOfItems(uint32_t* N) override
    {
        *N = ItemCount;
        return 0;
    }
    HRESULT GetProperty(uint32_t Index, sevenzip::PROPID Id, PROPVARIANT* Value) override
    {
        if (GetPropertyResult != sevenzip::S_OK)
            return GetPropertyResult;
        if (auto T = Texts.find({Index, Id}); T != Texts.end()) {
            Value->vt = sevenzip::VT_BSTR;
            // Allocated anew for each answer, because the receiver of a BSTR frees it; Texts keeps
            // its own copy for the next call.
            Value->bstrVal = sevenzip::SysAllocString(T->second);
        } else if (auto It = Values.find({Index, Id}); It != Values.end()) {
            *Value = It->second;
        }
        // A pair in neither table also succeeds and leaves the value as the caller passed it in.
        return 0;
    }
    HRESULT Extract(const uint32_t* Indices, uint32_t N, int32_t, sevenzip::IArchiveExtractCallback* Cb) override
    {
        return OnExtract ? OnExtract(Indices, N, Cb) : 0;
    }
    HRESULT GetArchiveProperty(sevenzip::PROPID, PROPVARIANT*) override { return 0; }
    HRESULT GetNumberOfProperties(uint32_t* N) override
    {
        *N = 0;
        return 0;
    }
    HRESULT GetPropertyInfo(uint32_t, sevenzip::BSTR*, sevenzip::PROPID*, sevenzip::VARTYPE*) override
    {
        return sevenzip::E_NOTIMPL;
    }
    HRESULT GetNumberOfArchiveProperties(uint32_t* N) override
    {
        *N = 0;
        return 0;
    }
    HRESULT GetArchivePropertyInfo(uint32_t, sevenzip::BSTR*, sevenzip::PROPID*, sevenzip::VARTYPE*) override
    {
        return sevenzip::E_NOTIMPL;
    }
};

}  // namespace dz::test
