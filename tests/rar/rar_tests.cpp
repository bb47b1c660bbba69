// SPDX-License-Identifier: LGPL-2.1-or-later
// Every real RAR archive of the fixtures, checked against its MANIFEST.tsv
// through the archive layer (trial, listing, extraction as the window does)
// and through dozidevo-cli; volume sets opened from their first and from a
// later volume, sets with a volume missing, and the encrypted pair; the
// check of stored data that libarchive leaves undone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "archive/compression_item.h"
#include "archive/format_classes.h"
#include "archive/libarchive_decompress_archive.h"
#include "unpack/unpack_request.h"
#include "platform/text_conversion.h"
#include "rar/rar_fixture_files.h"
#include "sevenzip/sevenzip_codecs.h"
#include "support/test_support.h"
#include "support/run_choice.h"

using namespace dz;
using test::Quoted;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = DOZIDEVO_RAR_FIXTURES;

struct TManifestEntry {
    std::string Path;
    std::string Kind;          // file, dir, link
    std::string SizeOrTarget;  // bytes of a file, target of a link, "-" for a folder
    std::string Sha256;
    bool Encrypted = false;
};

// Archive (its first volume) -> its entries.
std::map<std::string, std::vector<TManifestEntry>> ReadManifest()
{
    std::map<std::string, std::vector<TManifestEntry>> Out;
    std::istringstream Lines(test::ReadFile((Fixtures / "MANIFEST.tsv").string()));
    std::string Line;
    while (std::getline(Lines, Line)) {
        std::vector<std::string> Fields;
        std::istringstream Cells(Line);
        for (std::string Cell; std::getline(Cells, Cell, '\t');)
            Fields.push_back(Cell);
        if (Fields.size() < 4)
            continue;
        TManifestEntry Entry{Fields[1], Fields[2], Fields[3], Fields.size() > 4 ? Fields[4] : ""};
        Entry.Encrypted = Fields.size() > 5 && Fields[5].rfind("encrypted", 0) == 0;
        Out[Fields[0]].push_back(Entry);
    }
    return Out;
}

bool FixturesPresent()
{
    return fs::exists(Fixtures / "MANIFEST.tsv");
}

// Copies of every fixture file (never the originals) into Folder, writable.
void CopyFixtures(const std::string& Folder)
{
    for (const auto& Entry : fs::directory_iterator(Fixtures)) {
        if (!test::IsRarVolumeFile(Entry.path()))
            continue;
        const fs::path Copy = fs::path(Folder) / Entry.path().filename();
        fs::copy_file(Entry.path(), Copy);
        fs::permissions(Copy, fs::perms::owner_write, fs::perm_options::add);
    }
}

std::string Sha256(const std::string& Path)
{
    const std::string Out = test::Capture("sha256sum " + Quoted(Path));
    return Out.substr(0, Out.find(' '));
}

// The differences between the tree below Destination and the manifest's
// entries, one a line: encrypted items and FailedItems must be absent,
// links are symbolic links to their target, nothing else may be there.
std::string TreeDifferences(const std::string& Destination, const std::vector<TManifestEntry>& Entries,
                            const std::set<std::string>& FailedItems = {})
{
    std::ostringstream Out;
    std::set<std::string> Expected;
    for (const auto& Entry : Entries) {
        const fs::path Path = fs::path(Destination) / Entry.Path;
        struct stat St {};
        const bool Exists = ::lstat(Path.c_str(), &St) == 0;
        if (Entry.Encrypted || FailedItems.count(Entry.Path) != 0) {
            if (Exists)
                Out << Entry.Path << ": " << (Entry.Encrypted ? "an encrypted" : "a failed") << " item was written\n";
            continue;
        }
        Expected.insert(Entry.Path);
        if (!Exists) {
            Out << Entry.Path << ": missing\n";
        } else if (Entry.Kind == "dir") {
            if (!S_ISDIR(St.st_mode))
                Out << Entry.Path << ": not a folder\n";
        } else if (Entry.Kind == "link") {
            std::error_code Failed;
            if (!S_ISLNK(St.st_mode) || fs::read_symlink(Path, Failed).string() != Entry.SizeOrTarget)
                Out << Entry.Path << ": not a symbolic link to " << Entry.SizeOrTarget << "\n";
        } else if (!S_ISREG(St.st_mode)) {
            Out << Entry.Path << ": not a file\n";
        } else if (std::to_string(St.st_size) != Entry.SizeOrTarget || Sha256(Path.string()) != Entry.Sha256) {
            Out << Entry.Path << ": " << St.st_size << " bytes, not the manifest's content\n";
        }
    }
    for (const auto& Path : test::ListTree(Destination))
        if (Expected.count(Path) == 0)
            Out << Path << ": not in the manifest\n";
    return Out.str();
}

