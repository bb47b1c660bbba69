// SPDX-License-Identifier: LGPL-2.1-or-later
#include "sevenzip/sevenzip_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/translation.h"

namespace dz::sevenzip {

namespace {

using CreateObjectFunc = HRESULT (*)(const GUID*, const GUID*, void**);
using GetHandlerProperty2Func = HRESULT (*)(uint32_t, PROPID, PROPVARIANT*);
using GetMethodPropertyFunc = HRESULT (*)(uint32_t, PROPID, PROPVARIANT*);
using GetNumberFunc = HRESULT (*)(uint32_t*);
using GetModulePropFunc = HRESULT (*)(PROPID, PROPVARIANT*);

// One per process; written only inside the once-call that loads the library,
// read freely after it succeeded.
struct SevenzipLibraryState {
    void* Handle = nullptr;
    CreateObjectFunc CreateObject = nullptr;
    GetHandlerProperty2Func GetHandlerProperty2 = nullptr;
    GetNumberFunc GetNumberOfFormats = nullptr;
    // Asked only to learn which codecs the library has; a library without
    // them still reads archives.
    GetMethodPropertyFunc GetMethodProperty = nullptr;
    GetNumberFunc GetNumberOfMethods = nullptr;
} State;

std::once_flag Loaded;
// Set after State is complete; readers that skip the once-call look here.
std::atomic<bool> Ready{false};
std::mutex DiagnosticsGuard;
std::string Diagnostics;

constexpr PROPID kModuleInterfaceType = 0;

template <class F>
F LookUp(void* Handle, const char* Name)
{
    return reinterpret_cast<F>(::dlsym(Handle, Name));
}

std::string LastDiagnostics()
{
    std::lock_guard Lock(DiagnosticsGuard);
    return Diagnostics;
}

[[noreturn]] void RaiseLoadFailure()
{
    throw ESevenzipLoadError(Tr("Sevenzip: Failed to load %1", {SevenzipLibraryName}), LastDiagnostics());
}

// Older builds give IUnknown a virtual destructor, which would shift every
// method we call; such a library (or one that cannot tell) is refused.
bool HasPlainLayout(void* Handle)
{
    auto GetModuleProp = LookUp<GetModulePropFunc>(Handle, "GetModuleProp");
    if (GetModuleProp == nullptr)
        return false;
    PROPVARIANT Value{};
    if (GetModuleProp(kModuleInterfaceType, &Value) != S_OK)
        return false;
    return Value.vt == VT_UI4 && Value.ulVal == 0;
}

// Throws (leaving the once-flag unset, so a later call tries again, for
// instance after the file was placed) when the library cannot be used.
void LoadOnce()
{
    const auto Fail = [](std::string Why) {
        {
            std::lock_guard Lock(DiagnosticsGuard);
            Diagnostics = std::move(Why);
        }
        RaiseLoadFailure();
    };
    // The executable's own folder first, named explicitly: a plain name would
    // be searched with the run path of whoever calls dlopen, which is not
    // this executable under some instrumented builds.
    const std::string Beside = ExecutableFolder() + "/" + SevenzipLibraryName;
    void* Handle = ::dlopen(Beside.c_str(), RTLD_NOW);
    std::string Why;
    if (Handle == nullptr) {
        const char* Text = ::dlerror();
        Why = Text != nullptr ? Text : "dlopen failed";
        Handle = ::dlopen(SevenzipLibraryName, RTLD_NOW);
    }
    if (Handle == nullptr) {
        // The file beside the executable is the one the user placed: its
        // reason (a wrong architecture, a missing symbol) is the one to tell.
        const char* Text = ::dlerror();
        if (!FileExists(Beside) && Text != nullptr)
            Why = Text;
        Fail(Why);
    }
    if (!HasPlainLayout(Handle)) {
        ::dlclose(Handle);
        Fail("the library does not declare the plain interface layout");
    }
    SevenzipLibraryState Found;
    Found.Handle = Handle;
    Found.CreateObject = LookUp<CreateObjectFunc>(Handle, "CreateObject");
    Found.GetHandlerProperty2 = LookUp<GetHandlerProperty2Func>(Handle, "GetHandlerProperty2");
    Found.GetNumberOfFormats = LookUp<GetNumberFunc>(Handle, "GetNumberOfFormats");
    Found.GetMethodProperty = LookUp<GetMethodPropertyFunc>(Handle, "GetMethodProperty");
    Found.GetNumberOfMethods = LookUp<GetNumberFunc>(Handle, "GetNumberOfMethods");
    const char* Missing = Found.CreateObject == nullptr          ? "CreateObject"
                          : Found.GetHandlerProperty2 == nullptr ? "GetHandlerProperty2"
                          : Found.GetNumberOfFormats == nullptr  ? "GetNumberOfFormats"
                                                                 : nullptr;
    if (Missing != nullptr) {
        ::dlclose(Handle);
        Fail(std::string("the entry point ") + Missing + " is missing");
    }
    State = Found;
    Ready.store(true, std::memory_order_release);
}

}  // namespace

bool IsSevenzipLibraryLoaded()
{
    return Ready.load(std::memory_order_acquire);
}

bool LoadSevenzipLibrary()
{
    try {
        std::call_once(Loaded, LoadOnce);
        return true;
    } catch (const ESevenzipLoadError&) {
        return false;
    }
}

void RequireSevenzipLibrary()
{
    std::call_once(Loaded, LoadOnce);
}

HRESULT SevenzipCreateObject(const GUID* ClassId, const GUID* InterfaceId, void** Object)
{
    if (State.CreateObject == nullptr)
        RaiseLoadFailure();
    return State.CreateObject(ClassId, InterfaceId, Object);
}

HRESULT SevenzipGetNumberOfFormats(uint32_t* Count)
{
    if (State.GetNumberOfFormats == nullptr)
        RaiseLoadFailure();
    return State.GetNumberOfFormats(Count);
}

HRESULT SevenzipGetHandlerProperty2(uint32_t FormatIndex, PROPID PropId, PROPVARIANT* Value)
{
    if (State.GetHandlerProperty2 == nullptr)
        RaiseLoadFailure();
    return State.GetHandlerProperty2(FormatIndex, PropId, Value);
}

HRESULT SevenzipGetNumberOfMethods(uint32_t* Count)
{
    if (State.GetNumberOfMethods == nullptr)
        return E_NOTIMPL;
    return State.GetNumberOfMethods(Count);
}

HRESULT SevenzipGetMethodProperty(uint32_t MethodIndex, PROPID PropId, PROPVARIANT* Value)
{
    if (State.GetMethodProperty == nullptr)
        return E_NOTIMPL;
    return State.GetMethodProperty(MethodIndex, PropId, Value);
}

std::string SevenzipLoadDiagnostics()
{
    return LastDiagnostics();
}

}  // namespace dz::sevenzip
