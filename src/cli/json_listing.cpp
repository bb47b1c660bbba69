// SPDX-License-Identifier: LGPL-2.1-or-later
#include "cli/json_listing.h"

#include <cctype>
#include <cinttypes>
#include <ctime>
#include <optional>

#include "archive/compression_item.h"
#include "archive/sevenzip_decompress_archive.h"
#include "names/legacy_names.h"
#include "platform/dz_error.h"
#include "platform/file_time.h"
#include "platform/text_conversion.h"
#include "sevenzip/sevenzip_property.h"

namespace dz::cli {

namespace {

// The length of the valid UTF-8 sequence at Text[At], 0 when none starts there.
size_t Utf8SequenceAt(std::string_view Text, size_t At)
{
    // Without the cast to unsigned, a signed char of 0x80 or more would turn negative and upset
    // any arithmetic or table index built on it.
    const auto Byte = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char Lead = Byte(At);
    size_t Length = 0;
    uint32_t Min = 0;
    uint32_t Code = 0;
    if (Lead < 0x80)
        return 1;
    // The lead byte gives the length, the payload bits and the smallest code that needs that
    // length. For C3 A9, Length is 2 and Code starts as 3; the loop below makes it (3 << 6) | 0x29
    // = 0xE9.
    if ((Lead & 0xE0) == 0xC0) {
        Length = 2, Min = 0x80, Code = Lead & 0x1Fu;
    } else if ((Lead & 0xF0) == 0xE0) {
        Length = 3, Min = 0x800, Code = Lead & 0x0Fu;
    } else if ((Lead & 0xF8) == 0xF0) {
        Length = 4, Min = 0x10000, Code = Lead & 0x07u;
    } else {
        // A continuation byte (80 to BF) or F8 to FF cannot begin a sequence.
        return 0;
    }
    // Must come before the loop, which reads up to Text[At + Length - 1] without a check of its
    // own.
    if (At + Length > Text.size())
        return 0;
    for (size_t I = 1; I < Length; ++I) {
        if ((Byte(At + I) & 0xC0) != 0x80)
            return 0;
        Code = (Code << 6) | (Byte(At + I) & 0x3Fu);
    }
    if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
        return 0;
    return Length;
}

void Put(std::FILE* Out, const std::string& Text)
{
    std::fwrite(Text.data(), 1, Text.size(), Out);
}

std::string Quoted(const std::wstring& Text)
{
    return JsonString(Utf8FromWide(Text));
}

// An archive-level property of the codec library's handler, when it has one.
template <class T, class Read>
std::optional<T> HandlerProperty(TDzDecompressArchive& Archive, sevenzip::PROPID Id, Read ReadValue)
{
    // Other archive classes have no such handler to ask; the property is then unknown, and the
    // listing shows null.
    auto* Handled = dynamic_cast<TDzSevenzipDecompressArchive*>(&Archive);
    if (Handled == nullptr)
        return std::nullopt;
    // These properties are extras: a std::exception while opening the handler or reading one makes
    // the value unknown and does not stop the listing.
    try {
        Handled->EnsureHandlerOpened();
        if (!Handled->ArchiveHandler)
            return std::nullopt;
        sevenzip::TPropVariant Value;
        // An empty variant means the handler does not state the property, which must stay distinct
        // from a stated false or an empty text.
        if (Handled->ArchiveHandler->GetArchiveProperty(Id, Value.Put()) != sevenzip::S_OK ||
            Value->vt == sevenzip::VT_EMPTY)
            return std::nullopt;
        return ReadValue(*Value, Id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// With no default label, a compiler's switch warning can point at a newly added kind; until it
// gets a case it is listed as "other".
const char* TypeName(TItemOutputKind Kind)
{
    switch (Kind) {
    case TItemOutputKind::File:
        return "file";
    case TItemOutputKind::Folder:
        return "folder";
    case TItemOutputKind::SymbolicLink:
        return "symlink";
    case TItemOutputKind::HardLink:
        return "hardlink";
    case TItemOutputKind::Special:
        break;
    }
    return "other";
}

// The path an unpack gives a nameless item (a single compressed stream).
std::string DecodedPath(TDzCompressionItem& Item)
{
    std::string Path = Item.PathInArchiveUtf8();
    if (Path.empty() && !Item.IsDirectory()) {
        // InnerArchiveName can raise EDzCompressionError; the path then stays empty and the item
        // is still listed. Other exceptions pass through.
        try {
            Path = Utf8FromWide(Item.InnerArchiveName());
        } catch (const EDzCompressionError&) {
        }
    }
    return Path;
}

// The name's bytes as the archive stores them, when they are not the UTF-8
// of the path shown: a legacy code page decoded, or bytes no code page read.
std::optional<std::string> StoredPath(TDzDecompressArchive& Archive, TDzCompressionItem& Item)
{
    std::wstring Stored;
    if (HoldsUndecodedBytes(Item.PathInArchiveUtf8())) {
        Stored = Item.PathInArchive();
    } else {
        // Decoded names (only a zip's legacy ones are) are read again as
        // the handler gives them.
        constexpr uint8_t ZipFormat = 0x01;
        auto* Handled = dynamic_cast<TDzSevenzipDecompressArchive*>(&Archive);
        // The order of the tests matters: Handled is checked before it is used, and a negative
        // index must be turned away before the cast to uint32_t below makes it a huge one. An item
        // with changed properties is left out, as the handler's name may no longer be its own.
        if (Handled == nullptr || !Handled->ArchiveHandler || Item.HandlerItemIndex < 0 ||
            Item.ChangedProperties != 0 || Archive.ArchiveClass().HandlerClassId() != sevenzip::HandlerId(ZipFormat))
            return std::nullopt;
        try {
            sevenzip::ReadWideStringProperty(Handled->ArchiveHandler.Get(),
                                             static_cast<uint32_t>(Item.HandlerItemIndex), sevenzip::kpidPath,
                                             [&Stored](const std::wstring& Value) { Stored = Value; });
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // The handler's name holds no undecoded bytes, so there is no separate stored form to
        // show.
        if (!HoldsUndecodedBytes(Stored))
            return std::nullopt;
    }
    return StoredNameBytes(Stored);
}

// The path shown: bytes that no code page read are shown as the escapes of
// their values (see JsonString), as the stored form shows them.
std::string ShownPath(TDzCompressionItem& Item)
{
    if (!HoldsUndecodedBytes(Item.PathInArchiveUtf8()))
        return DecodedPath(Item);
    return StoredNameBytes(Item.PathInArchive());
}

// Builds the whole object in Line and writes it once at the end, so an exception from one of the
// item's getters leaves no half-written object in the output.
void WriteItem(std::FILE* Out, TDzDecompressArchive& Archive, TDzCompressionItem& Item, bool First)
{
    // The separator goes before the item, because a filter may drop everything after it and the
    // last item is not known in advance.
    std::string Line = First ? "\n" : ",\n";
    // Value must already be JSON: quoted text, a number, true, false or null. The leading comma
    // relies on "path" having been written first, by hand.
    const auto Field = [&Line](const char* Name, const std::string& Value) {
        Line += ",\"";
        Line += Name;
        Line += "\":";
        Line += Value;
    };
    const auto Present = [&Item](ItemPropertyKind Kind) { return Item.IsPresent(Kind); };
    const auto Time = [&](const char* Name, ItemPropertyKind Kind, TFileTime Value) {
        Field(Name, Present(Kind) ? JsonString(JsonTime(Value)) : "null");
    };
    const TItemOutputKind Kind = Item.OutputKind();
    Line += "{\"path\":" + JsonString(ShownPath(Item));
    const std::optional<std::string> Stored = StoredPath(Archive, Item);
    Field("stored_path", Stored ? JsonString(*Stored) : "null");
    Field("type", JsonString(TypeName(Kind)));
    Field("size", Present(ItemPropertyKind::UncompressedSize) ? std::to_string(Item.UncompressedSize()) : "null");
    Field("packed_size",
          Present(ItemPropertyKind::CompressedSize) ? std::to_string(Item.CompressedSize()) : "null");
    // Arguments are evaluated before Time runs its own presence test, so the getter needs this
    // guard as well; the 0 passed for an absent time is never shown.
    Time("modified", ItemPropertyKind::LastWriteTime, Present(ItemPropertyKind::LastWriteTime) ? Item.LastWriteTime() : 0);
    Time("created", ItemPropertyKind::CreationTime, Present(ItemPropertyKind::CreationTime) ? Item.CreationTime() : 0);
    Time("accessed", ItemPropertyKind::LastAccessTime,
         Present(ItemPropertyKind::LastAccessTime) ? Item.LastAccessTime() : 0);
    // Written in decimal, as JSON has no octal numbers: permission bits 0644 appear as 420.
    Field("mode", Present(ItemPropertyKind::UnixMode) ? std::to_string(Item.UnixMode()) : "null");
    std::string Target = "null";
    // A symbolic link with an absent or empty target falls through to null, while a hard link's
    // target is quoted whatever it holds.
    if (Kind == TItemOutputKind::SymbolicLink && Present(ItemPropertyKind::SymbolicLinkTarget) &&
        !Item.SymbolicLinkTarget().empty())
        Target = Quoted(Item.SymbolicLinkTarget());
    else if (Kind == TItemOutputKind::HardLink)
        Target = Quoted(Item.HardLinkTarget());
    Field("link_target", Target);
    // Unlike the other optional fields this one has no null: an absent property counts as false.
    Field("encrypted", Present(ItemPropertyKind::IsEncrypted) && Item.IsEncrypted() ? "true" : "false");
    Field("method", Present(ItemPropertyKind::MethodName) && !Item.MethodName().empty() ? Quoted(Item.MethodName())
                                                                                           : "null");
    std::string Crc = "null";
    if (Present(ItemPropertyKind::Crc)) {
        char Hex[16];
        // Eight digits with leading zeros, as text: 0x1A2B becomes "00001a2b", which a JSON number
        // could not keep.
        std::snprintf(Hex, sizeof Hex, "%08" PRIx32, Item.Crc());
        Crc = JsonString(Hex);
    }
    Field("crc32", Crc);
    Field("comment", Present(ItemPropertyKind::Comment) && !Item.Comment().empty() ? Quoted(Item.Comment()) : "null");
    Line += '}';
    Put(Out, Line);
}

std::string JsonList(const std::vector<std::string>& Texts)
{
    std::string List = "[";
    for (size_t I = 0; I < Texts.size(); ++I)
        List += (I > 0 ? "," : "") + JsonString(Texts[I]);
    return List + "]";
}

}  // namespace

std::string JsonString(std::string_view Text)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Json = "\"";
    // Room for text that needs no escapes, plus the two quotes; escapes make the string grow
    // beyond it.
    Json.reserve(Text.size() + 2);
    for (size_t At = 0; At < Text.size();) {
        const auto C = static_cast<unsigned char>(Text[At]);
        const size_t Length = Utf8SequenceAt(Text, At);
        if (Length == 0) {
            Json += "\\udc";
            Json += Digits[C >> 4];
            Json += Digits[C & 15];
            ++At;
            continue;
        }
        if (Length > 1) {
            Json.append(Text.substr(At, Length));
            At += Length;
            continue;
        }
        ++At;
        switch (C) {
        case '"':
            Json += "\\\"";
            break;
        case '\\':
            Json += "\\\\";
            break;
        case '\n':
            Json += "\\n";
            break;
        case '\t':
            Json += "\\t";
            break;
        case '\r':
            Json += "\\r";
            break;
        default:
            if (C < 0x20 || C == 0x7F) {
                Json += "\\u00";
                Json += Digits[C >> 4];
                Json += Digits[C & 15];
            } else {
                Json += static_cast<char>(C);
            }
        }
    }
    Json += '"';
    return Json;
}

std::string JsonTime(TFileTime Time)
{
    const timespec When = FileTimeToTimespec(Time);
    std::tm Utc{};
    // gmtime_r fails when the year does not fit in the tm; the caller then shows an empty string,
    // not null.
    if (::gmtime_r(&When.tv_sec, &Utc) == nullptr)
        return std::string();
    char Text[48];
    std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%S", &Utc);
    std::string Result = Text;
    if (When.tv_nsec != 0) {
        char Fraction[16];
        std::snprintf(Fraction, sizeof Fraction, ".%09ld", static_cast<long>(When.tv_nsec));
        std::string Digits = Fraction;
        // Nanoseconds 500000000 give ".500000000", trimmed to ".5". The loop stops before the
        // point because a fraction other than zero has a nonzero digit.
        while (Digits.back() == '0')
            Digits.pop_back();
        Result += Digits;
    }
    return Result + "Z";
}

std::string FormatName(const std::string& ClassName)
{
    std::string Name = ClassName;
    if (Name.rfind("TDz", 0) == 0)
        Name.erase(0, 3);
    constexpr std::string_view Tail = "DecompressArchive";
    // Strictly longer, so that a name is never emptied: "TDzDecompressArchive" loses its prefix,
    // keeps the rest and gives "decompressarchive".
    if (Name.size() > Tail.size() && Name.compare(Name.size() - Tail.size(), Tail.size(), Tail) == 0)
        Name.erase(Name.size() - Tail.size());
    for (auto& C : Name)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Name;
}

// Volumes, solid and comment are asked of Outer, the archive on disk or pipe, while the items come
// from Listed; for an archive that holds no other the two can be the same object.
void WriteJsonListing(std::FILE* Out, TDzDecompressArchive& Outer, TDzDecompressArchive& Listed,
                      const TJsonArchiveFacts& Facts, const std::function<bool(TDzCompressionItem&)>& Takes,
                      const std::string& Damage)
{
    std::vector<std::string> Volumes;
    for (int32_t V = 0; V < Outer.VolumeCount(); ++V)
        Volumes.push_back(Outer.VolumeAt(V)->FileName);
    const auto Bool = [](bool Value) { return std::optional<bool>(Value); };
    const std::optional<bool> Solid = HandlerProperty<bool>(
        Outer, 13 /* solid */, [&](const sevenzip::PROPVARIANT& V, sevenzip::PROPID Id) {
            return Bool(sevenzip::PropertyAsBool(V, Id));
        });
    const std::optional<std::wstring> Comment = HandlerProperty<std::wstring>(
        Outer, sevenzip::kpidComment, [](const sevenzip::PROPVARIANT& V, sevenzip::PROPID Id) {
            return std::optional<std::wstring>(sevenzip::PropertyAsWideString(V, Id));
        });
    std::string Head = "{\"archive\":{\"path\":" + JsonString(Facts.Path);
    Head += ",\"formats\":" + JsonList(Facts.Formats);
    Head += ",\"classes_tried\":" + JsonList(Facts.ClassesTried);
    Head += ",\"volumes\":" + JsonList(Volumes);
    // Three states: null when the handler does not tell, otherwise its true or false.
    Head += std::string(",\"solid\":") + (Solid ? (*Solid ? "true" : "false") : "null");
    Head += ",\"comment\":" + (Comment && !Comment->empty() ? Quoted(*Comment) : std::string("null"));
    Head += std::string(",\"item_list_encrypted\":") + (Facts.ItemListEncrypted ? "true" : "false");
    Head += "},\n\"items\":[";
    Put(Out, Head);
    bool First = true;
    for (int32_t I = 0; I < Listed.ItemCount(); ++I) {
        TDzCompressionItem& Item = *Listed.ItemAt(I);
        // Takes is tested first because calling an empty std::function throws.
        if (Takes && !Takes(Item))
            continue;
        WriteItem(Out, Listed, Item, First);
        // Cleared only once an item is written: if the first is filtered out, the second still
        // starts without a comma.
        First = false;
    }
    // Closes the list even when no item was taken, giving an empty array. The error stands last,
    // so a reader must reach the end to know whether the list is complete.
    Put(Out, "],\n\"error\":" + (Damage.empty() ? std::string("null") : JsonString(Damage)) + "}\n");
}

}  // namespace dz::cli
