// SPDX-License-Identifier: LGPL-2.1-or-later
// Damaged copies of the real RAR archives (cut short, bytes flipped) through
// dozidevo-cli and through the archive layer: no crash, no signal, an exit
// status the program documents (a failure for every copy cut short), a
// message whenever it fails, and nothing written outside the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

#include "unpack/unpack_request.h"
#include "support/test_support.h"
#include "support/run_choice.h"

using namespace dz;
using test::Quoted;
namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = DOZIDEVO_RAR_FIXTURES;

// Every path below Folder that is none of Kept and lies below no destination.
std::vector<std::string> Outside(const fs::path& Folder, const std::vector<fs::path>& Destinations,
                                 const std::vector<fs::path>& Kept)
{
    std::vector<std::string> Out;
    for (const auto& Entry : fs::recursive_directory_iterator(Folder)) {
        const fs::path P = Entry.path();
        if (std::find(Kept.begin(), Kept.end(), P) != Kept.end())
            continue;
        const bool Inside = std::any_of(Destinations.begin(), Destinations.end(), [&](const fs::path& D) {
            const auto Rel = P.lexically_relative(D);
            return !Rel.empty() && *Rel.begin() != "..";
        });
        if (!Inside)
            Out.push_back(P.string());
    }
    return Out;
}

}  // namespace

TEST(HostileRar, DamagedRealArchivesFailCleanly)
{
    if (!fs::exists(Fixtures))
        FAIL() << "no RAR fixtures at " << Fixtures;
    int Runs = 0;
    for (const auto& Entry : fs::directory_iterator(Fixtures)) {
        if (Entry.path().extension() != ".rar" || Entry.path().string().find(".part") != std::string::npos)
            continue;
        const std::string Original = test::ReadFile(Entry.path().string());
        for (int Variant = 0; Variant < 8; ++Variant) {
            std::string Damaged = Original;
            if (Variant < 4) {
                Damaged.resize(Original.size() * static_cast<size_t>(Variant + 1) / 5);
            } else {
                for (size_t P = static_cast<size_t>(Variant) * 5; P < Damaged.size(); P += Damaged.size() / 7 + 3)
                    Damaged[P] = static_cast<char>(Damaged[P] ^ 0xA5);
            }
            SCOPED_TRACE(Entry.path().filename().string() + " variant " + std::to_string(Variant));
            test::TempDir Dir;
            const std::string Archive = Dir / "work/damaged.rar";
            fs::create_directories(Dir / "work/target");
            fs::create_directories(Dir / "work/layer");
            test::WriteFile(Archive, Damaged);

            int Exit = -1;
            // Asked for the archive's folder, where everything must lie.
            test::Capture(Quoted(test::CliPath()) + " -q --folder " + Quoted(Archive) + " " + Quoted(Dir / "work/target") +
                              " 2>" + Quoted(Dir / "stderr"),
                          &Exit);
            // A copy cut short is damaged wherever the cut falls; flipped bytes may
            // hit what no check covers.
            if (Variant < 4) {
                EXPECT_TRUE(Exit == 3 || Exit == 4) << "exit " << Exit;
            } else {
                EXPECT_TRUE(Exit == 0 || Exit == 3 || Exit == 4) << "exit " << Exit;
            }
            if (Exit != 0) {
                EXPECT_NE(test::ReadFile(Dir / "stderr"), "");
            }

            std::unique_ptr<TDzDecompressArchive> Opened = OpenArchiveByTrial(Archive);
            if (Opened) {
                const std::atomic<bool> Cancel{false};
                (void)test::ErrorTextOf(
                    [&] { RunExtraction(*Opened, Archive, Dir / "work/layer", L"", Cancel, nullptr, {}, false, 1,
                                        dz::test::ChoiceOf(TPlacement::ArchiveFolder)); });
            }
            const fs::path Work = Dir.Path() / "work";
            EXPECT_EQ(Outside(Work, {Work / "target/damaged", Work / "layer/damaged"},
                              {Archive, Work / "target", Work / "layer", Work / "target/damaged", Work / "layer/damaged"}),
                      std::vector<std::string>{});
            ++Runs;
        }
    }
    EXPECT_GE(Runs, 8 * 9);
}
