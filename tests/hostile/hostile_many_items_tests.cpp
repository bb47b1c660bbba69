// SPDX-License-Identifier: LGPL-2.1-or-later
// A zip of 100,000 small files in 100 folders through dozidevo-cli: every
// file comes out. Slow: making the archive and writing the files take a while.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hostile/hostile_case.h"

using dz::test::THostileCase;

TEST(HostileArchive, HundredThousandItems)
{
    THostileCase Case{"many-items", "", 0, "", {}};
    Case.ThroughLayer = false;  // the same road as every other case, nothing more to learn
    Case.Files.reserve(100000);
    for (int I = 0; I < 100000; ++I) {
        char Path[32];
        std::snprintf(Path, sizeof Path, "f%02d/item%05d.txt", I % 100, I);
        Case.Files.emplace_back(Path, std::to_string(I) + "\n");
    }
    dz::test::CheckHostileCase(Case);
}
