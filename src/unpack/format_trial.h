// SPDX-License-Identifier: LGPL-2.1-or-later
// Opening an archive by trying the read-only format classes in turn, with one
// password: those whose masks match its name, then those whose signature
// stands at its start, then, for numbered parts no class knows, the split
// format joining them. What each class said is kept; the first class that
// reads the file far enough to need the password settles the trial (the
// next one would only hide why it failed).
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/decompress_archive.h"
#include "unpack/unpack_request.h"

namespace dz {

// The front end's prompt as the archive's PasswordEvent. A question no one can
// answer fails with "Password needed for ..." and marks Declined, so that it
// is not asked again.
void AttachPasswordPrompt(TDzCompressionArchive& Archive, const TPasswordPrompt& AskPassword, bool& Declined);

class TFormatTrial {
public:
    // AskPassword (when given) is asked while an archive lists its items;
    // Declined is marked when no one could answer.
    TFormatTrial(const std::string& ArchivePath, const std::wstring& Password, const std::string& NameEncoding,
                 const TPasswordPrompt& AskPassword, bool& Declined);

    // The archive of the first class that lists the file's items; null when
    // none does, Failure saying why. Raises what no class could help:
    // ESevenzipLoadError, std::bad_alloc.
    std::unique_ptr<TDzDecompressArchive> Open();

    TOpenFailure Failure;
    // Names the archive when the class that reads it refused the password
    // (or had none).
    std::optional<std::string> Refused;

private:
    // Each class of Classes not tried yet, in turn, until one opens the file
    // or the trial is settled.
    std::unique_ptr<TDzDecompressArchive> TryInTurn(const std::vector<const TDzArchiveClass*>& Classes);
    // Class made on VolumeName (a mask with IsMask) and its items listed; null
    // when it cannot, what it said learnt.
    std::unique_ptr<TDzDecompressArchive> Try(const TDzArchiveClass& Class, const std::string& VolumeName,
                                              bool IsMask);
    // What the error being handled says about the file, Candidate being the
    // archive that raised it (null when it was not made).
    void Learn(const TDzArchiveClass& Class, const TDzDecompressArchive* Candidate);
    void Settle(std::string Reason, std::string ArchiveName);
    void SettleCancelled();

    std::string FPath;
    // The name the classes are tried on: a split archive's part mask.
    std::string FName;
    bool FSplit = false;
    std::wstring FPassword;
    std::string FNameEncoding;
    const TPasswordPrompt& FAskPassword;
    bool& FDeclined;

    // What the first class that knew the file but refused it said.
    std::string FRefusal;
    // What the last class that could not read the file said, unless it only
    // did not know the format.
    std::string FLastError;
    bool FSettled = false;
    std::set<const TDzArchiveClass*> FTried;
};

}  // namespace dz
