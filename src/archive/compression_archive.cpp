// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/compression_archive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/compression_item.h"
#include "platform/dz_error.h"

namespace dz {

using namespace sevenzip;

// Keeps the state an archive works on: its volumes, items, password and abort flag. A volume may
// start as a record holding just a name; ProvideVolumeStream and ProvideVolumeSizeLimit complete
// such records when a volume is asked for, letting an event change the answer first. A record's
// position in Volumes is its zero-based index, while names made from the mask count from
// VolumeNumberBase. Event handlers can stop a run by setting AbortRequested, which the Report
// methods pass on as false. Failed item outcomes become exceptions when CheckItemOutcomes is
// called.
TDzCompressionArchive::TDzCompressionArchive(TStream* Stream, int64_t AVolumeSizeLimit, bool OwnsStream)
{
    VolumeSizeLimit = AVolumeSizeLimit;
    if (Stream != nullptr)
        AppendVolume(Stream, VolumeSizeLimit, OwnsStream);
}

TDzCompressionArchive::TDzCompressionArchive(const std::string& FirstVolumeName, int64_t AVolumeSizeLimit,
                                             bool VolumeNameIsMask)
{
    VolumeSizeLimit = AVolumeSizeLimit;
    // With a mask Volumes stays empty here, and records are added as ProvideVolumeStream or
    // ProvideVolumeSizeLimit meets each index.
    if (VolumeNameIsMask)
        VolumeNameMask = FirstVolumeName;
    else
        AppendVolume(FirstVolumeName, VolumeSizeLimit);
}

TDzCompressionArchive::~TDzCompressionArchive()
{
    // Cleared by hand, items and volumes go while members declared after them, such as
    // LibraryErrors, still exist; implicit destruction would take those first.
    Items.clear();
    Volumes.clear();
}

HRESULT TDzCompressionArchive::QueryInterface(const GUID& Iid, void** Object)
{
    if (Object == nullptr)
        return E_INVALIDARG;
    if (Iid == IID_IUnknown) {
        *Object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    *Object = nullptr;
    return E_NOINTERFACE;
}

int32_t TDzCompressionArchive::AppendVolume(const std::string& FileName, int64_t SizeLimit)
{
    return AppendVolume(FileName, std::string(), SizeLimit);
}

int32_t TDzCompressionArchive::AppendVolume(const std::string& FileName, const std::string& TempFileName,
                                            int64_t SizeLimit)
{
    Volumes.push_back(
        std::make_unique<TDzCompressionVolume>(nullptr, nullptr, true, true, FileName, TempFileName, SizeLimit));
    return VolumeCount() - 1;
}

int32_t TDzCompressionArchive::AppendVolume(TStream* Stream, int64_t SizeLimit, bool OwnsStream)
{
    return AppendVolume(Stream, nullptr, SizeLimit, OwnsStream, true);
}

int32_t TDzCompressionArchive::AppendVolume(TStream* Stream, TStream* TempStream, int64_t SizeLimit,
                                            bool OwnsStream, bool OwnsTempStream)
{
    Volumes.push_back(std::make_unique<TDzCompressionVolume>(Stream, TempStream, OwnsStream, OwnsTempStream,
                                                             std::string(), std::string(), SizeLimit));
    return VolumeCount() - 1;
}

TDzCompressionVolume* TDzCompressionArchive::VolumeAt(int32_t Index) const
{
    if (Index < 0 || Index >= VolumeCount())
        throw EListIndexError("List index out of bounds (" + std::to_string(Index) + ")");
    return Volumes[static_cast<size_t>(Index)].get();
}

TDzCompressionItem* TDzCompressionArchive::ItemAt(int32_t Index) const
{
    if (Index < 0 || Index >= ItemCount() || !Items[static_cast<size_t>(Index)])
        throw EListIndexError("List index out of bounds (" + std::to_string(Index) + ")");
    return Items[static_cast<size_t>(Index)].get();
}

void TDzCompressionArchive::ClearItems()
{
    Items.clear();
}

namespace {

void CheckOutcome(const TDzCompressionArchive& Archive, TOperationOutcome Outcome)
{
    switch (Outcome) {
    case TOperationOutcome::NoOperation:
    case TOperationOutcome::Succeeded:
        return;
    case TOperationOutcome::WrongPassword:
        throw EDzPasswordError(EDzPasswordError::TKind::Wrong, Archive.ArchiveFileName());
    case TOperationOutcome::OutputFailed:
        // The reason of a refused output is in the failure list, not here.
        throw EDzCompressionError(OutcomeText(TOperationOutcome::UnknownError));
    default:
        throw EDzCompressionError(OutcomeText(Outcome));
    }
}

}  // namespace

void TDzCompressionArchive::CheckItemOutcomes() const
{
    // Places left empty are skipped here, whereas the overload taking Indices raises
    // EListIndexError for one, through ItemAt.
    for (const auto& Item : Items)
        if (Item)
            CheckOutcome(*this, Item->OperationOutcome);
}

void TDzCompressionArchive::CheckItemOutcomes(const std::vector<uint32_t>& Indices) const
{
    for (const uint32_t Index : Indices)
        CheckOutcome(*this, ItemAt(static_cast<int32_t>(Index))->OperationOutcome);
}

std::string TDzCompressionArchive::ArchiveFileName() const
{
    // A volume given as a stream has no name at first, so the mask can supply one: "/a/x.7z.%.3d"
    // with base 1 gives "x.7z.001". The result is empty when there is neither.
    std::string Name = !Volumes.empty() ? Volumes.front()->FileName : std::string();
    if (Name.empty() && !VolumeNameMask.empty())
        Name = FormatVolumeName(VolumeNameMask, VolumeNumberBase);
    const size_t Slash = Name.rfind('/');
    return Slash == std::string::npos ? Name : Name.substr(Slash + 1);
}

bool TDzCompressionArchive::ObtainPassword(std::wstring& Password)
{
    const bool FirstRequest = !PasswordRequested;
    // Set before the event runs, so later calls skip the event even if it raised or answered an
    // empty password.
    PasswordRequested = true;
    if (ArchivePassword.empty() && FirstRequest && PasswordEvent) {
        std::wstring Typed;
        if (!PasswordEvent(this, Typed)) {
            AbortRequested = true;
            return false;
        }
        ArchivePassword = Typed;
    }
    Password = ArchivePassword;
    return true;
}

bool TDzCompressionArchive::ReportProgress(int64_t Position, int64_t Maximum)
{
    if (ProgressEvent)
        ProgressEvent(this, Position, Maximum);
    return !AbortRequested;
}

bool TDzCompressionArchive::ReportRatio(int64_t InputSize, int64_t OutputSize)
{
    if (RatioEvent)
        RatioEvent(this, InputSize, OutputSize);
    return !AbortRequested;
}

std::string TDzCompressionArchive::VolumeName(int32_t Index) const
{
    return FormatVolumeName(VolumeNameMask, Index + VolumeNumberBase);
}

std::string FormatVolumeName(const std::string& Mask, int Number)
{
    // The mask comes from a user's file name: it is never handed to printf as
    // a whole. "%%" is a percent sign, integer conversions (flags, width and
    // precision allowed) print Number, anything else stays as it is.
    std::string Result;
    size_t I = 0;
    while (I < Mask.size()) {
        if (Mask[I] != '%') {
            Result += Mask[I++];
            continue;
        }
        if (I + 1 < Mask.size() && Mask[I + 1] == '%') {
            Result += '%';
            I += 2;
            continue;
        }
        size_t J = I + 1;
        while (J < Mask.size() && std::strchr("-+ 0#", Mask[J]) != nullptr)
            ++J;
        while (J < Mask.size() && std::isdigit(static_cast<unsigned char>(Mask[J])))
            ++J;
        if (J < Mask.size() && Mask[J] == '.') {
            ++J;
            while (J < Mask.size() && std::isdigit(static_cast<unsigned char>(Mask[J])))
                ++J;
        }
        if (J < Mask.size() && (Mask[J] == 'd' || Mask[J] == 'i' || Mask[J] == 'u') && J - I < 16) {
            const std::string Conversion = Mask.substr(I, J - I) + 'd';
            char Text[64];
            const int N = std::snprintf(Text, sizeof Text, Conversion.c_str(), Number);
            // snprintf answers the length it wanted, not what fitted: "%100d" gives 100, of which
            // the 63 characters in Text are kept.
            if (N > 0)
                Result.append(Text, std::min<size_t>(static_cast<size_t>(N), sizeof Text - 1));
            I = J + 1;
        } else {
            Result += Mask[I++];
        }
    }
    return Result;
}

TStream* TDzCompressionArchive::OpenVolumeFile(const std::string& FileName)
{
    // VolumeAccessMode is static, so a direct call would take the base's answer; ArchiveClass is
    // virtual and gives that of the object's own class.
    return OpenDiskStream(FileName, ArchiveClass().VolumeAccessMode());
}

void TDzCompressionArchive::AppendPlaceholdersBelow(int32_t Index)
{
    // Fills the gap so that a record's position keeps matching its volume index: with one record
    // and Index 3, records 1 and 2 are added. An Index at or below the count adds nothing.
    while (VolumeCount() < Index) {
        const int32_t J = VolumeCount();
        Volumes.push_back(std::make_unique<TDzCompressionVolume>(nullptr, nullptr, true, true, VolumeName(J),
                                                                 std::string(), VolumeSizeLimit));
    }
}

TStream* TDzCompressionArchive::ProvideVolumeStream(int32_t Index)
{
    // Asked again for the active volume, it rewinds the stream already there without firing the
    // event. The answer is null when the earlier request ended with no stream.
    if (Index == ActiveVolumeIndex) {
        if (Index >= 0 && Index < VolumeCount() && Volumes[static_cast<size_t>(Index)]->Stream != nullptr) {
            TStream* Stream = Volumes[static_cast<size_t>(Index)]->Stream;
            Stream->Seek(0, soBeginning);
            return Stream;
        }
        return nullptr;
    }
    bool OwnsStream = !VolumeNameMask.empty();
    std::string FileName = VolumeName(Index);
    TStream* Stream = nullptr;
    TDzCompressionVolume* Record = nullptr;
    if (Index >= 0 && Index < VolumeCount()) {
        Record = Volumes[static_cast<size_t>(Index)].get();
        Stream = Record->Stream;
        OwnsStream = Record->OwnsStream;
        FileName = Record->FileName;
    }
    // The event gets name, stream and ownership by reference and may change each of them; a file
    // is opened only if Stream is still null afterwards.
    if (VolumeRequestEvent)
        VolumeRequestEvent(this, Index, FileName, Stream, OwnsStream);
    if (Record != nullptr) {
        if (Stream == nullptr)
            Stream = OpenVolumeFile(FileName);
        Record->FileName = FileName;
        Record->Stream = Stream;
        Record->OwnsStream = OwnsStream;
    } else {
        AppendPlaceholdersBelow(Index);
        if (Stream == nullptr)
            Stream = OpenVolumeFile(FileName);
        if (Stream != nullptr)
            Volumes.push_back(std::make_unique<TDzCompressionVolume>(Stream, nullptr, OwnsStream, true, FileName,
                                                                     std::string(), VolumeSizeLimit));
    }
    // Changed last, so an exception from the event or from opening the file leaves the former
    // volume active.
    ActiveVolumeIndex = Index;
    return Stream;
}

int64_t TDzCompressionArchive::ProvideVolumeSizeLimit(int32_t Index)
{
    // The active volume's limit is answered from VolumeSizeLimit alone, with neither record nor
    // event consulted. To have those consulted, a caller must ask before ProvideVolumeStream makes
    // the volume active.
    if (Index == ActiveVolumeIndex)
        return VolumeSizeLimit;
    const bool HasRecord = Index >= 0 && Index < VolumeCount();
    // VolumeSizeLimit doubles as the running value: a volume without a record starts from the
    // limit last left there.
    if (HasRecord)
        VolumeSizeLimit = Volumes[static_cast<size_t>(Index)]->SizeLimit;
    if (VolumeSizeLimitEvent)
        VolumeSizeLimitEvent(this, Index, VolumeSizeLimit);
    if (HasRecord) {
        Volumes[static_cast<size_t>(Index)]->SizeLimit = VolumeSizeLimit;
    } else {
        AppendPlaceholdersBelow(Index);
        // The record has no stream yet; ProvideVolumeStream later finds it by index and fills it
        // in.
        Volumes.push_back(std::make_unique<TDzCompressionVolume>(nullptr, nullptr, true, true, VolumeName(Index),
                                                                 std::string(), VolumeSizeLimit));
    }
    return VolumeSizeLimit;
}

}  // namespace dz
