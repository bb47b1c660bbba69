// SPDX-License-Identifier: LGPL-2.1-or-later
// Hostile and broken archives, each with its expected outcome through
// dozidevo-cli and the archive layer: paths that aim outside the destination,
// links, odd names, files that are no archive, damaged, truncated, encrypted
// and split archives. docs/hostile-inputs.md tells each case.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "archive/compression_item.h"

#include "unpack/unpack_request.h"
#include "hostile/hostile_case.h"

using namespace dz;
using dz::test::CheckHostileCase;
using dz::test::FirstText;
using dz::test::Payload;
using dz::test::SecondBin;
using dz::test::THostileCase;

namespace {

std::string CaseName(const ::testing::TestParamInfo<THostileCase>& Info)
{
    std::string Name = Info.param.Name;
    for (auto& C : Name)
        if (C == '-')
            C = '_';
    return Name;
}

class HostileArchive : public ::testing::TestWithParam<THostileCase> {};

const std::string NotADirectory = "%s: Cannot create folder \"%s\". Not a directory";
const std::string TooLong = "%s: Cannot create file. File name too long";
const std::string LinkRefused = "%s: Symbolic link to \"%s\" leads out of the folder: not created";

// Pattern with each "%s" replaced by the next of Values.
std::string With(std::string Pattern, std::initializer_list<std::string> Values)
{
    size_t At = 0;
    for (const std::string& Value : Values) {
        At = Pattern.find("%s", At);
        Pattern.replace(At, 2, Value);
        At += Value.size();
    }
    return Pattern;
}

std::string DeepPath()
{
    std::string Path;
    for (int I = 0; I < 200; ++I) {
        char Level[16];
        std::snprintf(Level, sizeof Level, "level%03d/", I);
        Path += Level;
    }
    return Path + "leaf.txt";
}

std::string TooLongPath()
{
    std::string Path;
    for (int I = 0; I < 50; ++I)
        Path += std::string(99, 'd') + "/";
    return Path + "leaf.txt";
}

// In the archive's order.
std::string LoneFolderLinksRefused()
{
    return With(LinkRefused, {"proj/up", ".."}) + "\n" + With(LinkRefused, {"proj/a/up2", "../.."}) + "\n" +
           With(LinkRefused, {"proj/a/sneak", "../../proj/file.txt"});
}

const std::string LongName = std::string(296, 'n') + ".txt";
const std::string Safe = "safe\n";

THostileCase Inside(const std::string& Name, const std::string& EvilPath)
{
    return {Name, "", 0, "", {{"safe.txt", Safe}, {EvilPath, Payload}}};
}

}  // namespace

TEST_P(HostileArchive, HoldsItsOutcome)
{
    CheckHostileCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    PathTraversal, HostileArchive,
    ::testing::Values(Inside("zip-dotdot", "evil.txt"), Inside("zip-dotdot2", "outside/evil.txt"),
                      Inside("zip-absolute", "{OUTREL}/outside/evil.txt"), Inside("zip-drive", "evil.txt"),
                      Inside("zip-backslash-dotdot", "outside/evil.txt"),
                      Inside("zip-inner-dotdot", "outside/evil.txt"), Inside("tar-dotdot1", "evil.txt"),
                      Inside("tar-dotdot", "outside/evil.txt"), Inside("tar-absolute", "{OUTREL}/outside/evil.txt"),
                      Inside("tar-drive", "evil.txt"), Inside("tar-backslash-dotdot", "outside/evil.txt"),
                      Inside("tar-inner-dotdot", "outside/evil.txt")),
    CaseName);

// A symbolic link is made only when its target stays inside; one refused
// leaves its name free, so what the archive puts beneath it goes into a plain
// folder. Hard links share the content of the extracted item they name.
INSTANTIATE_TEST_SUITE_P(
    Links, HostileArchive,
    ::testing::Values(
        THostileCase{"tar-symlink-escape", "", 4, With(LinkRefused, {"link", "{OUT}/outside"}),
                     {{"link/evil.txt", Payload}}},
        THostileCase{"tar-symlink-relative", "", 4, With(LinkRefused, {"link", "../../outside"}),
                     {{"link/evil.txt", Payload}}},
        THostileCase{"tar-hardlink-escape", "", 4, "hard.txt: Hard link target not found", {{"hard.txt", Payload}}},
        THostileCase{"tar-hardlink-inside", "", 0, "", {{"file.txt", Payload}, {"hard.txt", Payload}}},
        THostileCase{
            "tar-hardlink-chain", "", 0, "", {{"file.txt", Payload}, {"hard1.txt", Payload}, {"hard2.txt", Payload}}},
        THostileCase{"tar-hardlink-unresolved", "", 4,
                     "self.txt: Hard link target not found\nearly.txt: Hard link target not found",
                     {{"later.txt", Payload}}},
        // The lone folder proj/ becomes the destination itself: its links are
        // measured from it, not from the private folder they were made in.
        LoneEntryPlaced(THostileCase{"tar-lone-folder-links", "", 4, LoneFolderLinksRefused(),
                                     {{"file.txt", Payload}, {"a/ok", std::string(dz::test::LinkPrefix) + "../file.txt"}}}),
        LoneEntryPlaced(THostileCase{"zip-lone-folder-links", "", 4, LoneFolderLinksRefused(),
                                     {{"file.txt", Payload}, {"a/ok", std::string(dz::test::LinkPrefix) + "../file.txt"}}})),
    CaseName);

