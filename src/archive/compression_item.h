// SPDX-License-Identifier: LGPL-2.1-or-later
// One entry of an archive: its properties with the sets of those known and
// changed, its output file or stream, and the outcome of its extraction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/item_output.h"
#include "platform/file_time.h"
#include "platform/stream.h"
#include "platform/translation.h"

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
    UnixMode = 18,
    SymbolicLinkTarget = 19,
    HardLinkTarget = 20,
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
    // The item's output could not be made (a file, folder or link refused by
    // the system or by the writer's rules); its reason is in the archive's
    // list of failures.
    OutputFailed = 8,
    // An encrypted RAR item read where no library can decrypt RAR.
    RarDecryptionUnavailable = 9,
    // The library's further results, named rather than left unknown: the
    // item's data lies where the input has none (a missing volume), the input
    // ends inside it (a cut file), the item is not the archive it claims to
    // be, or its headers are damaged.
    UnavailableData = 10,
    UnexpectedEnd = 11,
    NotAnArchive = 12,
    HeadersError = 13,
    // The item's data came out whole and checked, and more bytes follow it
    // where none belong: the file is kept, and the item is still listed.
    DataAfterEnd = 14,
    // The decoder could not have the memory the item needs (the library
    // reported it as a data error).
    OutOfMemory = 15,
};

inline constexpr const char* TextRarDecryptionUnavailable =
    DZ_TEXT("Encrypted RAR items cannot be unpacked here (no RAR decryption in this system's libraries)");

// The text of a failed outcome ("CRC error", ...); empty for none.
const char* OutcomeText(TOperationOutcome Outcome);

// The memory a decoder asks for to decode data of the given method, as the
// library names it ("LZMA2:1536m CRC64", "BCJ LZMA:25", "PPMD:o6:mem1536m"):
// the largest dictionary or model size in it, in bytes; 0 when it names none.
uint64_t DecoderMemoryNeed(const std::string& Method);
// An amount of memory for a message: "1536 MiB", "2 GiB", "64 KiB".
std::string MemoryAmountText(uint64_t Bytes);
// Whether this process could be given Bytes of memory now (a mapping of that
// size is made and let go at once, never touched).
bool MemoryCanBeHad(uint64_t Bytes);

// The reason of an item that is refused for its name.
inline constexpr const char* EmptyNameRefusal = DZ_TEXT("Name with nothing left to write to: not written");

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
    // The path is kept in UTF-8 (an archive may hold millions of items, and
    // most paths are ASCII): the wide form is made on each call, and
    // characters beyond U+FFFF come as one character each.
    std::wstring PathInArchive();
    const std::string& PathInArchiveUtf8();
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
    // The Unix st_mode as stored (file type and permission bits); absent for
    // archives made elsewhere.
    uint32_t UnixMode();
    void SetUnixMode(uint32_t Value);
    // A symbolic link's target as stored; formats that keep it as the item's
    // data (zip, 7z) leave it absent and mark the link in UnixMode.
    const std::wstring& SymbolicLinkTarget();
    void SetSymbolicLinkTarget(const std::wstring& Value);
    // The path in the archive of the earlier item a hard link shares.
    const std::wstring& HardLinkTarget();
    void SetHardLinkTarget(const std::wstring& Value);
    TItemOutputKind OutputKind();

    bool IsPresent(ItemPropertyKind Kind) const { return (PresentProperties & PropertyBit(Kind)) != 0; }

    // The output of an extraction: the one the archive decided when it
    // prepared the item, else the one the owner gave (DiskFileName or
    // Stream). Every step below goes to it; an item without one takes no
    // data, and finishing or discarding it does nothing.
    //
    // Sets the output decided for the running extraction (null: none).
    void ChooseOutput(std::unique_ptr<TItemOutput> Output);
    // Forgets an output that the archive decided for an earlier extraction
    // (one given by the owner stays).
    void ForgetDecidedOutput();
    // The output's stream, opened (for a read-only archive: its file
    // created) on first use.
    TStream* AcquireItemStream();
    void ReleaseItemStream();
    // Closes the output and applies its times, mode and link target; creates
    // an empty file when none exists.
    bool FinishItemExtraction();
    // Deletes the output file of a failed item.
    bool DiscardItemOutput();
    // Whether the bytes the output took stay where they went even when it is
    // discarded (a stream the owner gave); false without an output.
    bool OutputKeepsWhatItTook() const;
    // What finishing the output applies: the item's times, mode and link
    // target, by the one rule of TItemOutputTimes.
    TItemFinishing Finishing();

    TDzCompressionArchive* Archive;
    TItemPropertySet PresentProperties = 0;
    TItemPropertySet ChangedProperties = 0;
    int32_t HandlerItemIndex = -1;
    bool OwnsStream = false;
    bool IsMarked = false;
    TOperationOutcome OperationOutcome = TOperationOutcome::NoOperation;
    // Set when AcquireItemStream created the output file during the running
    // extraction, so that an output left without a result can be removed.
    bool OutputCreated = false;
    // The output's path below the destination, as the archive's
    // PrepareItemExtraction left it; empty when the output goes elsewhere.
    std::string PathInDestination;

protected:
    void MarkSet(ItemPropertyKind Kind);

private:
    // The output, and the owner's, apart from the items of the list: made on
    // first use, let go when neither is left.
    struct TOutputs {
        std::unique_ptr<TItemOutput> Given;
        std::unique_ptr<TItemOutput> Decided;
    };
    TItemOutput* Output() const;
    void DropEmptyOutputs();

    // An archive may hold millions of items: the texts most items lack live
    // apart, made on first use, and those that many items repeat (host and
    // file system, method, user and group) are kept once for all the items
    // that have the same ones.
    struct TRareTexts {
        std::wstring ExtensionInArchive;
        std::wstring Comment;
        std::wstring SymbolicLinkTarget;
        std::wstring HardLinkTarget;
    };
    struct TSharedTexts {
        std::wstring HostSystem;
        std::wstring HostFileSystem;
        std::wstring UserName;
        std::wstring GroupName;
        std::wstring MethodName;
        bool operator==(const TSharedTexts&) const = default;
    };
    // FShared with one text changed, in the copy that items with the same
    // texts share.
    void ShareTexts(std::wstring TSharedTexts::*Text, const std::wstring& Value);

    std::string FPathInArchive;
    int64_t FCompressedSize = 0;
    int64_t FUncompressedSize = 0;
    TFileTime FCreationTime = 0;
    TFileTime FLastAccessTime = 0;
    TFileTime FLastWriteTime = 0;
    uint32_t FAttributes = 0;
    uint32_t FCrc = 0;
    uint32_t FUnixMode = 0;
    bool FIsEncrypted = false;

    std::shared_ptr<const TSharedTexts> FShared;
    std::unique_ptr<TRareTexts> FRare;
    std::unique_ptr<TOutputs> FOutputs;
};

}  // namespace dz
