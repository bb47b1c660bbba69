// SPDX-License-Identifier: LGPL-2.1-or-later
// A run's choice that says only where its result goes, for tests that call
// RunExtraction directly.
#pragma once

#include "unpack/unpack_request.h"

namespace dz::test {

inline TRunChoice ChoiceOf(TPlacement Placement)
{
    TRunChoice Choice;
    Choice.Placement = Placement;
    return Choice;
}

}  // namespace dz::test