struct TLayerResult {
    bool Opened = false;
    std::string Refusal;
    std::string Failures;  // the run's failure lines, each ending with a newline
    std::string Destination;
};

// Opens Archive by trial and extracts it into Target as the window does,
// into the archive's folder, where the manifest's paths lie.
TLayerResult ThroughLayer(const std::string& Archive, const std::string& Target)
{
    TLayerResult Result;
    TOpenFailure Why;
    std::unique_ptr<TDzDecompressArchive> Opened = OpenArchiveByTrial(Archive, L"", {}, &Why);
    Result.Refusal = Why.Reason;
    Result.Opened = Opened != nullptr;
    if (!Opened)
        return Result;
    const std::atomic<bool> Cancel{false};
    const TRunOutcome Run =
        RunExtraction(*Opened, Archive, Target, L"", Cancel, nullptr, {}, false, 1,
                      dz::test::ChoiceOf(TPlacement::ArchiveFolder));
    for (const std::string& Line : FailureLines(Run))
        Result.Failures += Line + "\n";
    Result.Destination = Run.Folder;
    return Result;
}

struct TCliResult {
    int Exit = -1;
    std::string Out;  // the folder it printed, without the newline
    std::string Err;
};

TCliResult ThroughCli(const std::string& Archive, const std::string& Target)
{
    TCliResult Result;
    const std::string ErrFile = Target + ".stderr";
    Result.Out = test::Capture(Quoted(test::CliPath()) + " -q --folder " + Quoted(Archive) + " " + Quoted(Target) + " 2>" +
                                   Quoted(ErrFile),
                               &Result.Exit);
    if (!Result.Out.empty() && Result.Out.back() == '\n')
        Result.Out.pop_back();
    Result.Err = test::ReadFile(ErrFile);
    return Result;
}

class RarFixtures : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!FixturesPresent())
            FAIL() << "no RAR fixtures at " << Fixtures;
        if (sevenzip::SevenzipHasDecoders({L"Rar1", L"Rar2", L"Rar3"}) || sevenzip::SevenzipHasDecoders({L"Rar5"}))
            GTEST_SKIP() << "the codec library decodes RAR itself here";
        fs::create_directories(Dir / "in");
        CopyFixtures(Dir / "in");
    }
    void SetUpTarget(const std::string& Name) { fs::create_directories(Dir / Name); }

    TempDir Dir;
};

const std::string Encrypted = TextRarDecryptionUnavailable;

// The failure lines of a run over one of the encrypted pair: its two
// encrypted items, each with the message; with Prefix before every line.
std::string EncryptedItemLines(const std::string& Prefix)
{
    return Prefix + "b.txt: " + Encrypted + "\n" + Prefix + "d.txt: " + Encrypted + "\n";
}

