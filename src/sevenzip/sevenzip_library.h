// Loading the codec library (7z.so) on first use and keeping its entry points
// for the rest of the process.
#pragma once

#include "sevenzip/sevenzip_abi.h"

namespace dz::sevenzip {

inline constexpr const char* SevenzipLibraryName = "7z.so";

bool IsSevenzipLibraryLoaded();
// True when the library is loaded and all seven entry points were found. A
// library without the plain interface layout counts as not loadable.
bool LoadSevenzipLibrary();
// Raises EDzCompressionError "Sevenzip: Failed to load 7z.so" when the library
// is not loaded and cannot be loaded.
void RequireSevenzipLibrary();

// Calls of the entry points; each raises the load failure when its entry point
// is missing.
HRESULT SevenzipCreateObject(const GUID* ClassId, const GUID* InterfaceId, void** Object);
HRESULT SevenzipGetNumberOfFormats(uint32_t* Count);
HRESULT SevenzipGetHandlerProperty2(uint32_t FormatIndex, PROPID PropId, PROPVARIANT* Value);

// Why the last load failed (dlerror text), for diagnostics only.
const char* SevenzipLoadDiagnostics();

}  // namespace dz::sevenzip
