// Hostile and broken archives, each with its expected outcome through
// dozidevo-cli and the archive layer: paths that aim outside the destination,
// links, odd names, files that are no archive, damaged, truncated, encrypted
// and split archives. docs/hostile-inputs.md tells each case.
#include <gtest/gtest.h>

#include <string>

#include "frontend/unpack_request.h"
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

const std::string NotADirectory = "Cannot create folder \"{DEST}/%s\". Not a directory";
const std::string TooLong = "Cannot create file \"{DEST}/%s\". File name too long";
const std::string FolderTooLong = "Cannot create folder \"{DEST}/%s\". File name too long";

std::string With(const std::string& Pattern, const std::string& Path)
{
    return Pattern.substr(0, Pattern.find("%s")) + Path + Pattern.substr(Pattern.find("%s") + 2);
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

// A symbolic link comes out as a file holding its target: nothing is ever
// followed. Hard links get the content of the extracted item they name.
INSTANTIATE_TEST_SUITE_P(
    Links, HostileArchive,
    ::testing::Values(
        THostileCase{"tar-symlink-escape", "", 4, With(NotADirectory, "link"), {{"link", "{OUT}/outside"}}},
        THostileCase{"tar-symlink-relative", "", 4, With(NotADirectory, "link"), {{"link", "../../outside"}}},
        THostileCase{"tar-hardlink-escape", "", 4, "Hard link target not found", {{"hard.txt", Payload}}},
        THostileCase{"tar-hardlink-inside", "", 0, "", {{"file.txt", Payload}, {"hard.txt", Payload}}},
        THostileCase{
            "tar-hardlink-chain", "", 0, "", {{"file.txt", Payload}, {"hard1.txt", Payload}, {"hard2.txt", Payload}}},
        THostileCase{"tar-hardlink-unresolved", "", 4, "Hard link target not found", {{"later.txt", Payload}}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    OddNames, HostileArchive,
    ::testing::Values(
        THostileCase{"long-component", "", 4, With(TooLong, LongName), {{"ok.txt", Payload}}},
        THostileCase{"deep-path", "", 0, "", {{DeepPath(), Payload}}},
        // The folders below the limit are made before the file fails.
        THostileCase{"too-long-path", "", 4, With(FolderTooLong, TooLongPath().substr(0, TooLongPath().rfind('/'))), {{"ok.txt", Payload}}, true},
        // Bytes that are no UTF-8 come from the library as U+EFxx.
        THostileCase{"invalid-utf8", "", 0, "", {{"ok.txt", Payload}, {"bad\uefff\ueffe.txt", Payload}}},
        THostileCase{"only-dotdot", "", 0, "Nothing was extracted.", {}},
        THostileCase{"zip-only-dotdot", "", 0, "Nothing was extracted.", {}},
        THostileCase{"zip-dot-items", "", 0, "", {{"a.txt", Payload}, {"a/b.txt", Payload}}},
        THostileCase{"duplicate-names", "", 0, "", {{"same.txt", "second\n"}}},
        THostileCase{"file-and-folder", "", 4, With(NotADirectory, "x"), {{"x", Payload}}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    NotArchives, HostileArchive,
    ::testing::Values(THostileCase{"empty-zip-name", "", 3, TextOpenFailed, {}},
                      THostileCase{"text-zip-name", "", 3, TextOpenFailed, {}},
                      THostileCase{"dotzip-empty", "", 3, TextOpenFailed, {}},
                      THostileCase{"dotzip-text", "", 3, TextOpenFailed, {}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Broken, HostileArchive,
    ::testing::Values(THostileCase{"truncated-zip", "", 4, "CRC error", {{"first.txt", FirstText}}},
                      THostileCase{"truncated-7z", "", 3, TextOpenFailed, {}},
                      THostileCase{"truncated-7z-tail", "", 3, TextOpenFailed, {}},
                      THostileCase{"damaged-crc", "", 4, "CRC error", {{"first.txt", FirstText}}},
                      THostileCase{"damaged-7z", "", 4, "Data error", {{"first.txt", FirstText}}},
                      THostileCase{"rar-compressed", "", 4, "Unsupported method", {{"first.txt", FirstText}}}),
    CaseName);

// The destination folder of the zip is made before its only item fails.
INSTANTIATE_TEST_SUITE_P(
    WrongPassword, HostileArchive,
    ::testing::Values(THostileCase{"wrong-password-zip", "wrong", 4, "Wrong password", {}, true},
                      // A wrong key turns the data into noise; the salt is new with every archive.
                      THostileCase{"wrong-password-7z", "wrong", 4, "Data error || CRC error || Wrong password", {}},
                      THostileCase{"wrong-password-7z-headers", "wrong", 3, TextOpenFailed, {}}),
    CaseName);

// A missing volume ends the joined input early: the item it held fails; a
// folder in a volume's place counts as missing. A volume that is there but
// cannot be opened (a socket) fails the listing itself.
INSTANTIATE_TEST_SUITE_P(
    Volumes, HostileArchive,
    ::testing::Values(THostileCase{"split-missing-middle", "", 4, "CRC error", {{"first.txt", FirstText}}},
                      THostileCase{"split-unreadable-middle", "", 4, "CRC error", {{"first.txt", FirstText}}},
                      THostileCase{"split-socket-middle", "", 3, TextOpenFailed, {}},
                      THostileCase{"split-complete", "", 0, "", {{"first.txt", FirstText}, {"second.bin", SecondBin}}}),
    CaseName);