uint32_t Crc32(std::string_view Bytes)
{
    uint32_t Crc = 0xFFFFFFFF;
    for (const unsigned char Byte : Bytes) {
        Crc ^= Byte;
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    return ~Crc;
}

// The RAR 5 variable-length integer at At; At moves past it.
uint64_t Vint(const std::string& Bytes, size_t& At)
{
    uint64_t Value = 0;
    for (unsigned Shift = 0; At < Bytes.size(); Shift += 7) {
        const auto Byte = static_cast<unsigned char>(Bytes[At++]);
        Value |= static_cast<uint64_t>(Byte & 0x7F) << Shift;
        if ((Byte & 0x80) == 0)
            break;
    }
    return Value;
}

// Overwrites bytes at At of a RAR 5 archive with Text and mends the CRC of
// the header holding them, so that the archive stays valid.
void PatchRar5Header(std::string& Archive, size_t At, const std::string& Text)
{
    Archive.replace(At, Text.size(), Text);
    for (size_t Header = 8; Header < Archive.size();) {
        size_t Cursor = Header + 4;
        const uint64_t Size = Vint(Archive, Cursor);
        const size_t End = Cursor + Size;
        if (At >= Header && At < End) {
            const uint32_t Crc = Crc32(std::string_view(Archive).substr(Header + 4, End - Header - 4));
            for (int I = 0; I < 4; ++I)
                Archive[Header + static_cast<size_t>(I)] = static_cast<char>(Crc >> (8 * I));
            return;
        }
        Vint(Archive, Cursor);  // type
        const uint64_t Flags = Vint(Archive, Cursor);
        if ((Flags & 1) != 0)
            Vint(Archive, Cursor);  // extra area size
        const uint64_t DataSize = (Flags & 2) != 0 ? Vint(Archive, Cursor) : 0;
        Header = End + DataSize;
    }
    FAIL() << "no header holds offset " << At;
}

// The read-only class that reads Archive through the second decoder.
std::unique_ptr<TDzCompressionArchive> SecondDecoderFor(const std::string& Archive)
{
    const bool Rar5 = Archive.find("rar5") != std::string::npos;
    return (Rar5 ? ClassOf<TDzRar5DecompressArchive>() : ClassOf<TDzRarDecompressArchive>()).Create(Archive, 0, false);
}

}  // namespace

// Every archive of the manifest, from its first volume, both ways.
TEST_F(RarFixtures, EveryArchiveMatchesItsManifest)
{
    for (const auto& [Archive, Entries] : ReadManifest()) {
        SCOPED_TRACE(Archive);
        const bool HasEncrypted =
            std::any_of(Entries.begin(), Entries.end(), [](const TManifestEntry& E) { return E.Encrypted; });
        const std::string Path = Dir / ("in/" + Archive);
        const std::string LayerTarget = Dir / ("layer-" + Archive);
        const std::string CliTarget = Dir / ("cli-" + Archive);
        fs::create_directories(LayerTarget);
        fs::create_directories(CliTarget);

        const TLayerResult Layer = ThroughLayer(Path, LayerTarget);
        ASSERT_TRUE(Layer.Opened) << Layer.Refusal;
        EXPECT_EQ(Layer.Failures, HasEncrypted ? EncryptedItemLines("") : "");
        EXPECT_EQ(Layer.Destination, ExtractionDestination(LayerTarget, Path));
        EXPECT_EQ(TreeDifferences(Layer.Destination, Entries), "");

        const TCliResult Cli = ThroughCli(Path, CliTarget);
        EXPECT_EQ(Cli.Exit, HasEncrypted ? 4 : 0);
        EXPECT_EQ(Cli.Err, HasEncrypted ? EncryptedItemLines("dozidevo-cli: ") : "");
        EXPECT_EQ(Cli.Out, ExtractionDestination(CliTarget, Path));
        EXPECT_EQ(TreeDifferences(Cli.Out, Entries), "");
    }
}

