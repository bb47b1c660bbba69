// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/item_property_loader.h"

#include "sevenzip/sevenzip_property.h"

namespace dz {

using namespace sevenzip;

// Fills one item with what the archive handler reports for one index. Each read names a property
// and passes a callback that stores the value through the item's setter. The item may be reused:
// its output name, stream and property marks are reset before the first read. The Unix mode comes
// late because it can be derived from attributes read earlier, and the change marks are cleared
// last.
void LoadItemProperties(IInArchive* Handler, int32_t Index, TDzCompressionItem* Item)
{
    // The index must not be negative: -1 would ask the handler for item 4294967295.
    const auto I = static_cast<uint32_t>(Index);
    Item->PresentProperties = 0;
    Item->HandlerItemIndex = Index;
    Item->SetDiskFileName(std::string());
    Item->SetStream(nullptr);
    Item->OwnsStream = false;

    ReadWideStringProperty(Handler, I, kpidPath, [Item](const std::wstring& V) { Item->SetPathInArchive(V); });
    ReadWideStringProperty(Handler, I, kpidExtension,
                           [Item](const std::wstring& V) { Item->SetExtensionInArchive(V); });
    ReadCardinalProperty(Handler, I, kpidAttrib, [Item](uint32_t V) { Item->SetAttributes(V); });
    ReadBoolProperty(Handler, I, kpidIsDir, [Item](bool V) { Item->SetIsDirectory(V); });
    ReadInt64Property(Handler, I, kpidSize, [Item](int64_t V) { Item->SetUncompressedSize(V); });
    ReadInt64Property(Handler, I, kpidPackSize, [Item](int64_t V) { Item->SetCompressedSize(V); });
    ReadFileTimeProperty(Handler, I, kpidCTime, [Item](uint64_t V) { Item->SetCreationTime(V); });
    ReadFileTimeProperty(Handler, I, kpidATime, [Item](uint64_t V) { Item->SetLastAccessTime(V); });
    ReadFileTimeProperty(Handler, I, kpidMTime, [Item](uint64_t V) { Item->SetLastWriteTime(V); });
    ReadWideStringProperty(Handler, I, kpidComment, [Item](const std::wstring& V) { Item->SetComment(V); });
    ReadWideStringProperty(Handler, I, kpidHostOS, [Item](const std::wstring& V) { Item->SetHostSystem(V); });
    ReadWideStringProperty(Handler, I, kpidFileSystem,
                           [Item](const std::wstring& V) { Item->SetHostFileSystem(V); });
    ReadWideStringProperty(Handler, I, kpidUser, [Item](const std::wstring& V) { Item->SetUserName(V); });
    ReadWideStringProperty(Handler, I, kpidGroup, [Item](const std::wstring& V) { Item->SetGroupName(V); });
    ReadCardinalProperty(Handler, I, kpidCRC, [Item](uint32_t V) { Item->SetCrc(V); });
    ReadWideStringProperty(Handler, I, kpidMethod, [Item](const std::wstring& V) { Item->SetMethodName(V); });
    ReadBoolProperty(Handler, I, kpidEncrypted, [Item](bool V) { Item->SetIsEncrypted(V); });
    // The Unix mode: its own property (tar, cpio, zip made on Unix, ...) or,
    // in formats that keep only attributes (7z), their high 16 bits when
    // the Unix-extension bit 0x8000 is set.
    // A mode of 0 says nothing (some makers leave it so).
    const auto SetMode = [Item](uint32_t V) {
        // A zero leaves the mode unset, so the attributes below still get their turn.
        if (V != 0)
            Item->SetUnixMode(V);
    };
    ReadCardinalProperty(Handler, I, kpidPosixAttrib, SetMode);
    // Needs both reads above to be done: a mode of the handler's own wins over the attributes. For
    // example, attributes 0x81A48000 have bit 0x8000 set, and shifting right by 16 gives 0x81A4,
    // octal 100644, a regular file with rw-r--r--.
    if (!Item->IsPresent(ItemPropertyKind::UnixMode) && Item->IsPresent(ItemPropertyKind::Attributes) &&
        (Item->Attributes() & 0x8000) != 0)
        SetMode(Item->Attributes() >> 16);
    ReadWideStringProperty(Handler, I, kpidSymLink, [Item](const std::wstring& V) { Item->SetSymbolicLinkTarget(V); });
    ReadWideStringProperty(Handler, I, kpidHardLink, [Item](const std::wstring& V) { Item->SetHardLinkTarget(V); });

    // Must follow the last setter, so that loading does not count as a change to the item.
    Item->ChangedProperties = 0;
}

}  // namespace dz
