// SPDX-License-Identifier: LGPL-2.1-or-later
// Damaged archives of every format with a data check: a known tree archived
// by the Debian tool, then single bits flipped and the file cut at fixed
// places, each copy extracted by dozidevo-cli on one thread and on four.
// What must hold for every copy: exit 0 means every file is the source's;
// otherwise every file kept with other bytes is named; never a signal; no
// private folder left behind; nothing outside the placed result. Formats
// without a data check need only the last three.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace dz;
using dz::test::Quoted;
using dz::test::TempDir;

namespace {

struct TFormat {
    const char* Label;
    const char* Tool;  // skipped when absent
    // Run inside a folder holding "tree/" (the source) and "pkg/" (the same
    // files for dpkg-deb, with DEBIAN/control); writes the archive as Archive.
    const char* Make;
    const char* Archive;
    // The source's files lie below this folder of the placed result.
    const char* Below;
    bool Checked;
};

const TFormat Formats[] = {
    {"zip deflate", "zip", "cd tree && zip -qr ../s.zip .", "s.zip", "", true},
    {"zip stored", "zip", "cd tree && zip -0 -qr ../s.zip .", "s.zip", "", true},
    {"7z solid", "7z", "cd tree && 7z a -bd -ms=on ../s.7z . >/dev/null", "s.7z", "", true},
    {"7z non-solid", "7z", "cd tree && 7z a -bd -ms=off ../s.7z . >/dev/null", "s.7z", "", true},
    {"tar.gz", "gzip", "tar -C tree -cf - . | gzip -c >s.tar.gz", "s.tar.gz", "", true},
    {"tar.xz", "xz", "tar -C tree -cf - . | xz -c >s.tar.xz", "s.tar.xz", "", true},
    {"tar.zst", "zstd", "tar -C tree -cf - . | zstd -qc >s.tar.zst", "s.tar.zst", "", true},
    {"tar.bz2", "bzip2", "tar -C tree -cf - . | bzip2 -c >s.tar.bz2", "s.tar.bz2", "", true},
    {"deb", "dpkg-deb", "dpkg-deb --root-owner-group -Zxz --build pkg s.deb >/dev/null", "s.deb", "opt/s", true},
    {"rpm", "rpmbuild",
     "rpmbuild -bb --quiet --define \"_topdir $PWD/top\" --define '_binary_payload w6.xzdio'"
     " --define '__os_install_post %{nil}' --define '_build_id_links none' s.recipe >/dev/null"
     " && mv top/RPMS/noarch/s-1.0-1.noarch.rpm s.rpm",
     "s.rpm", "s", true},
    {"tar", "tar", "tar -C tree -cf s.tar .", "s.tar", "", false},
    {"cpio", "cpio", "cd tree && find . -mindepth 1 | cpio -o -H newc --quiet >../s.cpio", "s.cpio", "", false},
    {"iso", "genisoimage", "genisoimage -quiet -R -o s.iso tree", "s.iso", "", false},
};

void PrintTo(const TFormat& Format, std::ostream* Out)
{
    *Out << Format.Label;
}

// Files (relative path -> bytes) below Root.
std::map<std::string, std::string> FilesBelow(const std::string& Root)
{
    std::map<std::string, std::string> Files;
    for (const auto& [Path, Content] : test::Snapshot(Root))
        if (Content != "<dir>")
            Files[Path] = Content;
    return Files;
}

void MakeSource(const TempDir& Dir)
{
    test::WriteFile(Dir / "tree/a.txt", "alpha\n");
    test::WriteFile(Dir / "tree/c.bin", test::BinaryBytes(120000, 3));
    test::WriteFile(Dir / "tree/sub/d.txt", std::string(3000, 'd'));
    test::WriteFile(Dir / "tree/sub/e.bin", test::BinaryBytes(40000, 9));
    test::MustRun("seq 1 40000 >tree/b.txt && seq 7 9000 >tree/sub/f.txt"
                  " && mkdir -p pkg/DEBIAN pkg/opt && cp -r tree pkg/opt/s"
                  " && printf 'Package: s\\nVersion: 1.0\\nArchitecture: all\\nMaintainer: t <t@example.com>\\n"
                  "Description: s\\n' >pkg/DEBIAN/control",
                  Dir.Path().string());
    test::WriteFile(Dir / "s.recipe", "Name: s\nVersion: 1.0\nRelease: 1\nSummary: s\nLicense: MIT\n"
                                      "BuildArch: noarch\n%description\ns\n%install\n"
                                      "mkdir -p %{buildroot}/s && cp -a " +
                                          Dir / "tree/." + " %{buildroot}/s/\n%files\n/s\n");
}

// The damaged copies of Bytes: single bits flipped at places spread over the
// file, and the file cut at a few lengths.
std::vector<std::pair<std::string, std::string>> DamagedCopies(const std::string& Bytes)
{
    std::vector<std::pair<std::string, std::string>> Copies;
    constexpr size_t Flips = 24;
    for (size_t I = 0; I < Flips; ++I) {
        const size_t At = (Bytes.size() - 1) * I / (Flips - 1);
        std::string Copy = Bytes;
        Copy[At] = static_cast<char>(Copy[At] ^ (1 << (I % 8)));
        Copies.emplace_back("bit " + std::to_string(I % 8) + " of byte " + std::to_string(At), Copy);
    }
    for (const size_t Keep : {Bytes.size() / 4, Bytes.size() / 2, Bytes.size() * 3 / 4, Bytes.size() - 1})
        Copies.emplace_back("cut to " + std::to_string(Keep), Bytes.substr(0, Keep));
    return Copies;
}

}  // namespace

