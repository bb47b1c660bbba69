// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/libarchive_decompress_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>

#include "archive/decompress_item.h"
#include "archive/libarchive_item.h"
#include "libarchive/rar_headers.h"
#include "libarchive/rar_volume_set.h"
#include "platform/dz_error.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"

namespace dz {

using libarchive::ELibarchiveError;
using libarchive::TLibarchiveReader;

namespace {

// As the codec library's archives say it.
constexpr const char* TextCutShort = DZ_TEXT("Unexpected end of the archive: it is cut short");

// After a data error libarchive may not go on; the archive is opened again
// behind the failed item, but a file damaged throughout stops trying here.
constexpr int MaxReopenings = 64;

std::unique_ptr<TDzCompressionItem> NewLibarchiveItem(TDzCompressionArchive* Archive)
{
    return std::make_unique<TDzDecompressItem>(Archive);
}

[[noreturn]] void RaiseLibraryError(const ELibarchiveError& Error)
{
    throw EDzCompressionError(std::string("Libarchive: ") + Error.what());
}

}  // namespace

TDzLibarchiveDecompressArchive::~TDzLibarchiveDecompressArchive() = default;

TDzItemClass TDzLibarchiveDecompressArchive::ListedItemClass()
{
    return &NewLibarchiveItem;
}

std::vector<std::string> TDzLibarchiveDecompressArchive::VolumeFiles() const
{
    std::vector<std::string> Files;
    for (const auto& Volume : Volumes)
        Files.push_back(Volume->FileName);
    return Files;
}

void TDzLibarchiveDecompressArchive::ReadItemList()
{
    RejectWhileDecompressing();
    ClearItems();
    ListingError.clear();
    if (!VolumesFound) {
        const std::string Named = Volumes.empty() ? VolumeName(0) : VolumeAt(0)->FileName;
        if (Named.empty())
            throw EDzCompressionError("No volume to read");
        const libarchive::TRarVolumeFacts Facts = libarchive::ReadRarVolumeFacts(Named);
        // Each generation has its own class: the other one's archive is not ours.
        if (!Facts.IsRar || Facts.IsRar5 != (ReadFormat() == libarchive::TReadFormat::Rar5))
            throw EDzUnknownFormat("Not a " + ArchiveClass().FormatDescription());
        if (Facts.HeadersEncrypted)
            throw EDzArchiveRefused(Tr(TextRarDecryptionUnavailable));
        const libarchive::TRarVolumeSet Set = libarchive::FindRarVolumeSet(Named);
        if (!Set.MissingVolume.empty())
            throw EDzMissingVolumeError(ExtractFileName(Set.MissingVolume));
        Volumes.clear();
        for (const auto& File : Set.Files)
            AppendVolume(File, VolumeSizeLimit);
        EncryptedPaths.clear();
        CutShort = false;
        std::vector<libarchive::TRarVolumeFacts> SetFacts;
        for (const auto& File : Set.Files) {
            libarchive::TRarVolumeFacts& Volume = SetFacts.emplace_back(libarchive::ReadRarVolumeFacts(File));
            CutShort = CutShort || Volume.CutShort;
            for (auto& Path : Volume.EncryptedPaths)
                EncryptedPaths.insert(std::move(Path));
        }
        FileEntries = libarchive::JoinRarFileHeaders(SetFacts);
        VolumesFound = true;
    }
    ItemHeaders.clear();
    const bool Rar5 = ReadFormat() == libarchive::TReadFormat::Rar5;

    try {
        TLibarchiveReader Reader(VolumeFiles(), ReadFormat());
        libarchive::TEntry Entry;
        for (int32_t Index = 0;; ++Index) {
            try {
                if (!Reader.NextEntry(Entry))
                    break;
            } catch (const ELibarchiveError& Error) {
                // Damage behind the first entries fails the extraction once
                // they are written; before any, the archive is not readable.
                if (Items.empty() && Reader.HasEncryptedEntries())
                    throw EDzArchiveRefused(Tr(TextRarDecryptionUnavailable));
                if (Items.empty())
                    throw;
                ListingError = Error.what();
                break;
            }
            // In step with the headers until one entry does not fit them.
            const bool Described = static_cast<size_t>(Index) < FileEntries.size() &&
                                   (Index == 0 || ItemHeaders.back() >= 0) &&
                                   libarchive::RarHeadersDescribe(FileEntries[static_cast<size_t>(Index)], Entry, Rar5);
            ItemHeaders.push_back(Described ? Index : -1);
            auto Item = ListedItemClass()(this);
            Item->HandlerItemIndex = Index;
            DescribeItem(*Item, Entry);
            Item->SetIsEncrypted(Entry.DataEncrypted || EncryptedPaths.count(Entry.Path) != 0);
            Item->ChangedProperties = 0;
            Items.push_back(std::move(Item));
        }
    } catch (const ELibarchiveError& Error) {
        RaiseLibraryError(Error);
    }
    DecodeLegacyItemNames();
    // libarchive may end the list quietly where the file ends too soon.
    if (CutShort && Items.empty())
        throw EDzCompressionError(TextCutShort);
}

void TDzLibarchiveDecompressArchive::DecodeItems(const std::vector<uint32_t>& Indices)
{
    int64_t Total = 0;
    std::vector<bool> Wanted(Items.size(), false);
    for (const uint32_t Index : Indices) {
        Wanted[Index] = true;
        const auto& Item = Items[Index];
        if (!Item->IsDirectory() && Item->IsPresent(ItemPropertyKind::UncompressedSize))
            Total += Item->UncompressedSize();
    }
    ProgressMaximum = Total;
    int64_t Done = 0;
    int32_t Next = 0;
    std::string GaveUp;
    for (int Openings = 0; Next >= 0 && Next < ItemCount() && !AbortRequested; ++Openings) {
        if (Openings > MaxReopenings) {
            // The items behind are not tried: the run must not look whole.
            GaveUp = LastDataError;
            break;
        }
        try {
            Next = ExtractFrom(Next, Wanted, Done, Total);
        } catch (const ELibarchiveError& Error) {
            RaiseLibraryError(Error);
        }
    }
    if (!ListingError.empty() && !AbortRequested)
        ArchiveDamage = "Libarchive: " + ListingError;
    else if (!GaveUp.empty())
        ArchiveDamage = "Libarchive: " + GaveUp;
    else if (CutShort && !AbortRequested)
        ArchiveDamage = TextCutShort;
}

int32_t TDzLibarchiveDecompressArchive::ExtractFrom(int32_t First, const std::vector<bool>& Wanted, int64_t& Done,
                                                    int64_t Total)
{
    TLibarchiveReader Reader(VolumeFiles(), ReadFormat());
    libarchive::TEntry Entry;
    for (int32_t Index = 0; Index < ItemCount(); ++Index) {
        if (AbortRequested || !Reader.NextEntry(Entry))
            return -1;
        TDzCompressionItem* Item = ItemAt(Index);
        if (Index < First || !Wanted[static_cast<size_t>(Index)])
            continue;
        if (!PrepareOrSkipItem(*Item, Index))
            continue;
        if (Item->IsEncrypted()) {
            RecordItemOutcome(Index, TOperationOutcome::RarDecryptionUnavailable);
            continue;
        }
        if (const auto Failed = CheckBeforeData(Index)) {
            RecordItemOutcome(Index, *Failed);
            continue;
        }
        std::optional<TOperationOutcome> Outcome;
        try {
            Outcome = WriteItemData(Reader, Index, Done, Total);
            if (!Outcome)
                return -1;
        } catch (const ELibarchiveError& Error) {
            LastDataError = Error.what();
            // Checksum failures keep their own outcome; any other damage is a data error.
            RecordItemOutcome(Index, Error.ChecksumFailed() ? TOperationOutcome::CrcError : TOperationOutcome::DataError);
            return Index + 1;
        }
        RecordItemOutcome(Index, *Outcome);
    }
    return -1;
}

const libarchive::TRarFileEntry* TDzLibarchiveDecompressArchive::StoredDataHeaders(int32_t Index) const
{
    const int32_t Headers = ItemHeaders[static_cast<size_t>(Index)];
    if (Headers < 0)
        return nullptr;
    const libarchive::TRarFileEntry& Entry = FileEntries[static_cast<size_t>(Headers)];
    // libarchive checks what it decompresses; stored data is checked here
    // against the CRC32 or the BLAKE2sp hash (RAR 5) of its headers.
    if (!Entry.Stored || Entry.Header.Encrypted || !libarchive::RarDataHasCheck(Entry))
        return nullptr;
    return &Entry;
}

std::optional<TOperationOutcome> TDzLibarchiveDecompressArchive::CheckBeforeData(int32_t Index) const
{
    const TItemOutputKind Kind = ItemAt(Index)->OutputKind();
    // RAR 5 keeps link targets in the headers, whose CRC libarchive checks.
    const bool LinkData = Kind == TItemOutputKind::SymbolicLink && ReadFormat() == libarchive::TReadFormat::Rar4;
    if (Kind != TItemOutputKind::File && !LinkData)
        return std::nullopt;
    if (ItemHeaders[static_cast<size_t>(Index)] < 0)
        return TOperationOutcome::HeadersError;
    // A link's target is a few bytes, read again from the volumes.
    constexpr uint64_t LinkDataLimit = 64 * 1024;
    const libarchive::TRarFileEntry* Headers = LinkData ? StoredDataHeaders(Index) : nullptr;
    if (Headers != nullptr && !libarchive::RarStoredDataPasses(VolumeFiles(), Headers->Parts, LinkDataLimit))
        return TOperationOutcome::CrcError;
    return std::nullopt;
}

std::optional<TOperationOutcome> TDzLibarchiveDecompressArchive::WriteItemData(TLibarchiveReader& Reader,
                                                                               int32_t Index, int64_t& Done,
                                                                               int64_t Total)
{
    TDzCompressionItem* Item = ItemAt(Index);
    // Folders and links take their shape from the headers; their data, if
    // any, is none of the files'.
    if (Item->OutputKind() != TItemOutputKind::File)
        return TOperationOutcome::Succeeded;
    // libarchive 3.6 checks the CRC of the data it decompresses, never of
    // stored data: that is checked here as it passes.
    const libarchive::TRarFileEntry* Headers = StoredDataHeaders(Index);
    std::optional<libarchive::TRarStoredDataCheck> Check;
    if (Headers != nullptr)
        Check.emplace(Headers->Parts);
    int64_t End = 0;
    const void* Data = nullptr;
    size_t Size = 0;
    int64_t Offset = 0;
    while (Reader.ReadBlock(Data, Size, Offset)) {
        try {
            WriteItemDataAt(*Item, Data, Size, Offset);
        } catch (const ELibarchiveError&) {
            throw;
        } catch (...) {
            // The item failed alone (or the failure ends the run and raises
            // here); its remaining data is skipped with the entry.
            HandleItemFailure(Index, std::current_exception());
            return TOperationOutcome::Succeeded;
        }
        if (Check)
            Check->Add(Offset, Data, Size);
        End = std::max(End, Offset + static_cast<int64_t>(Size));
        Done += static_cast<int64_t>(Size);
        if (!ReportProgress(Done, Total))
            return std::nullopt;
    }
    // libarchive ends the data of an item cut short by a lost volume quietly.
    if (Item->IsPresent(ItemPropertyKind::UncompressedSize) && End != Item->UncompressedSize())
        throw ELibarchiveError("Truncated data");
    if (Check && !Check->Passed())
        return TOperationOutcome::CrcError;
    return TOperationOutcome::Succeeded;
}

}  // namespace dz
