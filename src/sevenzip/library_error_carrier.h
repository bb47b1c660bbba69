// SPDX-License-Identifier: LGPL-2.1-or-later
// Keeps errors out of the codec library. Every method the library can call on
// our objects runs through GuardLibraryCall: an exception raised inside is
// caught and kept here, the library gets a failure code, and once the library
// call returns, the caller raises the kept error in place of the result check.
#pragma once

#include <exception>
#include <mutex>

#include "sevenzip/sevenzip_abi.h"

namespace dz::sevenzip {

class TLibraryErrorCarrier {
public:
    // Keeps the first error; later ones are consequences of it.
    void Keep(std::exception_ptr Error) noexcept;
    bool HasError() const noexcept;
    // After a library call: raises the kept error (and forgets it), otherwise
    // hands Code to CheckSevenzipResult.
    void RaiseAfterCall(HRESULT Code);
    // Forgets a kept error without raising it.
    void Clear() noexcept;

private:
    mutable std::mutex FLock;
    std::exception_ptr FError;
};

// Runs Body (returning an HRESULT) for the library: never lets an exception
// through. With no carrier the error is lost but the library is still safe.
template <class F>
HRESULT GuardLibraryCall(TLibraryErrorCarrier* Carrier, F&& Body) noexcept
{
    try {
        return Body();
    } catch (...) {
        if (Carrier != nullptr)
            Carrier->Keep(std::current_exception());
        return E_FAIL;
    }
}

}  // namespace dz::sevenzip