class DamageSweep : public ::testing::TestWithParam<TFormat> {};

TEST_P(DamageSweep, ExitZeroMeansRightBytesAndEveryWrongFileIsNamed)
{
    const TFormat& Format = GetParam();
    if (!test::ToolExists(Format.Tool))
        GTEST_SKIP() << Format.Tool << " is not installed";
    TempDir Dir;
    MakeSource(Dir);
    test::MustRun(Format.Make, Dir.Path().string());
    const auto Source = FilesBelow(Dir / "tree");
    const std::string Whole = test::ReadFile(Dir / Format.Archive);
    ASSERT_FALSE(Whole.empty());
    int Failed = 0;
    for (const auto& [Damage, Bytes] : DamagedCopies(Whole)) {
        test::WriteFile(Dir / Format.Archive, Bytes);
        for (const char* Jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string(Format.Label) + ", " + Damage + ", -j " + Jobs);
            TempDir Target;
            // Into the archive's folder, whatever of the tree survived the damage.
            const test::CliResult Run =
                test::RunCli(Dir, std::string("-q --folder -j ") + Jobs + " " + Quoted(Dir / Format.Archive) + " " +
                                      Quoted(Target.Path()));
            const int Exit = Run.Exit;
            const std::string& Out = Run.Out;
            const std::string& Err = Run.Err;
            ASSERT_TRUE(Exit == 0 || Exit == 3 || Exit == 4) << "exit " << Exit << "\n" << Err;
            // Only the placed result lies in the target: no private folder.
            const std::vector<std::string> Top = test::ListTree(Target.Path().string());
            std::vector<std::string> Placed;
            for (const auto& Path : Top)
                if (Path.find('/') == std::string::npos)
                    Placed.push_back(Path);
            ASSERT_LE(Placed.size(), 1u) << Err;
            for (const auto& Name : Placed)
                ASSERT_NE(Name.rfind(".dozidevo-", 0), 0u) << Err;
            // Not opened, or nothing written whole: nothing is placed.
            if (Exit == 3 || Out.empty()) {
                EXPECT_TRUE(Placed.empty()) << Err;
                EXPECT_NE(Exit, 0);
                continue;
            }
            if (!Format.Checked)
                continue;
            const std::string Result = Out.substr(0, Out.size() - 1);
            const std::string Root = std::string(Format.Below).empty() ? Result : Result + "/" + Format.Below;
            const auto Got = FilesBelow(Root);
            if (Exit == 0) {
                EXPECT_EQ(Got, Source) << "exit 0 with other files";
                Failed += Got != Source;
                continue;
            }
            for (const auto& [Path, Content] : Got) {
                const auto Known = Source.find(Path);
                if (Known != Source.end() && Known->second == Content)
                    continue;
                const bool Named = Err.find(Path + ": ") != std::string::npos;
                EXPECT_TRUE(Named) << Path << " kept with wrong bytes, unnamed:\n" << Err;
                Failed += !Named;
            }
        }
    }
    EXPECT_EQ(Failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, DamageSweep, ::testing::ValuesIn(Formats),
                         [](const ::testing::TestParamInfo<TFormat>& Info) {
                             std::string Name;
                             for (const char C : std::string(Info.param.Label))
                                 Name += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
                             return Name;
                         });
