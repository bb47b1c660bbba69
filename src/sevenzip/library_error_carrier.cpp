// SPDX-License-Identifier: LGPL-2.1-or-later
#include "sevenzip/library_error_carrier.h"

#include <utility>

#include "sevenzip/sevenzip_result.h"

namespace dz::sevenzip {

// Holds at most one exception between the callback that failed and the caller that raises it
// afterwards, each access to the slot under one lock.
void TLibraryErrorCarrier::Keep(std::exception_ptr Error) noexcept
{
    std::lock_guard Guard(FLock);
    if (!FError)
        FError = std::move(Error);
}

bool TLibraryErrorCarrier::HasError() const noexcept
{
    std::lock_guard Guard(FLock);
    return static_cast<bool>(FError);
}

void TLibraryErrorCarrier::RaiseAfterCall(HRESULT Code)
{
    // Taken out under the lock and thrown after its release, leaving the carrier empty for the
    // next call.
    std::exception_ptr Error;
    {
        std::lock_guard Guard(FLock);
        Error = std::exchange(FError, nullptr);
    }
    if (Error)
        std::rethrow_exception(Error);
    CheckSevenzipResult(Code);
}

void TLibraryErrorCarrier::Clear() noexcept
{
    std::lock_guard Guard(FLock);
    FError = nullptr;
}

}  // namespace dz::sevenzip
