// SPDX-License-Identifier: LGPL-2.1-or-later
#include "sevenzip/sevenzip_codecs.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "sevenzip/sevenzip_library.h"
#include "sevenzip/sevenzip_property.h"

namespace dz::sevenzip {

namespace {

// Answers whether the codec library can decode a set of named methods. The first question loads
// the library if need be, walks its method list and keeps the names that have a decoder. Later
// questions search that kept list and no longer call the library.
constexpr PROPID kMethodName = 1;
constexpr PROPID kMethodDecoder = 2;
constexpr PROPID kMethodDecoderIsAssigned = 7;

bool MethodHasDecoder(uint32_t Index)
{
    TPropVariant Assigned;
    // A boolean answer settles it; without one, a decoder id given as a BSTR counts as having a
    // decoder.
    if (SevenzipGetMethodProperty(Index, kMethodDecoderIsAssigned, Assigned.Put()) == S_OK && Assigned->vt == VT_BOOL)
        return Assigned->boolVal != 0;
    TPropVariant Decoder;
    return SevenzipGetMethodProperty(Index, kMethodDecoder, Decoder.Put()) == S_OK && Decoder->vt == VT_BSTR;
}

std::vector<std::wstring> ReadDecoderNames()
{
    std::vector<std::wstring> Names;
    if (!IsSevenzipLibraryLoaded() && !LoadSevenzipLibrary())
        return Names;
    uint32_t Count = 0;
    if (SevenzipGetNumberOfMethods(&Count) != S_OK)
        return Names;
    for (uint32_t Index = 0; Index < Count; ++Index) {
        TPropVariant Name;
        if (SevenzipGetMethodProperty(Index, kMethodName, Name.Put()) != S_OK || Name->vt != VT_BSTR ||
            Name->bstrVal == nullptr)
            continue;
        if (MethodHasDecoder(Index))
            Names.emplace_back(Name->bstrVal);
    }
    return Names;
}

}  // namespace

bool SevenzipHasDecoders(std::initializer_list<const wchar_t*> Names)
{
    // Concurrent first callers wait here until the list is read; it does not change afterwards, so
    // the search needs no lock. An empty Names gives true.
    static std::once_flag Once;
    static std::vector<std::wstring> Decoders;
    std::call_once(Once, [] { Decoders = ReadDecoderNames(); });
    return std::all_of(Names.begin(), Names.end(), [](const wchar_t* Name) {
        return std::find(Decoders.begin(), Decoders.end(), Name) != Decoders.end();
    });
}

}  // namespace dz::sevenzip