// Items carry what the headers hold: encrypted flags, Unix modes (also in
// the high half of the attributes), link targets, times; each RAR generation
// is read by its own class.
TEST_F(RarFixtures, ItemsCarryTheHeadersProperties)
{
    struct TCase {
        const char* Archive;
        const char* Path;
        bool Encrypted;
        uint32_t Mode;
        const char* SymbolicLinkTarget;
        const char* HardLinkTarget;
        int64_t LastWrite;  // seconds since 1970, 0 for not checked
    };
    const TCase Cases[] = {
        {"rar.rar", "test.txt", false, 0100644, "", "", 1309100026},
        {"rar.rar", "testdir", false, 040755, "", "", 0},
        {"rar.rar", "testlink", false, 0120777, "test.txt", "", 0},
        {"rar_unicode.rar", "abcdefghijklmnopqrsテスト.txt", false, 0100664, "", "", 0},
        {"rar4_encrypted.rar", "b.txt", true, 0100644, "", "", 0},
        {"rar4_encrypted.rar", "c.txt", false, 0100644, "", "", 0},
        {"rar5_encrypted.rar", "d.txt", true, 0100644, "", "", 0},
        {"rar5_encrypted.rar", "a.txt", false, 0100644, "", "", 1711130349},
        {"rar5_hardlink.rar", "hardlink.txt", false, 0100644, "", "file.txt", 0},
        {"rar5_symlink.rar", "dirlink", false, 0120755, "dir", "", 0},
        {"rar5_multiarchive.rar", "home/antek/temp/build/unrar5/libarchive/bin/bsdtar_test", false, 0100755, "",
         "", 1537934506},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Archive) + " " + Case.Path);
        auto Archive = SecondDecoderFor(Dir / ("in/" + std::string(Case.Archive)));
        auto* Read = dynamic_cast<TDzLibarchiveDecompressArchive*>(Archive.get());
        ASSERT_NE(Read, nullptr) << "not the second decoder";
        Read->ReadItemList();
        TDzCompressionItem* Found = nullptr;
        for (int32_t I = 0; I < Read->ItemCount(); ++I)
            if (Read->ItemAt(I)->PathInArchive() == WideFromUtf8(Case.Path))
                Found = Read->ItemAt(I);
        ASSERT_NE(Found, nullptr);
        EXPECT_EQ(Found->IsEncrypted(), Case.Encrypted);
        EXPECT_EQ(Found->UnixMode(), Case.Mode);
        EXPECT_EQ(Found->Attributes() >> 16, Case.Mode);
        EXPECT_EQ(Found->IsDirectory(), (Case.Mode & 040000) != 0);
        EXPECT_EQ(Utf8FromWide(Found->SymbolicLinkTarget()), Case.SymbolicLinkTarget);
        EXPECT_EQ(Utf8FromWide(Found->HardLinkTarget()), Case.HardLinkTarget);
        if (Case.LastWrite != 0) {
            EXPECT_EQ(Found->LastWriteTime(), FileTimeUnixEpoch + static_cast<uint64_t>(Case.LastWrite) * 10000000);
        }
    }
}

// On disk, links and modes follow the same rules as every format: symbolic
// links inside the destination made as links, hard links sharing their
// target's file, permission bits as stored less the umask.
TEST_F(RarFixtures, LinksAndModesOnDisk)
{
    const mode_t Umask = ::umask(022);
    ::umask(Umask);
    struct TCase {
        const char* Archive;
        const char* Path;
        const char* SharesFileWith;  // a hard link's target, or ""
        mode_t Permissions;          // as stored
    };
    const TCase Cases[] = {
        {"rar5_hardlink.rar", "hardlink.txt", "file.txt", 0644},
        {"rar5_unicode.rar", "Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt", "👋🌎.txt", 0644},
        {"rar_unicode.rar", "abcdefghijklmnopqrsテスト.txt", "", 0664},
        {"rar5_multiarchive.rar", "home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test", "", 0755},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Archive) + " " + Case.Path);
        const std::string Target = Dir / ("links-" + std::string(Case.Archive));
        fs::create_directories(Target);
        const TLayerResult Layer = ThroughLayer(Dir / ("in/" + std::string(Case.Archive)), Target);
        ASSERT_TRUE(Layer.Opened) << Layer.Refusal;
        ASSERT_EQ(Layer.Failures, "");
        struct stat Item {};
        ASSERT_EQ(::lstat((fs::path(Layer.Destination) / Case.Path).c_str(), &Item), 0);
        EXPECT_EQ(Item.st_mode & 07777, Case.Permissions & ~Umask);
        if (*Case.SharesFileWith != '\0') {
            struct stat Shared {};
            ASSERT_EQ(::lstat((fs::path(Layer.Destination) / Case.SharesFileWith).c_str(), &Shared), 0);
            EXPECT_EQ(Item.st_ino, Shared.st_ino);
            EXPECT_EQ(Item.st_nlink, 2u);
        }
    }
}