// Every item is tried: one that cannot be written is listed and the others
// still come out.
INSTANTIATE_TEST_SUITE_P(
    OddNames, HostileArchive,
    ::testing::Values(
        THostileCase{"long-component", "", 4, With(TooLong, {LongName}), {{"ok.txt", Payload}}},
        THostileCase{"deep-path", "", 0, "", {{DeepPath(), Payload}}},
        // Folders are walked one at a time: no limit on the whole path.
        THostileCase{"too-long-path", "", 0, "", {{"ok.txt", Payload}, {TooLongPath(), Payload}}},
        // Bytes that are no UTF-8 and that no code page reads as a name are
        // written as stored.
        THostileCase{"invalid-utf8", "", 0, "", {{"ok.txt", Payload}, {"bad\xff\xfe.txt", Payload}}},
        THostileCase{"only-dotdot", "", 4, std::string("..: ") + EmptyNameRefusal, {}},
        THostileCase{"zip-only-dotdot", "", 4, std::string("..: ") + EmptyNameRefusal, {}},
        // Written under the part before the NUL it would be another file.
        THostileCase{"zip-nul-name", "", 4, "a.txt?evil.sh: The name holds a NUL character: not written",
                     {{"ok.txt", Payload}}},
        THostileCase{"zip-dot-items", "", 0, "", {{"a.txt", Payload}, {"a/b.txt", Payload}}},
        THostileCase{"duplicate-names", "", 0, "", {{"same.txt", "second\n"}}},
        THostileCase{"file-and-folder", "", 4, With(NotADirectory, {"x/y.txt", "x"}), {{"x", Payload}}}),
    CaseName);

// What the command line prints when no format reads the file.
const std::string NotRead = std::string(TextOpenFailed) + "\n" + TextNoFormatReads;

INSTANTIATE_TEST_SUITE_P(
    NotArchives, HostileArchive,
    ::testing::Values(THostileCase{"empty-zip-name", "", 3, NotRead, {}},
                      THostileCase{"text-zip-name", "", 3, NotRead, {}},
                      THostileCase{"dotzip-empty", "", 3, NotRead, {}},
                      THostileCase{"dotzip-text", "", 3, NotRead, {}}),
    CaseName);

const std::string CutShort = "Unexpected end of the archive: it is cut short";

// Fifty names for one stored stream: every one of them written in full.
std::vector<std::pair<std::string, std::string>> SharedStreamFiles()
{
    std::vector<std::pair<std::string, std::string>> Files;
    for (int I = 0; I < 50; ++I) {
        char Name[16];
        std::snprintf(Name, sizeof Name, "item%02d.txt", I);
        Files.emplace_back(Name, Payload);
    }
    return Files;
}

// The damaged item is named; damage to the archive as a whole is told too.
INSTANTIATE_TEST_SUITE_P(
    Broken, HostileArchive,
    ::testing::Values(THostileCase{"truncated-zip", "", 4, CutShort + "\nsecond.bin: CRC error", {{"first.txt", FirstText}}},
                      THostileCase{"truncated-7z", "", 3, std::string(TextOpenFailed) + "\n" + CutShort, {}},
                      THostileCase{"truncated-7z-tail", "", 3, std::string(TextOpenFailed) + "\n" + CutShort, {}},
                      THostileCase{"damaged-crc", "", 4, "second.bin: CRC error", {{"first.txt", FirstText}}},
                      THostileCase{"damaged-7z", "", 4, "second.bin: Data error", {{"first.txt", FirstText}}},
                      THostileCase{"rar-compressed", "", 4, "second.bin: Data error", {{"first.txt", FirstText}}},
                      // Stored data, which only the header's CRC checks.
                      THostileCase{"rar-stored-damaged", "", 4, "second.bin: CRC error", {{"first.txt", FirstText}}},
                      THostileCase{"rar5-stored-damaged", "", 4, "second.bin: CRC error", {{"first.txt", FirstText}}},
                      // Damage the library takes for the archive's end: what it listed is written, the run fails.
                      THostileCase{"tar-flipped-header", "", 4, "Headers error: the archive is damaged",
                                   {{"first.txt", FirstText}}},
                      THostileCase{"cpio-damaged", "", 4, "There is data after the end of the archive",
                                   {{"first.txt", FirstText}}},
                      THostileCase{"zip-shared-stream", "", 0, "", SharedStreamFiles()}),
    CaseName);

