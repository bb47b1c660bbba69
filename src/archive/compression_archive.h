// SPDX-License-Identifier: LGPL-2.1-or-later
// The common base of every archive: volumes, items, password, progress, ratio
// and cancel state, and the volume providers behind the split stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_class.h"
#include "archive/archive_errors.h"
#include "archive/compression_volume.h"
#include "platform/disk_stream.h"
#include "sevenzip/library_error_carrier.h"
#include "sevenzip/sevenzip_abi.h"

namespace dz {

class TDzCompressionItem;
class TDzCompressionArchive;
class TTreeWriter;

using TDzProgressEvent = std::function<void(TDzCompressionArchive* Sender, int64_t Position, int64_t Maximum)>;
using TDzRatioEvent = std::function<void(TDzCompressionArchive* Sender, int64_t InputSize, int64_t OutputSize)>;
using TDzVolumeRequestEvent = std::function<void(TDzCompressionArchive* Sender, int32_t Index, std::string& FileName,
                                                 TStream*& Stream, bool& OwnsStream)>;
using TDzVolumeSizeLimitEvent = std::function<void(TDzCompressionArchive* Sender, int32_t Index, int64_t& SizeLimit)>;
// The item class that listing instantiates.
using TDzItemClass = std::unique_ptr<TDzCompressionItem> (*)(TDzCompressionArchive* Archive);

// What a caller sets on any archive before using it. Kept together so that
// an archive opened again for another thread takes every one of them at once
// (TDzDecompressArchive::NewSibling), one added later included.
struct TDzArchiveSettings {
    TDzProgressEvent ProgressEvent;
    TDzRatioEvent RatioEvent;
    TDzVolumeRequestEvent VolumeRequestEvent;
    TDzVolumeSizeLimitEvent VolumeSizeLimitEvent;
    std::wstring ArchivePassword;
    // Asked on the thread of the running operation when the decoder needs a
    // password and none was given: fills Password and answers true, or answers
    // false to cancel. It may raise (the operation then fails with that error).
    // Decoders that cannot decrypt never ask.
    std::function<bool(TDzCompressionArchive* Sender, std::wstring& Password)> PasswordEvent;
    int32_t VolumeNumberBase = 1;
    int64_t VolumeSizeLimit = 0;
    std::string VolumeNameMask;
};

// Its IUnknown is for capability queries only: no reference counting, the
// owner creates and frees the archive.
class TDzCompressionArchive : public sevenzip::IUnknown, public TDzArchiveSettings {
public:
    // From a stream (or none).
    TDzCompressionArchive(TStream* Stream, int64_t VolumeSizeLimit, bool OwnsStream);
    // From a name: a single volume file, or with VolumeNameIsMask a printf
    // pattern for numbered volumes (x.7z.%.3d). Touches no file.
    TDzCompressionArchive(const std::string& FirstVolumeName, int64_t VolumeSizeLimit, bool VolumeNameIsMask);
    virtual ~TDzCompressionArchive();
    TDzCompressionArchive(const TDzCompressionArchive&) = delete;
    TDzCompressionArchive& operator=(const TDzCompressionArchive&) = delete;

    // IUnknown
    sevenzip::HRESULT QueryInterface(const sevenzip::GUID& Iid, void** Object) override;
    sevenzip::ULONG AddRef() override { return static_cast<sevenzip::ULONG>(-1); }
    sevenzip::ULONG Release() override { return static_cast<sevenzip::ULONG>(-1); }

    // Run once after construction (ConstructArchive does it).
    virtual void ApplyFormatDefaults() {}
    virtual TDzItemClass ListedItemClass() = 0;
    virtual bool OffersNestedArchives() { return false; }
    // This object's class, for the class-level questions from an instance.
    virtual const TDzArchiveClass& ArchiveClass() const = 0;

