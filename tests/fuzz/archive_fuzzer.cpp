// SPDX-License-Identifier: LGPL-2.1-or-later
// libFuzzer entry: feeds each input through listing and extraction.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_one_input.h"
#include "platform/text_conversion.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dz::UseUtf8CharacterLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    dz::fuzz::FuzzOneInput(Data, Size);
    return 0;
}
