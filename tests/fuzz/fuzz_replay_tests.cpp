// SPDX-License-Identifier: LGPL-2.1-or-later
// Replays the fuzzer's step on fresh archives of every fuzzed format, on
// damaged copies of them, and on every input the fuzzer ever found crashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "fuzz/fuzz_one_input.h"
#include "support/test_support.h"

using namespace dz;
namespace fs = std::filesystem;

namespace {
dz::fuzz::TFuzzOutcome Replay(const std::string& Bytes)
{
    return dz::fuzz::FuzzOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

// Flipped bytes all over, and truncations at several points.
void ReplayDamaged(char Choice, const std::string& Archive)
{
    const std::string Prefix(1, Choice);
    Replay(Prefix + Archive);
    for (size_t Step = 1; Step < 40; ++Step) {
        std::string Damaged = Archive;
        for (size_t P = Step * 7; P < Damaged.size(); P += Damaged.size() / 9 + Step)
            Damaged[P] = static_cast<char>(Damaged[P] ^ (0x5A + Step));
        Replay(Prefix + Damaged);
        Replay(Prefix + Archive.substr(0, Archive.size() * Step / 40));
    }
}
}  // namespace

// What each kept input must do: every one of them is in this table.
TEST(FuzzReplay, RegressionInputs)
{
    struct Expected {
        bool Opened;
        int32_t Items;
        int64_t ItemsWritten;
        std::vector<std::string> ItemFailures;
        const char* ArchiveError;
        const char* Error;
    };
    std::string NotUtf8Name;  // 23 bytes 0xFF, as the library hands them back
    for (int I = 0; I < 23; ++I)
        NotUtf8Name += "\xEE\xBF\xBF";
    const std::map<std::string, Expected> Table = {
        // Two items whose data the library cannot decode: both named, nothing written.
        {"cab-library-leak", {true, 2, 0, {NotUtf8Name + ".txt: Data error", "d/\x7F: Data error"}, "", ""}},
        // libarchive asks for almost 2^64 bytes; the request fails, the item is named.
        {"rar5-libarchive-huge-allocation",
         {true, 1, 0, {"test.bin: Data error"}, "Libarchive: Too small block encountered (0 bytes)", ""}},
    };
    size_t Seen = 0;
    for (const auto& Entry : fs::directory_iterator(fs::path(DOZIDEVO_FUZZ_REGRESSIONS))) {
        if (Entry.path().extension() == ".md")
            continue;
        const std::string Name = Entry.path().filename().string();
        SCOPED_TRACE(Name);
        const auto Found = Table.find(Name);
        ASSERT_NE(Found, Table.end()) << "a kept input without its expected outcome";
        const dz::fuzz::TFuzzOutcome Got = Replay(test::ReadFile(Entry.path().string()));
        EXPECT_EQ(Got.Opened, Found->second.Opened);
        EXPECT_EQ(Got.Items, Found->second.Items);
        EXPECT_EQ(Got.ItemsWritten, Found->second.ItemsWritten);
        EXPECT_EQ(Got.ItemFailures, Found->second.ItemFailures);
        EXPECT_EQ(Got.ArchiveError, Found->second.ArchiveError);
        EXPECT_EQ(Got.Error, Found->second.Error);
        ++Seen;
    }
    EXPECT_EQ(Seen, Table.size());
}

TEST(FuzzReplay, DamagedArchivesOfEveryFuzzedFormat)
{
    test::TempDir Dir;
    const std::string Tree = Dir / "tree";
    test::MakeSampleTree(Tree);
    test::MustRun("ln -s top.txt link && zip -qry ../a.zip . && 7z a -bd ../a.7z . >/dev/null && tar cf ../a.tar . && "
                  "tar cf - . | gzip > ../a.gz && genisoimage -quiet -R -o ../a.iso . && "
                  "gcab -c ../a.cab top.txt bin/blob.bin && tar cf - . | xz >../a.tar.xz && "
                  "tar cf - . | zstd -q >../a.tar.zst && tar cf - . | bzip2 >../a.tar.bz2 && "
                  "find . -mindepth 1 | cpio -o -H newc --quiet >../a.cpio && gzip -c ../a.cpio >../a.cpio.gz",
                  Tree);
    // A package by hand (ar of its three members), and an rpm where rpmbuild is.
    test::MustRun("mkdir deb && cd deb && echo 2.0 >debian-binary && printf 'Package: a\\n' >control && "
                  "tar czf control.tar.gz control && cp ../a.tar.xz data.tar.xz && "
                  "ar rc ../a.deb debian-binary control.tar.gz data.tar.xz",
                  Dir.Path().string());
    if (test::ToolExists("rpmbuild")) {
        test::WriteFile(Dir / "a.recipe", "Name: a\nVersion: 1\nRelease: 1\nSummary: a\nLicense: MIT\n"
                                          "BuildArch: noarch\n%description\na\n%install\nmkdir -p %{buildroot}/a && "
                                          "cp -a " + Tree + "/. %{buildroot}/a/\n%files\n/a\n");
        test::MustRun("rpmbuild -bb --quiet --define \"_topdir $PWD/top\" --define '__os_install_post %{nil}' "
                      "--define '_build_id_links none' a.recipe >/dev/null && mv top/RPMS/noarch/a-1-1.noarch.rpm a.rpm",
                      Dir.Path().string());
    }
    size_t Count = 0;
    const char* const* Extensions = dz::fuzz::FuzzExtensions(&Count);
    for (size_t I = 0; I < Count; ++I) {
        if (std::string(Extensions[I]) == ".rar")
            continue;  // no Debian tool writes RAR: the real archives below
        if (std::string(Extensions[I]) == ".rpm" && !test::ToolExists("rpmbuild"))
            continue;
        const std::string Archive = test::ReadFile(Dir / (std::string("a") + Extensions[I]));
        ASSERT_FALSE(Archive.empty()) << Extensions[I];
        ReplayDamaged(static_cast<char>(I), Archive);
    }
}

// The real RAR archives (a volume alone is a set cut short), damaged the same ways.
TEST(FuzzReplay, DamagedRealRarArchives)
{
    const fs::path Fixtures = DOZIDEVO_RAR_FIXTURES;
    if (!fs::exists(Fixtures))
        FAIL() << "no RAR fixtures at " << Fixtures;
    size_t Count = 0;
    const char* const* Extensions = dz::fuzz::FuzzExtensions(&Count);
    const auto Rar = std::find_if(Extensions, Extensions + Count, [](const char* E) { return std::string(E) == ".rar"; });
    ASSERT_NE(Rar, Extensions + Count);
    int Archives = 0;
    for (const auto& Entry : fs::directory_iterator(Fixtures)) {
        if (Entry.path().extension() != ".rar")
            continue;
        SCOPED_TRACE(Entry.path().string());
        ReplayDamaged(static_cast<char>(Rar - Extensions), test::ReadFile(Entry.path().string()));
        ++Archives;
    }
    EXPECT_GE(Archives, 12);
}
