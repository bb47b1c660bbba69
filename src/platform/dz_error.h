// SPDX-License-Identifier: LGPL-2.1-or-later
// The root of every error class of the program, and the platform's own
// errors; each layer defines its errors next to its code (the codec
// library's in src/sevenzip, the archives' in src/archive, the writer's in
// src/writer, libarchive's in src/libarchive). All are ordinary exceptions
// carrying a message text.
#pragma once

#include <stdexcept>
#include <string>

namespace dz {

// Common base of every error class.
class EDzError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EDzStreamError : public EDzError {
public:
    using EDzError::EDzError;
};

class EDzFileUtilsError : public EDzError {
public:
    using EDzError::EDzError;
};

// A file stream that cannot be created or opened, or a size change that fails.
class EFileStreamError : public EDzError {
public:
    using EDzError::EDzError;
    // "<What> "<FileName>". <the system's text for Errno>", in the user's
    // language (FileFailureText).
    EFileStreamError(const std::string& What, const std::string& FileName, int Errno);

    // The parts of the message, so that it can be told again about another
    // name; empty and 0 for a message given whole. What stays as written
    // ("Cannot create file"), whatever the language.
    std::string What;
    std::string FileName;
    int Errno = 0;
};

// The whole sentence of a failed file operation in the user's language:
// What (as written, "Cannot create file") on FileName for the system's
// Reason, "Cannot create file "x". Reason"; without a name "Cannot create
// file. Reason".
std::string FileFailureText(const std::string& What, const std::string& FileName, const std::string& Reason);

// An index outside a list: a programming error.
class EListIndexError : public EDzError {
public:
    using EDzError::EDzError;
};

// A broken contract (for example with the codec library).
class EAssertionFailed : public EDzError {
public:
    EAssertionFailed() : EDzError("Assertion failure") {}
};

}  // namespace dz
