// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/libarchive_item.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "archive/write_behind_stream.h"
#include "names/legacy_names.h"
#include "platform/dz_error.h"
#include "platform/file_stream.h"
#include "platform/file_time.h"
#include "platform/text_conversion.h"

namespace dz {

namespace {

// The high half of the attributes carries the Unix mode, flagged by 0x8000,
// as the codec library gives it for archives made on Unix.
constexpr uint32_t UnixModeInAttributes = 0x8000;

TFileTime FileTimeOf(const libarchive::TEntryTime& Time)
{
    timespec Moment{};
    Moment.tv_sec = static_cast<time_t>(Time.Seconds);
    Moment.tv_nsec = Time.Nanoseconds;
    return TimespecToFileTime(Moment);
}

}  // namespace

void DescribeItem(TDzCompressionItem& Item, const libarchive::TEntry& Entry)
{
    Item.SetPathInArchive(WideKeepingStoredBytes(Entry.Path));
    const bool Directory = S_ISDIR(Entry.Mode);
    Item.SetAttributes((Directory ? FileAttributeDirectory : 0) | UnixModeInAttributes |
                        (static_cast<uint32_t>(Entry.Mode & 0xFFFF) << 16));
    if (Entry.Mode != 0)
        Item.SetUnixMode(Entry.Mode);
    if (!Entry.SymbolicLinkTarget.empty())
        Item.SetSymbolicLinkTarget(WideKeepingStoredBytes(Entry.SymbolicLinkTarget));
    if (!Entry.HardLinkTarget.empty())
        Item.SetHardLinkTarget(WideKeepingStoredBytes(Entry.HardLinkTarget));
    if (Entry.Size)
        Item.SetUncompressedSize(*Entry.Size);
    if (Entry.LastWrite)
        Item.SetLastWriteTime(FileTimeOf(*Entry.LastWrite));
    if (Entry.LastAccess)
        Item.SetLastAccessTime(FileTimeOf(*Entry.LastAccess));
    // A creation time where the format keeps one (RAR's comes as the change time).
    if (Entry.Birth)
        Item.SetCreationTime(FileTimeOf(*Entry.Birth));
    else if (Entry.Change)
        Item.SetCreationTime(FileTimeOf(*Entry.Change));
}

void WriteItemDataAt(TDzCompressionItem& Item, const void* Data, size_t Size, int64_t Offset)
{
    TStream* Stream = Item.AcquireItemStream();
    if (Stream == nullptr)
        return;  // an item given no output takes no data
    if (Stream->GetPosition() != Offset)
        Stream->Seek(Offset, soBeginning);
    const auto* From = static_cast<const char*>(Data);
    while (Size > 0) {
        const auto Count = static_cast<int32_t>(std::min<size_t>(Size, 1 << 30));
        const int32_t Put = Stream->Write(From, Count);
        if (Put <= 0) {
            // A full disk or a file-size limit must reach the user by its name.
            const TFileStream* File = WrittenFileOf(Stream);
            const int Why = WriteErrorOf(Stream) != 0 ? WriteErrorOf(Stream) : EIO;
            throw EFileStreamError("Cannot write to file", File != nullptr ? File->FileName() : Item.PathInDestination,
                                   Why);
        }
        From += Put;
        Size -= static_cast<size_t>(Put);
    }
}


}  // namespace dz
