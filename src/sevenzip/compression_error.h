// SPDX-License-Identifier: LGPL-2.1-or-later
// The error of the codec library's calls, and the base of the errors of the
// archives read through it.
#pragma once

#include "platform/dz_error.h"

namespace dz {

class EDzCompressionError : public EDzError {
public:
    using EDzError::EDzError;
};

}  // namespace dz