// A set of volumes reads as one archive from whichever volume is named,
// also when renamed to the older naming (x.rar, x.r00, x.r01).
TEST_F(RarFixtures, VolumeSetsOpenFromAnyVolume)
{
    const auto Manifest = ReadManifest();
    fs::create_directories(Dir / "old");
    for (int I = 1; I <= 3; ++I) {
        const std::string Name = I == 1 ? "old.rar" : "old.r0" + std::to_string(I - 2);
        fs::copy_file(Dir / ("in/rar_multivolume_single_file.part" + std::to_string(I) + ".rar"), Dir / ("old/" + Name));
    }
    struct TCase {
        std::string Named;
        std::string ManifestName;
        std::string FolderName;
    };
    const TCase Cases[] = {
        {"in/rar_multivolume_single_file.part2.rar", "rar_multivolume_single_file.part1.rar",
         "rar_multivolume_single_file.part1"},
        {"in/rar_multivolume_single_file.part3.rar", "rar_multivolume_single_file.part1.rar",
         "rar_multivolume_single_file.part1"},
        {"in/rar5_multiarchive.r03", "rar5_multiarchive.rar", "rar5_multiarchive"},
        {"in/rar5_multiarchive.r06", "rar5_multiarchive.rar", "rar5_multiarchive"},
        {"old/old.rar", "rar_multivolume_single_file.part1.rar", "old"},
        {"old/old.r00", "rar_multivolume_single_file.part1.rar", "old"},
        {"old/old.r01", "rar_multivolume_single_file.part1.rar", "old"},
    };
    int N = 0;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Named);
        const std::string Target = Dir / ("t" + std::to_string(++N));
        fs::create_directories(Target);
        const TLayerResult Layer = ThroughLayer(Dir / Case.Named, Target);
        ASSERT_TRUE(Layer.Opened) << Layer.Refusal;
        EXPECT_EQ(Layer.Failures, "");
        // Named after the first volume, whichever was named.
        EXPECT_EQ(Layer.Destination, Target + "/" + Case.FolderName);
        EXPECT_EQ(TreeDifferences(Layer.Destination, Manifest.at(Case.ManifestName)), "");
        const std::string CliTarget = Target + "-cli";
        fs::create_directories(CliTarget);
        const TCliResult Cli = ThroughCli(Dir / Case.Named, CliTarget);
        EXPECT_EQ(Cli.Exit, 0) << Cli.Err;
        EXPECT_EQ(Cli.Out, CliTarget + "/" + Case.FolderName);
        EXPECT_EQ(TreeDifferences(Cli.Out, Manifest.at(Case.ManifestName)), "");
    }
}

// A volume that is not there fails the open with its name, whichever is
// named: a gap, the last one, the first one.
TEST_F(RarFixtures, MissingVolumeIsNamed)
{
    struct TCase {
        std::string Removed;
        std::string Named;
    };
    const TCase Cases[] = {
        {"rar5_multiarchive.r04", "rar5_multiarchive.rar"},
        {"rar5_multiarchive.r04", "rar5_multiarchive.r06"},
        {"rar_multivolume_single_file.part3.rar", "rar_multivolume_single_file.part1.rar"},
        {"rar_multivolume_single_file.part1.rar", "rar_multivolume_single_file.part2.rar"},
    };
    int N = 0;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Removed + " from " + Case.Named);
        const std::string Folder = Dir / ("set" + std::to_string(++N));
        fs::create_directories(Folder);
        for (const auto& Entry : fs::directory_iterator(Dir / "in"))
            if (Entry.path().filename() != Case.Removed)
                fs::copy_file(Entry.path(), Folder / Entry.path().filename());
        const std::string Named = Folder + "/" + Case.Named;
        const TLayerResult Layer = ThroughLayer(Named, Folder);
        EXPECT_FALSE(Layer.Opened);
        EXPECT_EQ(Layer.Refusal, "Missing volume: " + Case.Removed);
        const TCliResult Cli = ThroughCli(Named, Folder);
        EXPECT_EQ(Cli.Exit, 3);
        EXPECT_EQ(Cli.Err, "dozidevo-cli: ayeeee...puked on that one...no extraction...\n"
                           "dozidevo-cli: Missing volume: " + Case.Removed + "\n");
        EXPECT_FALSE(fs::exists(ExtractionDestination(Folder, Named)));
    }
}