    // Class-level answers of the base; classes hide them with their own.
    static std::string ExtensionMask() { return {}; }
    static std::string FormatDescription() { return {}; }
    static std::string CompoundExtensions() { return {}; }
    static StreamAccessMode VolumeAccessMode() { return StreamAccessMode::ReadShared; }
    static StreamAccessMode ItemAccessMode() { return StreamAccessMode::ReadShared; }
    static bool HoldsManyItems() { return true; }
    static TItemSpread ItemSpread() { return TItemSpread::None; }
    static std::vector<uint8_t> SignatureBytes() { return {}; }

    int32_t AppendVolume(const std::string& FileName, int64_t SizeLimit);
    int32_t AppendVolume(const std::string& FileName, const std::string& TempFileName, int64_t SizeLimit);
    int32_t AppendVolume(TStream* Stream, int64_t SizeLimit, bool OwnsStream);
    int32_t AppendVolume(TStream* Stream, TStream* TempStream, int64_t SizeLimit, bool OwnsStream,
                         bool OwnsTempStream);

    int32_t VolumeCount() const { return static_cast<int32_t>(Volumes.size()); }
    TDzCompressionVolume* VolumeAt(int32_t Index) const;  // raises EListIndexError
    int32_t ItemCount() const { return static_cast<int32_t>(Items.size()); }
    // Raises EListIndexError, also for a place left empty (an archive that
    // lists only some of its items).
    TDzCompressionItem* ItemAt(int32_t Index) const;
    void ClearItems();
    // Raises "Unsupported method", "Data error", "CRC error", "Wrong password
    // for "<archive>"" or "Unknown error" for the first failed item in list
    // order.
    void CheckItemOutcomes() const;
    // The same over the items of Indices only.
    void CheckItemOutcomes(const std::vector<uint32_t>& Indices) const;
    // The archive's file name (its first volume's), as messages name it.
    std::string ArchiveFileName() const;
    // The password handed to the library: the one given, or, when none was
    // given, the one PasswordEvent answers the first time the library asks.
    // False when the event cancelled the operation (AbortRequested is then set).
    bool ObtainPassword(std::wstring& Password);

    // Fire the event, then answer whether to go on (not AbortRequested).
    bool ReportProgress(int64_t Position, int64_t Maximum);
    bool ReportRatio(int64_t InputSize, int64_t OutputSize);

    // The file name of zero-based volume Index from VolumeNameMask.
    std::string VolumeName(int32_t Index) const;
    TStream* OpenVolumeFile(const std::string& FileName);
    // The providers bound to the split stream.
    TStream* ProvideVolumeStream(int32_t Index);
    int64_t ProvideVolumeSizeLimit(int32_t Index);

    // Set once the decoder has asked for the password.
    bool PasswordRequested = false;
    int32_t ActiveVolumeIndex = -1;
    int64_t ProgressMaximum = 0;
    std::atomic<bool> AbortRequested{false};
    std::vector<std::unique_ptr<TDzCompressionVolume>> Volumes;
    std::vector<std::unique_ptr<TDzCompressionItem>> Items;

    // Where the running extraction writes its items; none outside one (and
    // for outputs a caller redirected).
    TTreeWriter* OutputWriter = nullptr;

    // Errors raised inside the objects handed to the library for this archive
    // wait here until the library call returns.
    sevenzip::TLibraryErrorCarrier LibraryErrors;

private:
    void AppendPlaceholdersBelow(int32_t Index);
};

// Volume name Number from a printf-like mask; only "%%" and integer
// conversions are interpreted, so a '%' in a file name cannot misbehave.
std::string FormatVolumeName(const std::string& Mask, int Number);

// Constructs an archive of class T and runs its format defaults.
template <class T, class... Args>
std::unique_ptr<T> ConstructArchive(Args&&... A)
{
    auto Archive = std::make_unique<T>(std::forward<Args>(A)...);
    Archive->ApplyFormatDefaults();
    return Archive;
}

}  // namespace dz
