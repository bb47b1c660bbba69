#include "sevenzip/sevenzip_library.h"

#include <dlfcn.h>

#include <string>

#include "platform/dz_error.h"
#include "platform/file_system.h"

namespace dz::sevenzip {

namespace {

using CreateObjectFunc = HRESULT (*)(const GUID*, const GUID*, void**);
using GetHandlerProperty2Func = HRESULT (*)(uint32_t, PROPID, PROPVARIANT*);
using GetHandlerPropertyFunc = HRESULT (*)(PROPID, PROPVARIANT*);
using GetMethodPropertyFunc = HRESULT (*)(uint32_t, PROPID, PROPVARIANT*);
using GetNumberFunc = HRESULT (*)(uint32_t*);
using SetLargePageModeFunc = HRESULT (*)();
using GetModulePropFunc = HRESULT (*)(PROPID, PROPVARIANT*);

// One per process; written once by the thread that first creates a handler.
struct SevenzipLibraryState {
    void* Handle = nullptr;
    CreateObjectFunc CreateObject = nullptr;
    GetHandlerProperty2Func GetHandlerProperty2 = nullptr;
    GetHandlerPropertyFunc GetHandlerProperty = nullptr;
    GetMethodPropertyFunc GetMethodProperty = nullptr;
    GetNumberFunc GetNumberOfFormats = nullptr;
    GetNumberFunc GetNumberOfMethods = nullptr;
    SetLargePageModeFunc SetLargePageMode = nullptr;
    std::string Diagnostics;
} State;

constexpr PROPID kModuleInterfaceType = 0;

template <class F>
void LookUp(F& Slot, const char* Name)
{
    Slot = reinterpret_cast<F>(::dlsym(State.Handle, Name));
}

[[noreturn]] void RaiseLoadFailure()
{
    throw EDzCompressionError(std::string("Sevenzip: Failed to load ") + SevenzipLibraryName);
}

// Older builds give IUnknown a virtual destructor, which would shift every
// method we call; such a library (or one that cannot tell) is refused.
bool HasPlainLayout(void* Handle)
{
    auto GetModuleProp = reinterpret_cast<GetModulePropFunc>(::dlsym(Handle, "GetModuleProp"));
    if (GetModuleProp == nullptr)
        return false;
    PROPVARIANT Value{};
    if (GetModuleProp(kModuleInterfaceType, &Value) != S_OK)
        return false;
    return Value.vt == VT_UI4 && Value.ulVal == 0;
}

}  // namespace

bool IsSevenzipLibraryLoaded()
{
    return State.Handle != nullptr;
}

bool LoadSevenzipLibrary()
{
    if (State.Handle != nullptr)
        return true;
    // The executable's own folder first, named explicitly: a plain name would
    // be searched with the run path of whoever calls dlopen, which is not
    // this executable under some instrumented builds.
    void* Handle = ::dlopen((ExecutableFolder() + "/" + SevenzipLibraryName).c_str(), RTLD_NOW);
    if (Handle == nullptr)
        Handle = ::dlopen(SevenzipLibraryName, RTLD_NOW);
    if (Handle == nullptr) {
        const char* Why = ::dlerror();
        State.Diagnostics = Why != nullptr ? Why : "dlopen failed";
        return false;
    }
    if (!HasPlainLayout(Handle)) {
        State.Diagnostics = "the library does not declare the plain interface layout";
        ::dlclose(Handle);
        return false;
    }
    State.Handle = Handle;
    LookUp(State.CreateObject, "CreateObject");
    LookUp(State.GetHandlerProperty2, "GetHandlerProperty2");
    LookUp(State.GetHandlerProperty, "GetHandlerProperty");
    LookUp(State.GetMethodProperty, "GetMethodProperty");
    LookUp(State.GetNumberOfFormats, "GetNumberOfFormats");
    LookUp(State.GetNumberOfMethods, "GetNumberOfMethods");
    LookUp(State.SetLargePageMode, "SetLargePageMode");
    const bool All = State.CreateObject && State.GetHandlerProperty2 && State.GetHandlerProperty &&
                     State.GetMethodProperty && State.GetNumberOfFormats && State.GetNumberOfMethods &&
                     State.SetLargePageMode;
    if (!All)
        State.Diagnostics = "an entry point is missing";
    return All;
}

void RequireSevenzipLibrary()
{
    if (!IsSevenzipLibraryLoaded() && !LoadSevenzipLibrary())
        RaiseLoadFailure();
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

const char* SevenzipLoadDiagnostics()
{
    return State.Diagnostics.c_str();
}

}  // namespace dz::sevenzip
