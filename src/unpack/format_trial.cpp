// SPDX-License-Identifier: LGPL-2.1-or-later
#include "unpack/format_trial.h"

#include <algorithm>
#include <fstream>
#include <new>

#include "archive/archive_class_of.h"
#include "archive/format_classes.h"
#include "archive/format_registry.h"
#include "archive/name_helpers.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/translation.h"
#include "sevenzip/sevenzip_handler_table.h"
#include "sevenzip/sevenzip_library.h"

namespace dz {

namespace {

// Enough of a file's start for every signature of the library's table (the
// farthest stands at 32769 bytes in).
constexpr size_t SignatureWindow = 65536;

std::vector<uint8_t> FileStart(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::vector<uint8_t> Bytes(SignatureWindow);
    In.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    Bytes.resize(static_cast<size_t>(std::max<std::streamsize>(In.gcount(), 0)));
    return Bytes;
}

bool HasSignatureAtStart(const TDzArchiveClass& Class, const std::vector<uint8_t>& Start)
{
    try {
        const auto* Entry = sevenzip::FindHandlerByClassId(Class.HandlerClassId());
        if (Entry == nullptr) {
            // A class read by libarchive alone declares its signature itself.
            const std::vector<uint8_t> Own = Class.SignatureBytes();
            return !Own.empty() && Start.size() >= Own.size() && std::equal(Own.begin(), Own.end(), Start.begin());
        }
        return sevenzip::StartMatchesSignature(*Entry, Start);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void AttachPasswordPrompt(TDzCompressionArchive& Archive, const TPasswordPrompt& AskPassword, bool& Declined)
{
    Archive.PasswordEvent = [&AskPassword, &Declined](TDzCompressionArchive* Sender, std::wstring& Typed) {
        switch (AskPassword(Sender->ArchiveFileName(), {}, Typed)) {
        case TPasswordAnswer::Given:
            return true;
        case TPasswordAnswer::Cancelled:
            return false;
        case TPasswordAnswer::NotAsked:
            break;
        }
        Declined = true;
        throw EDzPasswordError(EDzPasswordError::TKind::Needed, Sender->ArchiveFileName());
    };
}

TFormatTrial::TFormatTrial(const std::string& ArchivePath, const std::wstring& Password,
                           const std::string& NameEncoding, const TPasswordPrompt& AskPassword, bool& Declined)
    : FPath(FirstVolumePath(ArchivePath)),
      FName(FPath),
      FPassword(Password),
      FNameEncoding(NameEncoding),
      FAskPassword(AskPassword),
      FDeclined(Declined)
{
    FSplit = IsFirstNumberedPart(FName);
    if (FSplit)
        FName = WithoutPartNumber(FName);
}

std::unique_ptr<TDzDecompressArchive> TFormatTrial::Open()
{
    // Without the codec library no class can read anything; its own failure
    // is the message, not "not an archive".
    sevenzip::RequireSevenzipLibrary();
    const TDzCompressionArchiveFormats& Registry = ArchiveFormatRegistry();

    const TDzDecompressArchiveClassArray Named = Registry.CandidateDecompressClasses(FName);
    // "x.zip.001" names its format; "x.001" does not (only the no-dot mask can match it).
    const bool NameSaysFormat = !Named.empty() && !ExtensionOf(FName).empty();
    if (FSplit)
        FName = NumberedPartMask(FName);
    if (auto Archive = TryInTurn(Named); Archive || FSettled)
        return Archive;

    // By content: a file whose name says nothing (or says something wrong).
    const std::vector<uint8_t> Start = FileStart(FPath);
    std::vector<const TDzArchiveClass*> Signed;
    for (const TDzArchiveClass* Class : Registry.DecompressClasses)
        if (FTried.count(Class) == 0 && HasSignatureAtStart(*Class, Start))
            Signed.push_back(Class);
    if (auto Archive = TryInTurn(Signed); Archive || FSettled)
        return Archive;

    // Numbered parts of something no class recognises: the split format joins
    // them into the one file they were cut from. Parts whose name or start
    // tells a format that could not read them (a damaged archive, a missing
    // volume) are not joined into a file that would only look whole.
    if (FSplit && Signed.empty() && !NameSaysFormat)
        if (auto Archive = Try(ClassOf<TDzSplitDecompressArchive>(), FPath, false); Archive || FSettled)
            return Archive;

    Failure.Reason = !FRefusal.empty() ? FRefusal : !FLastError.empty() ? FLastError : Tr(TextNoFormatReads);
    return nullptr;
}

std::unique_ptr<TDzDecompressArchive> TFormatTrial::TryInTurn(const std::vector<const TDzArchiveClass*>& Classes)
{
    for (const TDzArchiveClass* Class : Classes)
        if (auto Archive = Try(*Class, FName, FSplit); Archive || FSettled)
            return Archive;
    return nullptr;
}

std::unique_ptr<TDzDecompressArchive> TFormatTrial::Try(const TDzArchiveClass& Class, const std::string& VolumeName,
                                                        bool IsMask)
{
    FTried.insert(&Class);
    Failure.Tried.push_back(Class.ClassName());
    std::unique_ptr<TDzDecompressArchive> Candidate;
    try {
        std::unique_ptr<TDzCompressionArchive> Created = Class.Create(VolumeName, 0, IsMask);
        auto* Archive = dynamic_cast<TDzDecompressArchive*>(Created.get());
        if (Archive == nullptr)
            return nullptr;
        Candidate.reset(Archive);
        Created.release();
        // Archives whose item list is encrypted need the password to list.
        Candidate->ArchivePassword = FPassword;
        Candidate->NameEncoding = FNameEncoding;
        if (FAskPassword)
            AttachPasswordPrompt(*Candidate, FAskPassword, FDeclined);
        Candidate->ReadItemList();
        Candidate->PasswordEvent = nullptr;
        if (Candidate->AbortRequested) {
            SettleCancelled();
            return nullptr;
        }
        return Candidate;
    } catch (const ESevenzipLoadError&) {
        throw;  // no format can read anything: say why, not "not an archive"
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        Learn(Class, Candidate.get());
    }
    return nullptr;
}

void TFormatTrial::Learn(const TDzArchiveClass& Class, const TDzDecompressArchive* Candidate)
{
    std::string Said;
    try {
        throw;
    } catch (const EDzArchiveRefused& Error) {
        // A missing volume, an archive this format cannot decrypt.
        Said = Error.what();
        if (FRefusal.empty())
            FRefusal = Said;
    } catch (const EDzPasswordError& Error) {
        Said = Error.what();
        Settle(Said, Candidate != nullptr ? Candidate->ArchiveFileName() : ExtractFileName(FPath));
    } catch (const std::exception& Error) {
        Said = Error.what();
        if (Candidate != nullptr && Candidate->AbortRequested) {
            SettleCancelled();
        } else if (Candidate != nullptr && Candidate->PasswordRequested) {
            // The item list is encrypted, and the password did not open it.
            Settle(!Candidate->ArchivePassword.empty()
                       ? EDzPasswordError(EDzPasswordError::TKind::Wrong, Candidate->ArchiveFileName()).what()
                       : Tr(TextItemListEncrypted),
                   Candidate->ArchiveFileName());
        } else if (dynamic_cast<const EDzUnknownFormat*>(&Error) == nullptr) {
            // Not readable by this class: the next one may be.
            FLastError = Said;
        }
    } catch (...) {
        Said = Tr("Unknown error");
    }
    Failure.Trials.push_back(std::string(Class.ClassName()) + ": " + Said);
}

void TFormatTrial::Settle(std::string Reason, std::string ArchiveName)
{
    FSettled = true;
    Failure.Reason = std::move(Reason);
    Refused = std::move(ArchiveName);
}

void TFormatTrial::SettleCancelled()
{
    FSettled = true;
    Failure.Cancelled = true;
}

}  // namespace dz
