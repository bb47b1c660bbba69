// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/compression_item.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "archive/compression_archive.h"
#include "archive/decompress_archive.h"
#include "archive/dz_stream.h"
#include "archive/file_mask.h"
#include "archive/name_helpers.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"

namespace dz {

namespace {

// Getters that return a const reference fall back on these when an item has no block for the text.
// They live as long as the program, so the reference never points at a temporary.
const std::wstring NoText;
const std::string NoName;

}  // namespace

// There is no default label, so a compiler that checks switches over enums can point out an
// enumerator left out here. UnknownError, and a value outside the enum, fall through to the last
// return.
const char* OutcomeText(TOperationOutcome Outcome)
{
    switch (Outcome) {
    case TOperationOutcome::NoOperation:
    case TOperationOutcome::Succeeded:
        return "";
    case TOperationOutcome::UnsupportedMethod:
        return Tr("Unsupported method");
    case TOperationOutcome::DataError:
        return Tr("Data error");
    case TOperationOutcome::CrcError:
        return Tr("CRC error");
    case TOperationOutcome::WrongPassword:
        return Tr("Wrong password");
    case TOperationOutcome::LinkTargetMissing:
        return Tr("Hard link target not found");
    case TOperationOutcome::OutputFailed:
        return Tr("Cannot write the item");
    case TOperationOutcome::RarDecryptionUnavailable:
        return Tr(TextRarDecryptionUnavailable);
    case TOperationOutcome::UnavailableData:
        return Tr("Data not available (a volume may be missing)");
    case TOperationOutcome::UnexpectedEnd:
        return Tr("Unexpected end of data: the archive is cut short");
    case TOperationOutcome::NotAnArchive:
        return Tr("Not an archive");
    case TOperationOutcome::HeadersError:
        return Tr("Headers error");
    case TOperationOutcome::DataAfterEnd:
        return Tr("Data after the end of the item (the file is kept)");
    case TOperationOutcome::OutOfMemory:
        return Tr("Out of memory");
    case TOperationOutcome::UnknownError:
        break;
    }
    return Tr("Unknown error");
}

namespace {

// A size as the library writes it in a method's name: digits with a unit
// (b, k, m, g), or digits alone for a power of two ("25" is 32 MiB).
uint64_t SizeInMethodName(std::string_view Text)
{
    // Stops at the first character that is not a digit: "1536m" gives 4, "mem" gives 0.
    size_t Digits = 0;
    while (Digits < Text.size() && Text[Digits] >= '0' && Text[Digits] <= '9')
        ++Digits;
    // At most one unit character may follow the digits, so "12mb" yields 0. Ten digits keep the
    // shifts below within 64 bits: 9999999999 << 30 is about 1.07e19, under the limit of about
    // 1.84e19.
    if (Digits == 0 || Digits > 10 || Text.size() > Digits + 1)
        return 0;
    const uint64_t Number = std::stoull(std::string(Text.substr(0, Digits)));
    // Without a unit the number is an exponent: "16" gives 1 << 16, or 65536. Exponents of 48 and
    // up count as no size, which also keeps the shift below the width of the type.
    if (Text.size() == Digits)
        return Number < 48 ? uint64_t{1} << Number : 0;
    switch (std::tolower(static_cast<unsigned char>(Text[Digits]))) {
    case 'b':
        return Number;
    case 'k':
        return Number << 10;
    case 'm':
        return Number << 20;
    case 'g':
        return Number << 30;
    default:
        return 0;
    }
}

// Only Part is folded to upper case, so Name has to be passed in capitals or nothing would match.
bool NamedAs(std::string_view Part, std::string_view Name)
{
    return Part.size() == Name.size() && std::equal(Part.begin(), Part.end(), Name.begin(), [](char A, char B) {
               return std::toupper(static_cast<unsigned char>(A)) == B;
           });
}

}  // namespace

// Takes the largest size found, not the sum: for "LZMA2:1536m CRC64" the first method gives 1536
// << 20 = 1610612736, and CRC64, having no parameters, is passed over. A size that cannot be read
// counts as 0 and so never lowers the result.
uint64_t DecoderMemoryNeed(const std::string& Method)
{
    uint64_t Need = 0;
    // Methods are separated by spaces, their parameters by colons.
    std::string_view Rest = Method;
    while (!Rest.empty()) {
        const size_t Space = Rest.find(' ');
        std::string_view One = Rest.substr(0, Space);
        // The end has to be tested before adding 1: npos + 1 wraps to 0, which would leave Rest
        // unchanged and the loop without an end.
        Rest = Space == std::string_view::npos ? std::string_view() : Rest.substr(Space + 1);
        const size_t Colon = One.find(':');
        if (Colon == std::string_view::npos)
            continue;
        const std::string_view Name = One.substr(0, Colon);
        std::string_view Parameters = One.substr(Colon + 1);
        const bool Lzma = NamedAs(Name, "LZMA") || NamedAs(Name, "LZMA2");
        const bool Ppmd = NamedAs(Name, "PPMD");
        // Runs only for the methods whose sizes are understood. In "PPMD:o6:mem1536m" the pass
        // over "o6" changes nothing, and the next one drops "mem" and reads "1536m". For LZMA,
        // parameters after the first are walked over without being read.
        for (bool First = true; (Lzma || Ppmd) && !Parameters.empty(); First = false) {
            const size_t Next = Parameters.find(':');
            const std::string_view Parameter = Parameters.substr(0, Next);
            Parameters = Next == std::string_view::npos ? std::string_view() : Parameters.substr(Next + 1);
            // The dictionary comes first for LZMA; PPMd's model size is "mem...".
            if (Lzma && First)
                Need = std::max(Need, SizeInMethodName(Parameter));
            else if (Ppmd && Parameter.rfind("mem", 0) == 0)
                Need = std::max(Need, SizeInMethodName(Parameter.substr(3)));
        }
    }
    return Need;
}

// Picks the largest unit that divides the amount exactly, so nothing is rounded: 1610612736 is no
// whole number of GiB and becomes "1536 MiB", while 1025 stays "1025 bytes". Zero divides by every
// unit, hence the separate tests that send it to "0 bytes".
std::string MemoryAmountText(uint64_t Bytes)
{
    if (Bytes != 0 && Bytes % (uint64_t{1} << 30) == 0)
        return std::to_string(Bytes >> 30) + " GiB";
    if (Bytes != 0 && Bytes % (uint64_t{1} << 20) == 0)
        return std::to_string(Bytes >> 20) + " MiB";
    if (Bytes != 0 && Bytes % (uint64_t{1} << 10) == 0)
        return std::to_string(Bytes >> 10) + " KiB";
    return std::to_string(Bytes) + " bytes";
}

// The answer holds only for the moment of the call. Nothing stays reserved, so a later allocation
// of the same size can still fail.
bool MemoryCanBeHad(uint64_t Bytes)
{
    // mmap refuses a length of zero, which would otherwise read as a lack of memory.
    if (Bytes == 0)
        return true;
    // Where size_t is narrower than 64 bits, the casts below would cut the size down and test a
    // smaller mapping than the one asked for.
    if (Bytes > std::numeric_limits<size_t>::max())
        return false;
    // Counted as the decoder's own allocation would be (address-space limit,
    // commit accounting), without a page of it used.
    void* Mapped = ::mmap(nullptr, static_cast<size_t>(Bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapped == MAP_FAILED)
        return false;
    ::munmap(Mapped, static_cast<size_t>(Bytes));
    return true;
}

TDzCompressionItem::TDzCompressionItem(TDzCompressionArchive* AArchive) : Archive(AArchive) {}

// The output is released while the blocks that hold it still exist; the members are destroyed only
// after this body.
TDzCompressionItem::~TDzCompressionItem()
{
    ReleaseItemStream();
}

bool TDzCompressionItem::PrepareItemExtraction(int32_t /*Index*/)
{
    return false;
}

TDzStream* TDzCompressionItem::InnerArchiveStream()
{
    throw EDzCompressionError("Nested archive is not supported");
}

// Setters call this last, after the guard and the store, so a guard that throws leaves the value
// and both sets as they were.
void TDzCompressionItem::MarkSet(ItemPropertyKind Kind)
{
    PresentProperties |= PropertyBit(Kind);
    ChangedProperties |= PropertyBit(Kind);
}

// Name serves as the method name and as the ItemPropertyKind enumerator, so the two must be
// spelled alike. The getter does not look at PresentProperties: a property never set reads as the
// field's initial value, and IsPresent is what tells it from a stored zero.
#define DZ_ITEM_PROPERTY(Type, Name, Field)                 \
    Type TDzCompressionItem::Name()                         \
    {                                                       \
        GuardPropertyRead(ItemPropertyKind::Name);          \
        return Field;                                       \
    }                                                       \
    void TDzCompressionItem::Set##Name(Type Value)          \
    {                                                       \
        GuardPropertyWrite(ItemPropertyKind::Name);         \
        Field = Value;                                      \
        MarkSet(ItemPropertyKind::Name);                    \
    }

// Name must also be a member of TSharedTexts. The getter's reference points into the block that
// FShared holds at that time, and a later shared-text setter may swap that block, so take a copy
// if the text has to outlast such a call.
#define DZ_ITEM_SHARED_TEXT_PROPERTY(Name)                       \
    const std::wstring& TDzCompressionItem::Name()               \
    {                                                            \
        GuardPropertyRead(ItemPropertyKind::Name);               \
        return FShared ? FShared->Name : NoText;                 \
    }                                                            \
    void TDzCompressionItem::Set##Name(const std::wstring& Value) \
    {                                                            \
        GuardPropertyWrite(ItemPropertyKind::Name);              \
        ShareTexts(&TSharedTexts::Name, Value);                  \
        MarkSet(ItemPropertyKind::Name);                         \
    }

// Name must also be a member of TRareTexts. Setting an empty text on an item without the block
// allocates nothing, yet the property is still marked as present and changed, so "known to be
// empty" differs from "not known". Once the block exists, an empty value does overwrite the old
// text.
#define DZ_ITEM_RARE_TEXT_PROPERTY(Name)                         \
    const std::wstring& TDzCompressionItem::Name()               \
    {                                                            \
        GuardPropertyRead(ItemPropertyKind::Name);               \
        return FRare ? FRare->Name : NoText;                     \
    }                                                            \
    void TDzCompressionItem::Set##Name(const std::wstring& Value) \
    {                                                            \
        GuardPropertyWrite(ItemPropertyKind::Name);              \
        if (FRare || !Value.empty()) {                           \
            if (!FRare)                                          \
                FRare = std::make_unique<TRareTexts>();          \
            FRare->Name = Value;                                 \
        }                                                        \
        MarkSet(ItemPropertyKind::Name);                         \
    }

// Blocks are const and held by many items, so a change never edits one in place: it builds the
// wanted combination and looks for an equal block. The unit shared is the whole set of five texts.
// An item given a host and then a user looks up {host} first and {host, user} next, and both
// combinations can take a place in the table.
void TDzCompressionItem::ShareTexts(std::wstring TSharedTexts::*Text, const std::wstring& Value)
{
    // An unchanged text returns before the lock and the copying, the usual case when a text is set
    // again to what it was.
    if ((FShared ? (*FShared).*Text : NoText) == Value)
        return;
    TSharedTexts Wanted = FShared ? *FShared : TSharedTexts{};
    Wanted.*Text = Value;
    struct THash {
        size_t operator()(const TSharedTexts& T) const noexcept
        {
            // The shifts differ per field so that equal texts do not cancel out: with user and
            // group both "root", a plain XOR of the two hashes would be 0 for any such name.
            const std::hash<std::wstring> H;
            return H(T.HostSystem) ^ (H(T.HostFileSystem) << 1) ^ (H(T.UserName) << 2) ^ (H(T.GroupName) << 3) ^
                   (H(T.MethodName) << 4);
        }
    };
    // Bounded, so that an archive of ever new texts cannot make it grow
    // without end: past the bound such an item keeps its own copy.
    constexpr size_t MostKept = 1024;
    // The table is one for all items of the process, whichever thread works on them. The lock
    // covers the table only, not the item's own FShared against other users of the same item.
    // Entries are not removed, so a kept block lives on after the items that used it.
    static std::mutex Lock;
    static std::unordered_map<TSharedTexts, std::shared_ptr<const TSharedTexts>, THash> Kept;
    const std::lock_guard<std::mutex> Guard(Lock);
    if (const auto Found = Kept.find(Wanted); Found != Kept.end()) {
        FShared = Found->second;
        return;
    }
    // The block is copied from Wanted before Wanted is moved into the table as the key; the other
    // way round the item would get emptied texts.
    FShared = std::make_shared<const TSharedTexts>(Wanted);
    if (Kept.size() < MostKept)
        Kept.emplace(std::move(Wanted), FShared);
}

DZ_ITEM_PROPERTY(int64_t, CompressedSize, FCompressedSize)
DZ_ITEM_PROPERTY(int64_t, UncompressedSize, FUncompressedSize)
DZ_ITEM_PROPERTY(uint32_t, Attributes, FAttributes)
DZ_ITEM_PROPERTY(TFileTime, CreationTime, FCreationTime)
DZ_ITEM_PROPERTY(TFileTime, LastAccessTime, FLastAccessTime)
DZ_ITEM_PROPERTY(TFileTime, LastWriteTime, FLastWriteTime)
DZ_ITEM_PROPERTY(uint32_t, Crc, FCrc)
DZ_ITEM_PROPERTY(bool, IsEncrypted, FIsEncrypted)
DZ_ITEM_RARE_TEXT_PROPERTY(Comment)
DZ_ITEM_SHARED_TEXT_PROPERTY(HostSystem)
DZ_ITEM_SHARED_TEXT_PROPERTY(HostFileSystem)
DZ_ITEM_SHARED_TEXT_PROPERTY(UserName)
DZ_ITEM_SHARED_TEXT_PROPERTY(GroupName)
DZ_ITEM_SHARED_TEXT_PROPERTY(MethodName)
DZ_ITEM_PROPERTY(uint32_t, UnixMode, FUnixMode)
DZ_ITEM_RARE_TEXT_PROPERTY(SymbolicLinkTarget)
DZ_ITEM_RARE_TEXT_PROPERTY(HardLinkTarget)

TItemOutputKind TDzCompressionItem::OutputKind()
{
    // Without a stored mode Type is 0, which equals none of the file types tested below, so the
    // decision rests on the attributes and the link targets alone.
    const uint32_t Type = IsPresent(ItemPropertyKind::UnixMode) ? (UnixMode() & S_IFMT) : 0;
    // The order of the tests is the rule: a folder wins over any link target, and a symbolic link
    // over a hard link. A hard link entry of unknown or zero size is a HardLink, while one of 100
    // bytes goes on to be judged by its type, usually as a File.
    if (IsDirectory() || Type == S_IFDIR)
        return TItemOutputKind::Folder;
    if (Type == S_IFLNK || !SymbolicLinkTarget().empty())
        return TItemOutputKind::SymbolicLink;
    // A link entry that carries data of its own keeps it.
    if (!HardLinkTarget().empty() && !(IsPresent(ItemPropertyKind::UncompressedSize) && UncompressedSize() != 0))
        return TItemOutputKind::HardLink;
    if (Type == S_IFIFO || Type == S_IFCHR || Type == S_IFBLK || Type == S_IFSOCK)
        return TItemOutputKind::Special;
    return TItemOutputKind::File;
}

// A decided output hides the given one for as long as it exists; every step that opens, finishes
// or discards goes through this choice.
TItemOutput* TDzCompressionItem::Output() const
{
    if (!FOutputs)
        return nullptr;
    return FOutputs->Decided ? FOutputs->Decided.get() : FOutputs->Given.get();
}

// Keeps the rule that FOutputs is either null or holds at least one output. Call it after
// resetting one of the two.
void TDzCompressionItem::DropEmptyOutputs()
{
    if (FOutputs && !FOutputs->Given && !FOutputs->Decided)
        FOutputs.reset();
}

const std::string& TDzCompressionItem::DiskFileName()
{
    GuardPropertyRead(ItemPropertyKind::DiskFileName);
    const TItemOutput* Out = Output();
    return Out != nullptr ? Out->FileName() : NoName;
}

// An empty value takes back only an output that was given by name; a stream set through SetStream
// stays. It also clears the property's bits in both sets, where most setters would mark them.
void TDzCompressionItem::SetDiskFileName(const std::string& Value)
{
    GuardPropertyWrite(ItemPropertyKind::DiskFileName);
    // A given output with a file name came from a name, one without from a stream. This is how the
    // two setters avoid dropping each other's output.
    const bool GivenByName = FOutputs && FOutputs->Given && !FOutputs->Given->FileName().empty();
    if (!Value.empty()) {
        if (!FOutputs)
            FOutputs = std::make_unique<TOutputs>();
        const StreamAccessMode Mode =
            Archive != nullptr ? Archive->ArchiveClass().ItemAccessMode() : StreamAccessMode::CreateNew;
        FOutputs->Given = NamedFileOutput(Value, Mode);
    } else if (GivenByName) {
        FOutputs->Given.reset();
        DropEmptyOutputs();
    }
    if (Value.empty()) {
        PresentProperties &= ~PropertyBit(ItemPropertyKind::DiskFileName);
        ChangedProperties &= ~PropertyBit(ItemPropertyKind::DiskFileName);
        return;
    }
    MarkSet(ItemPropertyKind::DiskFileName);
    if (Archive == nullptr)
        return;
    // Serves archives being written: the item takes the file's size and times.
    struct stat St {};
    // A path that cannot be examined, such as a file still to be created, leaves the other
    // properties untouched. When it can, the public setters are used, so each value passes its own
    // write guard and is marked as changed.
    if (::stat(Value.c_str(), &St) != 0)
        return;
    SetUncompressedSize(St.st_size);
    SetAttributes(S_ISDIR(St.st_mode) ? FileAttributeDirectory : 0);
    SetCreationTime(TimespecToFileTime(St.st_ctim));
    SetLastAccessTime(TimespecToFileTime(St.st_atim));
    SetLastWriteTime(TimespecToFileTime(St.st_mtim));
    SetHostSystem(L"Windows");
}

// Asks for the current stream only and does not open one; AcquireItemStream does that.
TStream* TDzCompressionItem::Stream()
{
    GuardPropertyRead(ItemPropertyKind::Stream);
    const TItemOutput* Out = Output();
    return Out != nullptr ? Out->Current() : nullptr;
}

// Releases the output in use before replacing the given one. Null drops a stream given earlier but
// leaves an output given by name, and the Stream property is marked even then. OwnsStream is
// passed along with the stream, so set it before this call.
void TDzCompressionItem::SetStream(TStream* Value)
{
    GuardPropertyWrite(ItemPropertyKind::Stream);
    ReleaseItemStream();
    const bool GivenByName = FOutputs && FOutputs->Given && !FOutputs->Given->FileName().empty();
    if (Value != nullptr) {
        if (!FOutputs)
            FOutputs = std::make_unique<TOutputs>();
        FOutputs->Given = GivenStreamOutput(Value, OwnsStream);
    } else if (FOutputs && !GivenByName) {
        FOutputs->Given.reset();
        DropEmptyOutputs();
    }
    MarkSet(ItemPropertyKind::Stream);
}

std::wstring TDzCompressionItem::PathInArchive()
{
    GuardPropertyRead(ItemPropertyKind::PathInArchive);
    return WideFromUtf8(FPathInArchive);
}

const std::string& TDzCompressionItem::PathInArchiveUtf8()
{
    GuardPropertyRead(ItemPropertyKind::PathInArchive);
    return FPathInArchive;
}

void TDzCompressionItem::SetPathInArchive(const std::wstring& Value)
{
    std::string Path = Utf8FromWide(Value);
    // An equal path returns before the guard and marks nothing. FPathInArchive starts empty, so
    // setting an empty path on a new item leaves the property absent.
    if (Path == FPathInArchive)
        return;
    GuardPropertyWrite(ItemPropertyKind::PathInArchive);
    FPathInArchive = std::move(Path);
    MarkSet(ItemPropertyKind::PathInArchive);
}

bool TDzCompressionItem::IsDirectory()
{
    return (Attributes() & FileAttributeDirectory) != 0;
}

// Changes one bit and keeps the others: 0x20 becomes 0x30 and goes back to 0x20. There is no
// property of its own for this, so the guard and the mark are those of Attributes.
void TDzCompressionItem::SetIsDirectory(bool Value)
{
    GuardPropertyWrite(ItemPropertyKind::Attributes);
    if (Value)
        FAttributes |= FileAttributeDirectory;
    else
        FAttributes &= ~FileAttributeDirectory;
    MarkSet(ItemPropertyKind::Attributes);
}

// The path decides whenever there is one; an extension set by hand is seen only while the path is
// empty.
std::wstring TDzCompressionItem::ExtensionInArchive()
{
    GuardPropertyRead(ItemPropertyKind::ExtensionInArchive);
    if (!FPathInArchive.empty())
        return ExtensionOf(WideFromUtf8(FPathInArchive));
    return FRare ? FRare->ExtensionInArchive : NoText;
}

void TDzCompressionItem::SetExtensionInArchive(const std::wstring& Value)
{
    GuardPropertyWrite(ItemPropertyKind::ExtensionInArchive);
    if (FRare || !Value.empty()) {
        if (!FRare)
            FRare = std::make_unique<TRareTexts>();
        // The leading dot is added when missing, so "txt" and ".txt" are both kept as ".txt". An
        // empty value stays empty and gets no dot.
        FRare->ExtensionInArchive = (!Value.empty() && Value.front() != L'.') ? L"." + Value : Value;
    }
    MarkSet(ItemPropertyKind::ExtensionInArchive);
}

// Without a path the name is derived from the first volume. "data.tar.gz.001" loses ".001", then
// the outer ".gz"; the ".tar" left over is the inner extension, and the result is "data.tar".
std::wstring TDzCompressionItem::InnerArchiveName()
{
    // A stored empty path names nothing: such an item is named like one without a path.
    if (IsPresent(ItemPropertyKind::PathInArchive) && !FPathInArchive.empty())
        return WideFromUtf8(FPathInArchive);
    std::wstring Parent;
    if (Archive != nullptr && Archive->VolumeCount() > 0)
        Parent = NamePartOf(WideFromUtf8(Archive->VolumeAt(0)->FileName));
    if (!Parent.empty() && ExtensionOf(Parent) == L".001")
        Parent = ReplaceExtension(Parent, L"");
    // Kept before it is stripped, since the search through the compound extensions below needs it.
    const std::wstring OuterExtension = ExtensionOf(Parent);
    Parent = ReplaceExtension(Parent, L"");
    std::wstring Inner = ExtensionOf(Parent);
    // An extension still in the name comes first, then the one stored for the item, then the
    // archive class's pairs. For "backup.tgz" nothing is left after ".tgz", so a pair ".tgz=.tar"
    // would give "backup.tar". The first matching pair wins; with no match the name stays
    // "backup".
    if (!Inner.empty()) {
        Parent = ReplaceExtension(Parent, L"");
    } else if (IsPresent(ItemPropertyKind::ExtensionInArchive)) {
        Inner = FRare ? FRare->ExtensionInArchive : NoText;
    } else if (!Parent.empty() && Archive != nullptr) {
        // Pairs "outer=inner" separated by ';', compared without regard to case.
        std::vector<std::string> Pairs;
        SplitAtSeparator(Archive->ArchiveClass().CompoundExtensions(), ';', Pairs);
        for (const std::string& Pair : Pairs) {
            const auto Eq = Pair.find('=');
            if (Eq != std::string::npos && UpperCase(WideFromUtf8(Pair.substr(0, Eq))) == UpperCase(OuterExtension)) {
                Inner = WideFromUtf8(Pair.substr(Eq + 1));
                break;
            }
        }
    }
    // Fails only when neither part is known. An inner extension alone is returned as the whole
    // name.
    if (Parent.empty() && Inner.empty())
        throw EDzCompressionError("Property is not available");
    if (Parent.empty())
        return Inner;
    return ReplaceExtension(Parent, Inner);
}

TItemFinishing TDzCompressionItem::Finishing()
{
    // Hands over a time only if it is marked as present, so that an unset time, whose field is 0,
    // is not taken for a real date.
    const auto Present = [this](ItemPropertyKind Kind, TFileTime Value) -> std::optional<TFileTime> {
        if (IsPresent(Kind))
            return Value;
        return std::nullopt;
    };
    TItemFinishing What;
    What.Kind = OutputKind();
    What.Times = TItemOutputTimes::Of(Present(ItemPropertyKind::CreationTime, FCreationTime),
                                      Present(ItemPropertyKind::LastAccessTime, FLastAccessTime),
                                      Present(ItemPropertyKind::LastWriteTime, FLastWriteTime));
    // Strips the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
    // Without a stored mode, Mode keeps its initial value.
    if (IsPresent(ItemPropertyKind::UnixMode))
        What.Mode = static_cast<mode_t>(UnixMode() & 07777);
    if (What.Kind == TItemOutputKind::SymbolicLink)
        What.SymbolicLinkTarget = Utf8FromWide(SymbolicLinkTarget());
    // A hard link's target names another item of the archive and so goes through
    // ContainedItemPath; a symbolic link's target is text to be stored in the link and is only
    // converted to UTF-8.
    if (What.Kind == TItemOutputKind::HardLink)
        What.HardLinkTarget = ContainedItemPath(Utf8FromWide(HardLinkTarget()));
    return What;
}

void TDzCompressionItem::ChooseOutput(std::unique_ptr<TItemOutput> Chosen)
{
    // Forgetting on an item without outputs ends here, so no block is allocated just to be dropped
    // again.
    if (!FOutputs && !Chosen)
        return;
    if (!FOutputs)
        FOutputs = std::make_unique<TOutputs>();
    // The earlier decided output is released before the assignment destroys it. The given output
    // is not touched and comes back into use when Chosen is null.
    if (FOutputs->Decided)
        FOutputs->Decided->Release();
    FOutputs->Decided = std::move(Chosen);
    DropEmptyOutputs();
}

void TDzCompressionItem::ForgetDecidedOutput()
{
    ChooseOutput(nullptr);
}

TStream* TDzCompressionItem::AcquireItemStream()
{
    TItemOutput* Out = Output();
    if (Out == nullptr)
        return nullptr;
    bool Made = false;
    TStream* Stream = Out->Open(Made);
    // Added to the flag rather than assigned: a second call that finds the file already open must
    // not erase the fact that the first one created it.
    OutputCreated = OutputCreated || Made;
    return Stream;
}

void TDzCompressionItem::ReleaseItemStream()
{
    if (TItemOutput* Out = Output())
        Out->Release();
}

// Returns false at once for an item without an output; otherwise the result is that of the
// output's Finish.
bool TDzCompressionItem::FinishItemExtraction()
{
    TItemOutput* Out = Output();
    if (Out == nullptr)
        return false;
    // Closed before the times are applied, since data still written at closing would change the
    // file's modification time again.
    Out->Release();
    // The result is taken before the decided output is forgotten, because that destroys the object
    // Out points to.
    const bool Stamped = Out->Finish(Finishing());
    OutputCreated = false;
    // A decided output is done with; one the owner gave stays the item's.
    ForgetDecidedOutput();
    return Stamped;
}

bool TDzCompressionItem::OutputKeepsWhatItTook() const
{
    const TItemOutput* Out = Output();
    return Out != nullptr && Out->KeepsWhatItTook();
}

bool TDzCompressionItem::DiscardItemOutput()
{
    TItemOutput* Out = Output();
    // As in finishing, the result has to be in hand before ForgetDecidedOutput may destroy the
    // output. Without an output the result is false, and OutputCreated is cleared all the same.
    const bool Removed = Out != nullptr && Out->Discard();
    OutputCreated = false;
    ForgetDecidedOutput();
    return Removed;
}

}  // namespace dz