// An archive whose names are encrypted is refused at open with the reason,
// before any password could be asked for. No fixture has encrypted names:
// copies are marked so (RAR 2.9: the main header's flag; RAR 5: an
// encryption header after the signature), which is all the open reads.
TEST_F(RarFixtures, EncryptedNamesAreRefusedAtOpen)
{
    std::string Rar4 = test::ReadFile(Dir / "in/rar.rar");
    Rar4[10] = static_cast<char>(Rar4[10] | 0x80);
    std::string Rar5 = test::ReadFile(Dir / "in/rar5_stored.rar");
    const std::string EncryptionHeader = std::string("\0\0\0\0\x15\x04\0\0\0\x0f", 10) + std::string(16, 's');
    Rar5.insert(8, EncryptionHeader);
    for (const auto& [Name, Bytes] : {std::pair<std::string, std::string>{"names4.rar", Rar4}, {"names5.rar", Rar5}}) {
        SCOPED_TRACE(Name);
        const std::string Archive = Dir / Name;
        test::WriteFile(Archive, Bytes);
        const TLayerResult Layer = ThroughLayer(Archive, Dir.Path().string());
        EXPECT_FALSE(Layer.Opened);
        EXPECT_EQ(Layer.Refusal, Encrypted);
        const TCliResult Cli = ThroughCli(Archive, Dir.Path().string());
        EXPECT_EQ(Cli.Exit, 3);
        EXPECT_EQ(Cli.Err, "dozidevo-cli: ayeeee...puked on that one...no extraction...\ndozidevo-cli: " + Encrypted + "\n");
        EXPECT_FALSE(fs::exists(ExtractionDestination(Dir.Path().string(), Archive)));
    }
}

// Symbolic links from RAR headers follow the rules of every format: one
// leading out of the destination (climbing above it, or absolute) is refused
// and reported, the other items are written. The links of rar5_symlink.rar
// are turned outward in a copy, its header checksums mended.
TEST_F(RarFixtures, LinksLeadingOutAreRefused)
{
    std::string Archive = test::ReadFile(Dir / "in/rar5_symlink.rar");
    PatchRar5Header(Archive, Archive.find("file.txt", Archive.find("symlink.txt")), "../a.txt");
    PatchRar5Header(Archive, Archive.find("dir", Archive.find("dirlink") + 7), "/tm");
    const std::string Path = Dir / "outward.rar";
    test::WriteFile(Path, Archive);
    const auto Refusals = [](const std::string& Prefix) {
        return Prefix + "symlink.txt: Symbolic link to \"../a.txt\" leads out of the folder: not created\n" + Prefix +
               "dirlink: Symbolic link to \"/tm\" leads out of the folder: not created\n";
    };
    fs::create_directories(Dir / "layer");
    const TLayerResult Layer = ThroughLayer(Path, Dir / "layer");
    ASSERT_TRUE(Layer.Opened) << Layer.Refusal;
    EXPECT_EQ(Layer.Failures, Refusals(""));
    EXPECT_EQ(test::ListTree(Layer.Destination), (std::vector<std::string>{"dir", "file.txt"}));
    fs::create_directories(Dir / "cli");
    const TCliResult Cli = ThroughCli(Path, Dir / "cli");
    EXPECT_EQ(Cli.Exit, 4);
    EXPECT_EQ(Cli.Err, Refusals("dozidevo-cli: "));
    EXPECT_EQ(test::ListTree(Cli.Out), (std::vector<std::string>{"dir", "file.txt"}));
}

// Cancel is honoured within the data of an item: what is cut off leaves
// nothing, what came before stays, and the extraction ends quietly.
TEST_F(RarFixtures, CancelInsideAnItemLeavesNoPartialFile)
{
    const std::string Named = Dir / "in/rar5_multiarchive.rar";
    fs::create_directories(Dir / "out");
    std::unique_ptr<TDzDecompressArchive> Archive = OpenArchiveByTrial(Named);
    ASSERT_NE(Archive, nullptr);
    std::atomic<bool> Cancel{false};
    std::vector<std::pair<int64_t, int64_t>> Reports;
    RunExtraction(
        *Archive, Named, Dir / "out", L"", Cancel,
        [&](int64_t Position, int64_t Maximum) {
            Reports.emplace_back(Position, Maximum);
            if (Position > 200000)
                Cancel = true;
        },
        {}, false, 1, dz::test::ChoiceOf(TPlacement::ArchiveFolder));
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.back().second, 144608 + 365672);
    const std::string Bin = ExtractionDestination(Dir / "out", Named) + "/home/antek/temp/build/unrar5/libarchive/bin";
    EXPECT_EQ(Sha256(Bin + "/bsdcat_test"), "b858933c12f1b907dac93a9428ae266c9fcb95df5cb88586fcd752a05305e1eb");
    EXPECT_FALSE(fs::exists(Bin + "/bsdtar_test"));
}

