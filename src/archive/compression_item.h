// One entry of an archive: its properties with the sets of those known and
// changed, its output file or stream, and the outcome of its extraction.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_time.h"
#include "platform/stream.h"

namespace dz {

class TDzCompressionArchive;
class TDzStream;

// Member n is bit n of the 32-bit property sets.
enum class ItemPropertyKind : uint8_t {
    PathInArchive = 0,
    CompressedSize = 1,
    ExtensionInArchive = 2,
    UncompressedSize = 3,
    DiskFileName = 4,
    Attributes = 5,
    CreationTime = 6,
    LastAccessTime = 7,
    LastWriteTime = 8,
    Comment = 9,
    HostSystem = 10,
    HostFileSystem = 11,
    UserName = 12,
    GroupName = 13,
    Crc = 14,
    Stream = 15,
    MethodName = 16,
    IsEncrypted = 17,
};

using TItemPropertySet = uint32_t;
constexpr TItemPropertySet PropertyBit(ItemPropertyKind Kind) { return 1u << static_cast<unsigned>(Kind); }

enum class TOperationOutcome : uint8_t {
    NoOperation = 0,
    Succeeded = 1,
    UnsupportedMethod = 2,
    DataError = 3,
    CrcError = 4,
    UnknownError = 5,
    // The library's own result for a wrong password: telling it apart spares
    // the user a bare "Unknown error".
    WrongPassword = 6,
    // A hard link whose target is not among the extracted files: its file
    // would be empty where the archive holds data.
    LinkTargetMissing = 7,
};

constexpr uint32_t FileAttributeDirectory = 0x10;

class TDzCompressionItem {
public:
    explicit TDzCompressionItem(TDzCompressionArchive* Archive);
    virtual ~TDzCompressionItem();
    TDzCompressionItem(const TDzCompressionItem&) = delete;
    TDzCompressionItem& operator=(const TDzCompressionItem&) = delete;

    virtual void GuardPropertyRead(ItemPropertyKind Kind) = 0;
    virtual void GuardPropertyWrite(ItemPropertyKind Kind) = 0;
    virtual bool PrepareItemExtraction(int32_t Index);
    virtual std::wstring InnerArchiveName();
    // A new stream owned by the caller; the base raises "Nested archive is not supported".
    virtual TDzStream* InnerArchiveStream();

    // Getters (guarded reads) and setters (guarded writes that mark the kind
    // in PresentProperties and ChangedProperties).
    const std::string& DiskFileName();
    void SetDiskFileName(const std::string& Value);
    TStream* Stream();
    void SetStream(TStream* Value);
    const std::wstring& PathInArchive();
    void SetPathInArchive(const std::wstring& Value);
    int64_t CompressedSize();
    void SetCompressedSize(int64_t Value);
    int64_t UncompressedSize();
    void SetUncompressedSize(int64_t Value);
    uint32_t Attributes();
    void SetAttributes(uint32_t Value);
    bool IsDirectory();
    void SetIsDirectory(bool Value);
    std::wstring ExtensionInArchive();
    void SetExtensionInArchive(const std::wstring& Value);
    TFileTime CreationTime();
    void SetCreationTime(TFileTime Value);
    TFileTime LastAccessTime();
    void SetLastAccessTime(TFileTime Value);
    TFileTime LastWriteTime();
    void SetLastWriteTime(TFileTime Value);
    const std::wstring& Comment();
    void SetComment(const std::wstring& Value);
    const std::wstring& HostSystem();
    void SetHostSystem(const std::wstring& Value);
    const std::wstring& HostFileSystem();
    void SetHostFileSystem(const std::wstring& Value);
    const std::wstring& UserName();
    void SetUserName(const std::wstring& Value);
    const std::wstring& GroupName();
    void SetGroupName(const std::wstring& Value);
    uint32_t Crc();
    void SetCrc(uint32_t Value);
    const std::wstring& MethodName();
    void SetMethodName(const std::wstring& Value);
    bool IsEncrypted();
    void SetIsEncrypted(bool Value);

    bool IsPresent(ItemPropertyKind Kind) const { return (PresentProperties & PropertyBit(Kind)) != 0; }

    // Opens (for a read-only archive: creates) the output file on first use.
    TStream* AcquireItemStream();
    void ReleaseItemStream();
    // Closes the output and stamps its times; creates an empty file when none exists.
    bool FinishItemExtraction();
    // Deletes the output file of a failed item.
    bool DiscardItemOutput();

    TDzCompressionArchive* Archive;
    bool OwnsStream = false;
    TItemPropertySet PresentProperties = 0;
    TItemPropertySet ChangedProperties = 0;
    int32_t HandlerItemIndex = -1;
    bool IsMarked = false;
    TOperationOutcome OperationOutcome = TOperationOutcome::NoOperation;
    // Set when AcquireItemStream created the output file during the running
    // extraction, so that an output left without a result can be removed.
    bool OutputCreated = false;

protected:
    void MarkSet(ItemPropertyKind Kind);

    // The output fields, handed by reference to the archive that decides them.
    std::string FDiskFileName;
    TStream* FStream = nullptr;

private:
    std::wstring FPathInArchive;
    int64_t FCompressedSize = 0;
    int64_t FUncompressedSize = 0;
    uint32_t FAttributes = 0;
    std::wstring FExtensionInArchive;
    TFileTime FCreationTime = 0;
    TFileTime FLastAccessTime = 0;
    TFileTime FLastWriteTime = 0;
    std::wstring FComment;
    std::wstring FHostSystem;
    std::wstring FHostFileSystem;
    std::wstring FUserName;
    std::wstring FGroupName;
    uint32_t FCrc = 0;
    std::wstring FMethodName;
    bool FIsEncrypted = false;
};

}  // namespace dz
