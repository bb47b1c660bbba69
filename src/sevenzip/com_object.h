// SPDX-License-Identifier: LGPL-2.1-or-later
// Reference counting for the objects we hand to the codec library, and an
// owning pointer for the interfaces it hands back.
#pragma once

#include <atomic>
#include <initializer_list>
#include <utility>

#include "sevenzip/sevenzip_abi.h"

namespace dz::sevenzip {

// Base of our reference-counted objects. The creator holds the first
// reference (see MakeComObject); the object deletes itself with the last.
class TInterfacedObject {
public:
    virtual ~TInterfacedObject() = default;
    TInterfacedObject() = default;
    TInterfacedObject(const TInterfacedObject&) = delete;
    TInterfacedObject& operator=(const TInterfacedObject&) = delete;

    ULONG AddRefObject() noexcept { return ++FRefCount; }
    ULONG ReleaseObject() noexcept
    {
        const ULONG Left = --FRefCount;
        if (Left == 0)
            delete this;
        return Left;
    }
    ULONG RefCount() const noexcept { return FRefCount.load(); }

private:
    std::atomic<ULONG> FRefCount{0};
};

// One interface an object offers: the id the library asks for, and the
// object seen as that interface.
struct TOfferedInterface {
    const GUID& Iid;
    void* Interface;
};

// QueryInterface of one of our reference-counted objects: IID_IUnknown
// answers Identity (the same pointer whichever interface was asked), each
// offered id its interface, each with a reference added; anything else
// E_NOINTERFACE.
inline HRESULT AnswerQueryInterface(TInterfacedObject& Object, IUnknown* Identity, const GUID& Iid, void** Answer,
                                    std::initializer_list<TOfferedInterface> Offered) noexcept
{
    if (Answer == nullptr)
        return E_INVALIDARG;
    *Answer = nullptr;
    if (Iid == IID_IUnknown) {
        *Answer = Identity;
    } else {
        for (const TOfferedInterface& Entry : Offered)
            if (Entry.Iid == Iid) {
                *Answer = Entry.Interface;
                break;
            }
    }
    if (*Answer == nullptr)
        return E_NOINTERFACE;
    Object.AddRefObject();
    return S_OK;
}

// Owning interface pointer: AddRef on copy, Release on destruction.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(T* Raw, bool AddReference = true) : FRaw(Raw)
    {
        if (FRaw != nullptr && AddReference)
            FRaw->AddRef();
    }
    ComPtr(const ComPtr& Other) : ComPtr(Other.FRaw) {}
    ComPtr(ComPtr&& Other) noexcept : FRaw(std::exchange(Other.FRaw, nullptr)) {}
    ComPtr& operator=(ComPtr Other) noexcept
    {
        std::swap(FRaw, Other.FRaw);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset() noexcept
    {
        if (FRaw != nullptr)
            std::exchange(FRaw, nullptr)->Release();
    }
    T* Get() const noexcept { return FRaw; }
    T* operator->() const noexcept { return FRaw; }
    explicit operator bool() const noexcept { return FRaw != nullptr; }
    // For out parameters of library calls: releases what is held first.
    T** Put() noexcept
    {
        Reset();
        return &FRaw;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
    T* Detach() noexcept { return std::exchange(FRaw, nullptr); }

    // Asks the held object for another interface; empty when it has none.
    template <class U>
    ComPtr<U> As(const GUID& Iid, HRESULT* Result = nullptr) const
    {
        ComPtr<U> Out;
        HRESULT R = E_NOINTERFACE;
        if (FRaw != nullptr)
            R = FRaw->QueryInterface(Iid, Out.PutVoid());
        if (R != S_OK)
            Out.Reset();
        if (Result != nullptr)
            *Result = R;
        return Out;
    }

private:
    T* FRaw = nullptr;
};

// Creates one of our reference-counted objects holding its first reference.
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... A)
{
    return ComPtr<T>(new T(std::forward<Args>(A)...));
}

}  // namespace dz::sevenzip