// One bit flipped in stored data (a file's, a RAR 2.9/4 link's target, each
// volume's part of a split file) fails that item alone with "CRC error":
// its file is not left, the others are written, the run ends with exit 4.
// libarchive checks none of these.
TEST_F(RarFixtures, DamagedStoredDataFailsItsItem)
{
    const auto Manifest = ReadManifest();
    struct TCase {
        std::string Archive;  // the first volume
        std::string Damaged;  // the file whose byte is flipped
        size_t At;            // inside the item's data
        std::string Item;
        std::set<std::string> Absent;
    };
    const std::string Html = "LibarchiveAddingTest.html";
    const std::string Split = "rar_multivolume_single_file.part";
    const TCase Cases[] = {
        {"rar.rar", "rar.rar", 75, "test.txt", {"test.txt"}},
        {"rar.rar", "rar.rar", 145, "testlink", {"testlink"}},
        {Split + "1.rar", Split + "1.rar", 3000, Html, {Html}},
        {Split + "1.rar", Split + "2.rar", 3000, Html, {Html}},
        {Split + "1.rar", Split + "3.rar", 6400, Html, {Html}},
        {"rar5_stored.rar", "rar5_stored.rar", 80, "helloworld.txt", {"helloworld.txt"}},
        {"rar5_unicode.rar", "rar5_unicode.rar", 70, "👋🌎.txt", {"👋🌎.txt", "Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt"}},
        {"rar5_encrypted.rar", "rar5_encrypted.rar", 65, "a.txt", {"a.txt"}},
    };
    int N = 0;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Damaged + " byte " + std::to_string(Case.At));
        const fs::path Work = Dir.Path() / ("case" + std::to_string(++N));
        fs::create_directories(Work / "target");
        for (const auto& Volume : test::RarVolumesOf(Fixtures, Case.Archive)) {
            std::string Bytes = test::ReadFile((Fixtures / Volume).string());
            if (Volume == Case.Damaged)
                Bytes[Case.At] = static_cast<char>(Bytes[Case.At] ^ 0x04);
            test::WriteFile((Work / Volume).string(), Bytes);
        }
        const TCliResult Cli = ThroughCli((Work / Case.Archive).string(), (Work / "target").string());
        EXPECT_EQ(Cli.Exit, 4);
        // A hard link to the failed file has nothing to link to.
        const std::string Hard =
            Case.Absent.size() > 1 ? "dozidevo-cli: Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt: Hard link target not found\n" : "";
        const std::string Encrypted =
            Case.Archive == "rar5_encrypted.rar" ? EncryptedItemLines("dozidevo-cli: ") : "";
        EXPECT_EQ(Cli.Err, "dozidevo-cli: " + Case.Item + ": CRC error\n" + Hard + Encrypted);
        // Nothing of the failed item is written; where nothing else is, the
        // destination is not made.
        const auto& Entries = Manifest.at(Case.Archive);
        if (!Cli.Out.empty())
            EXPECT_EQ(TreeDifferences(Cli.Out, Entries, Case.Absent), "");
        else
            EXPECT_EQ(Entries.size(), Case.Absent.size());
    }
}

