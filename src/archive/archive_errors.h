// SPDX-License-Identifier: LGPL-2.1-or-later
// The errors of archives and of their extraction.
#pragma once

#include <string>

#include "sevenzip/compression_error.h"
#include "platform/translation.h"

namespace dz {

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
        : EDzArchiveRefused(Tr("Missing volume: %1", {Name})), VolumeName(Name)
    {
    }
    std::string VolumeName;
};

// The archive needs a password it did not get, or refused the one it got: a
// front end may ask for another one and try again.
class EDzPasswordError : public EDzCompressionError {
public:
    enum class TKind { Needed, Wrong };
    EDzPasswordError(TKind Which, const std::string& ArchiveName)
        : EDzCompressionError(Which == TKind::Needed ? Tr("Password needed for \"%1\"", {ArchiveName})
                                                     : Tr("Wrong password for \"%1\"", {ArchiveName})),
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

// The decoder could not have the memory an item needs; Need is the amount
// the archive asks for ("1536 MiB"), empty where it does not tell.
class EDzOutOfMemory : public EDzError {
public:
    explicit EDzOutOfMemory(const std::string& Need)
        : EDzError(Need.empty() ? std::string(Tr("Out of memory")) : Tr("Out of memory (decoding needs %1)", {Need}))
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

}  // namespace dz
