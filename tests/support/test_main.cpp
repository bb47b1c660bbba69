// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/text_conversion.h"

int main(int argc, char** argv)
{
    // Every test compares the texts as they are written, in English: the
    // language of whoever runs the tests (and of the programs they start)
    // must not change them. LC_MESSAGES=C keeps them so; the character
    // locale stays UTF-8.
    ::unsetenv("LANGUAGE");
    ::setenv("LC_MESSAGES", "C", 1);
    if (const char* All = std::getenv("LC_ALL"); All != nullptr && *All != '\0')
        ::setenv("LC_ALL", "C.UTF-8", 1);
    dz::UseUtf8CharacterLocale();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