// The check of stored data: each part but the last against its own CRC, the
// last against the whole file's or its own; every byte there, none more;
// blocks cut anywhere; a gap reads as zeros.
TEST(RarStoredDataCheck, HoldsTheHeadersCrcs)
{
    using libarchive::TRarDataPart;
    const std::string Data = test::BinaryBytes(10000, 7);
    const std::string_view All(Data);
    const uint32_t Whole = Crc32(All);
    const auto Parts = [&](std::vector<std::pair<size_t, uint32_t>> Sizes) {
        std::vector<TRarDataPart> Out;
        for (const auto& [Size, Crc] : Sizes)
            Out.push_back(TRarDataPart{0, 0, Size, Crc, std::nullopt});
        return Out;
    };
    std::string Flipped = Data;
    Flipped[7000] = static_cast<char>(Flipped[7000] ^ 0x01);
    const std::string Zeros(10000, '\0');
    struct TCase {
        const char* What;
        std::vector<TRarDataPart> Parts;
        std::string Given;
        size_t Block;
        bool Passes;
    };
    const std::vector<TCase> Cases = {
        {"one part", Parts({{10000, Whole}}), Data, 65536, true},
        {"one part, blocks of 3", Parts({{10000, Whole}}), Data, 3, true},
        {"one part, a bit flipped", Parts({{10000, Whole}}), Flipped, 4096, false},
        {"one part, a byte short", Parts({{10000, Whole}}), Data.substr(0, 9999), 4096, false},
        {"one part, a byte more", Parts({{10000, Whole}}), Data + "x", 4096, false},
        {"no part", {}, "", 4096, false},
        {"three parts, the last with the whole CRC",
         Parts({{4000, Crc32(All.substr(0, 4000))}, {4000, Crc32(All.substr(4000, 4000))}, {2000, Whole}}), Data, 3000,
         true},
        {"three parts, the last with its own CRC",
         Parts({{4000, Crc32(All.substr(0, 4000))}, {4000, Crc32(All.substr(4000, 4000))},
                {2000, Crc32(All.substr(8000))}}),
         Data, 1, true},
        {"three parts, a bit flipped in the second",
         Parts({{4000, Crc32(All.substr(0, 4000))}, {4000, Crc32(All.substr(4000, 4000))}, {2000, Whole}}), Flipped,
         3000, false},
        {"three parts, the first's CRC wrong", Parts({{4000, 0}, {4000, Crc32(All.substr(4000, 4000))}, {2000, Whole}}),
         Data, 3000, false},
        {"an empty part between", Parts({{4000, Crc32(All.substr(0, 4000))}, {0, 0}, {6000, Whole}}), Data, 2500, true},
        {"an empty file", Parts({{0, 0}}), "", 4096, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        libarchive::TRarStoredDataCheck Check(Case.Parts);
        for (size_t At = 0; At < Case.Given.size(); At += Case.Block)
            Check.Add(static_cast<int64_t>(At), Case.Given.data() + At, std::min(Case.Block, Case.Given.size() - At));
        EXPECT_EQ(Check.Passed(), Case.Passes);
    }
    // Data handed over with a hole, as sparse data comes: the hole counts as zeros.
    const std::vector<TRarDataPart> ZeroParts = Parts({{10000, Crc32(Zeros)}});
    libarchive::TRarStoredDataCheck Holed(ZeroParts);
    Holed.Add(9000, Zeros.data(), 1000);
    EXPECT_TRUE(Holed.Passed());
    libarchive::TRarStoredDataCheck Backwards(ZeroParts);
    Backwards.Add(5000, Zeros.data(), 5000);
    Backwards.Add(0, Zeros.data(), 5000);
    EXPECT_FALSE(Backwards.Passed());
}

// The library's own RAR decoders come first wherever they are present; only
// their absence turns the Rar and Rar5 classes to the second decoder, which
// answers as its class does.
TEST(RarDecoderChoice, FollowsTheCodecLibrarysDecoders)
{
    EXPECT_TRUE(sevenzip::SevenzipHasDecoders({L"Copy", L"LZMA"}));
    const bool DecodesRar = sevenzip::SevenzipHasDecoders({L"Rar1", L"Rar2", L"Rar3"});
    const bool DecodesRar5 = sevenzip::SevenzipHasDecoders({L"Rar5"});
    for (const auto& [Class, Decodes] : {std::pair{&ClassOf<TDzRarDecompressArchive>(), DecodesRar},
                                         std::pair{&ClassOf<TDzRar5DecompressArchive>(), DecodesRar5}}) {
        SCOPED_TRACE(Class->ClassName());
        auto Archive = Class->Create("x.rar", 0, false);
        EXPECT_EQ(dynamic_cast<TDzLibarchiveDecompressArchive*>(Archive.get()) == nullptr, Decodes);
        EXPECT_EQ(&Archive->ArchiveClass(), Class);
    }
}