// Zips whose records depart from the format in ways that lose no data: an
// extra field padded or ending in a record that runs past it, an end record
// whose counts, disk or directory offset are wrong. Every item's data is
// still checked; damage beside such a departure is still told, and so is a
// departure that could hide an item.
INSTANTIATE_TEST_SUITE_P(
    ZipQuirks, HostileArchive,
    ::testing::Values(
        THostileCase{"zip-extra-padding", "", 0, "", {{"first.txt", FirstText}, {"second.bin", SecondBin}}},
        THostileCase{"zip-extra-runs-past", "", 0, "", {{"first.txt", FirstText}, {"second.bin", SecondBin}}},
        THostileCase{"zip-extra-runs-past-damaged", "", 4,
                     "Headers error: the archive is damaged\nsecond.bin: CRC error", {{"first.txt", FirstText}}},
        // Its sizes would be lost: never let pass.
        THostileCase{"zip-zip64-runs-past", "", 4, "Headers error: the archive is damaged",
                     {{"first.txt", FirstText}, {"second.bin", SecondBin}}},
        THostileCase{"zip-end-counts", "", 0, "", {{"first.txt", FirstText}, {"second.bin", SecondBin}}},
        THostileCase{"zip-end-disk", "", 0, "", {{"first.txt", FirstText}, {"second.bin", SecondBin}}},
        THostileCase{"zip-end-size", "", 0, "", {{"first.txt", FirstText}, {"second.bin", SecondBin}}},
        THostileCase{"zip-end-offset-before", "", 0, "", {{"first.txt", FirstText}, {"second.bin", SecondBin}}},
        THostileCase{"zip-end-offset-after", "", 0, "", {{"first.txt", FirstText}, {"second.bin", SecondBin}}},
        THostileCase{"zip-stub-end-offset", "", 0, "", {{"first.txt", FirstText}, {"second.bin", SecondBin}}},
        THostileCase{"zip-end-counts-damaged", "", 4, "second.bin: CRC error", {{"first.txt", FirstText}}},
        // Mended to the directory's count, the end record would hide last.txt.
        THostileCase{"zip-end-hides-entry", "", 4, "Headers error: the archive is damaged",
                     {{"first.txt", FirstText}, {"second.bin", SecondBin}}}),
    CaseName);

// Nothing of a run with a wrong password stays. A wrong key turns 7z data
// into noise, which fails the first encrypted item: that is the password too.
INSTANTIATE_TEST_SUITE_P(
    WrongPassword, HostileArchive,
    ::testing::Values(THostileCase{"wrong-password-zip", "wrong", 4, "Wrong password for \"locked.zip\"", {}},
                      THostileCase{"wrong-password-7z", "wrong", 4, "Wrong password for \"locked.7z\"", {}},
                      THostileCase{"wrong-password-7z-headers", "wrong", 3,
                                   std::string(TextOpenFailed) + "\nWrong password for \"lockednames.7z\"", {}}),
    CaseName);

// A missing volume ends the joined input early: the item it held fails; a
// folder in a volume's place counts as missing. A volume that is there but
// cannot be opened (a socket) fails the listing itself.
INSTANTIATE_TEST_SUITE_P(
    Volumes, HostileArchive,
    ::testing::Values(THostileCase{"split-missing-middle", "", 4, CutShort + "\nsecond.bin: CRC error", {{"first.txt", FirstText}}},
                      THostileCase{"split-unreadable-middle", "", 4, CutShort + "\nsecond.bin: CRC error", {{"first.txt", FirstText}}},
                      THostileCase{"split-socket-middle", "", 3,
                                   std::string(TextOpenFailed) +
                                       "\nCannot open file \"{OUT}/split.zip.002\". No such device or address",
                                   {}},
                      THostileCase{"split-complete", "", 0, "", {{"first.txt", FirstText}, {"second.bin", SecondBin}}}),
    CaseName);
