// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>

#include "platform/text_conversion.h"

int main(int argc, char** argv)
{
    dz::UseUtf8CharacterLocale();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
