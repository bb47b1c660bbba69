// SPDX-License-Identifier: LGPL-2.1-or-later
// Loading the codec library (7z.so) on first use and keeping its entry points
// for the rest of the process.
#pragma once

#include <string>

#include "sevenzip/compression_error.h"
#include "sevenzip/sevenzip_abi.h"

namespace dz {

// The codec library cannot be loaded; the message stays "Sevenzip: Failed to
// load 7z.so" and the loader's own reason (a missing file, a wrong
// architecture, a missing symbol) travels beside it.
class ESevenzipLoadError : public EDzCompressionError {
public:
    ESevenzipLoadError(const std::string& Message, const std::string& Why)
        : EDzCompressionError(Message), Reason(Why)
    {
    }
    std::string Reason;
};

}  // namespace dz

namespace dz::sevenzip {

inline constexpr const char* SevenzipLibraryName = "7z.so";

bool IsSevenzipLibraryLoaded();
// Loads the library once per process (a failed attempt is tried again on the
// next call). True when it is loaded with the entry points the tool calls
// (CreateObject, GetHandlerProperty2, GetNumberOfFormats). A library without
// the plain interface layout counts as not loadable.
bool LoadSevenzipLibrary();
// Raises ESevenzipLoadError "Sevenzip: Failed to load 7z.so", with the
// loader's reason, when the library is not loaded and cannot be loaded.
void RequireSevenzipLibrary();

// Calls of the entry points; each raises the load failure when its entry point
// is missing.
HRESULT SevenzipCreateObject(const GUID* ClassId, const GUID* InterfaceId, void** Object);
HRESULT SevenzipGetNumberOfFormats(uint32_t* Count);
HRESULT SevenzipGetHandlerProperty2(uint32_t FormatIndex, PROPID PropId, PROPVARIANT* Value);
// The codec list; E_NOTIMPL from a library that does not offer it.
HRESULT SevenzipGetNumberOfMethods(uint32_t* Count);
HRESULT SevenzipGetMethodProperty(uint32_t MethodIndex, PROPID PropId, PROPVARIANT* Value);

// Why the last load failed (the loader's text), empty when it never failed.
std::string SevenzipLoadDiagnostics();

}  // namespace dz::sevenzip
