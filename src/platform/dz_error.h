// SPDX-License-Identifier: LGPL-2.1-or-later
// Error classes shared by every layer: the archive layer's own errors and the
// platform's file errors. All are ordinary exceptions carrying a message text.
#pragma once

#include <stdexcept>
#include <string>

namespace dz {

// Common base of the archive layer's errors.
class EDzError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EDzCompressionError : public EDzError {
public:
    using EDzError::EDzError;
};

// The archive is of the format tried but cannot be opened here, for a
// reason the user must be told rather than the bare failure to open.
class EDzArchiveRefused : public EDzCompressionError {
public:
    using EDzCompressionError::EDzCompressionError;
};

// A further volume that the format asked for while opening is not there; the
// message names it: "Missing volume: x.z02".
class EDzMissingVolumeError : public EDzArchiveRefused {
public:
    explicit EDzMissingVolumeError(const std::string& Name)
        : EDzArchiveRefused("Missing volume: " + Name), VolumeName(Name)
    {
    }
    std::string VolumeName;
};

// The codec library cannot be loaded; the message stays "Sevenzip: Failed to
// load 7z.so" and the loader's own reason (a missing file, a wrong
// architecture, a missing symbol) travels beside it.
class ESevenzipLoadError : public EDzCompressionError {
public:
    ESevenzipLoadError(const std::string& Message, const std::string& Why)
        : EDzCompressionError(Message), Reason(Why)
    {
    }
    std::string Reason;
};

// The archive needs a password it did not get, or refused the one it got: a
// front end may ask for another one and try again.
class EDzPasswordError : public EDzCompressionError {
public:
    enum class TKind { Needed, Wrong };
    EDzPasswordError(TKind Which, const std::string& ArchiveName)
        : EDzCompressionError((Which == TKind::Needed ? "Password needed for \"" : "Wrong password for \"") +
                              ArchiveName + "\""),
          Kind(Which)
    {
    }
    TKind Kind;
};

// The library's handler does not recognise the input as its format.
class EDzUnknownFormat : public EDzCompressionError {
public:
    using EDzCompressionError::EDzCompressionError;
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
class EFileStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // "<What> "<FileName>". <the system's text for Errno>"
    EFileStreamError(const std::string& What, const std::string& FileName, int Errno);

    // The parts of the message, so that it can be told again about another
    // name; empty and 0 for a message given whole.
    std::string What;
    std::string FileName;
    int Errno = 0;
};

// One item that is not written for a reason of its own (a link leading out
// of the destination, a device, a name with nothing left): the items after
// it can still be written.
class EDzItemRefused : public EDzError {
public:
    using EDzError::EDzError;
    // Path names the item where the name the archive lists hides part of it
    // (a name cut at a NUL character).
    EDzItemRefused(const std::string& Reason, std::string Path) : EDzError(Reason), ShownPath(std::move(Path)) {}
    std::string ShownPath;
};

// The decoder could not have the memory an item needs; Need is the amount
// the archive asks for ("1536 MiB"), empty where it does not tell.
class EDzOutOfMemory : public EDzError {
public:
    explicit EDzOutOfMemory(const std::string& Need)
        : EDzError(Need.empty() ? std::string("Out of memory") : "Out of memory (decoding needs " + Need + ")")
    {
    }
};

// An item failed for a reason that ends the whole run (a full disk, memory
// the decoder cannot have). Its failure is already listed with the
// archive's item failures; the message says it again ("path: reason") for
// callers that see only this error.
class EDzRunStoppedAtItem : public EDzError {
public:
    using EDzError::EDzError;
};

// The folder being filled vanished (removed or replaced by someone else):
// nothing more can be written.
class EDzTreeLost : public EDzError {
public:
    using EDzError::EDzError;
};

// An index outside a list: a programming error.
class EListIndexError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A broken contract (for example with the codec library).
class EAssertionFailed : public std::logic_error {
public:
    EAssertionFailed() : std::logic_error("Assertion failure") {}
};

}  // namespace dz
