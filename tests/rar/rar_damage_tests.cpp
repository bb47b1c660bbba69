// SPDX-License-Identifier: LGPL-2.1-or-later
// Single bits flipped in the real RAR archives of the fixtures, wherever
// they fall: signature, headers, stored or compressed data, checksums. Each
// copy is extracted by dozidevo-cli on one thread and on four. What must
// hold for every copy: exit 0 means exactly the undamaged archive's tree;
// otherwise every file or link kept with other bytes is named, and nothing
// is there that the undamaged archive lacks; never a signal; no private
// folder left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rar/rar_fixture_files.h"
#include "support/test_support.h"

using namespace dz;
using test::Quoted;
namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = DOZIDEVO_RAR_FIXTURES;

// One bit at this many places in each fixture file.
constexpr size_t Positions = 40;

struct TRun {
    int Exit = -1;
    std::string Out;  // the destination it printed
    std::string Err;
};

TRun Extract(const fs::path& Archive, const fs::path& Target, const char* Threads)
{
    TRun Run;
    const fs::path ErrFile = Target.string() + ".stderr";
    // Into the archive's folder, the undamaged copy's and the damaged ones' alike.
    Run.Out = test::Capture(Quoted(test::CliPath()) + " -q --folder -j " + Threads + " " + Quoted(Archive.string()) + " " +
                                Quoted(Target.string()) + " 2>" + Quoted(ErrFile.string()),
                            &Run.Exit);
    if (!Run.Out.empty() && Run.Out.back() == '\n')
        Run.Out.pop_back();
    Run.Err = test::ReadFile(ErrFile.string());
    return Run;
}

// What a tree holds, by relative path: "dir", "link:" and its target, or
// "file:" and its bytes; links are not followed.
std::map<std::string, std::string> TreeState(const std::string& Root)
{
    std::map<std::string, std::string> State;
    if (Root.empty() || !fs::exists(Root))
        return State;
    for (const auto& Entry : fs::recursive_directory_iterator(Root)) {
        const std::string Rel = Entry.path().lexically_relative(Root).string();
        if (Entry.is_symlink())
            State[Rel] = "link:" + fs::read_symlink(Entry.path()).string();
        else if (Entry.is_directory())
            State[Rel] = "dir";
        else
            State[Rel] = "file:" + test::ReadFile(Entry.path().string());
    }
    return State;
}

// What is wrong with one run over a damaged copy, one a line; empty when
// nothing. Whole is the undamaged archive's tree.
std::string Faults(const TRun& Run, const fs::path& Target, const std::map<std::string, std::string>& Whole)
{
    std::ostringstream Out;
    if (Run.Exit != 0 && Run.Exit != 3 && Run.Exit != 4)
        Out << "exit " << Run.Exit << "\n";
    const std::map<std::string, std::string> Found = TreeState(Run.Out);
    for (const auto& [Path, Content] : Found) {
        const auto Expected = Whole.find(Path);
        if (Expected == Whole.end())
            Out << Path << ": not in the undamaged archive\n";
        else if (Expected->second != Content &&
                 (Run.Exit == 0 || ("\n" + Run.Err).find("\ndozidevo-cli: " + Path + ": ") == std::string::npos))
            Out << Path << ": other bytes" << (Run.Exit == 0 ? "" : ", and not named") << "\n";
    }
    if (Run.Exit == 0)
        for (const auto& [Path, Content] : Whole)
            if (Found.count(Path) == 0)
                Out << Path << ": missing\n";
    for (const auto& Entry : fs::recursive_directory_iterator(Target))
        if (Entry.path().filename().string().rfind(".dozidevo-", 0) == 0)
            Out << Entry.path().string() << ": left behind\n";
    return Out.str();
}

// The first volume of each archive of the fixtures.
std::vector<std::string> Archives()
{
    std::vector<std::string> Out;
    for (const auto& Entry : fs::directory_iterator(Fixtures)) {
        const std::string Name = Entry.path().filename().string();
        // Later volumes: "x.part2.rar" and on, "x.r00" and on.
        const bool Later = Name.find(".part") != std::string::npos && Name.find(".part1.rar") == std::string::npos;
        if (Entry.path().extension() == ".rar" && !Later)
            Out.push_back(Name);
    }
    std::sort(Out.begin(), Out.end());
    return Out;
}

}  // namespace

// Each fixture file in turn (each volume of a set) with one bit flipped at
// places spread over it: a stride nudged by a few bytes each time, so that
// the flips fall on every kind of field rather than at one place of a record.
TEST(RarDamage, FlippedBitsNeverPassUnnoticed)
{
    if (!fs::exists(Fixtures / "MANIFEST.tsv"))
        FAIL() << "no RAR fixtures at " << Fixtures;
    test::TempDir Dir;
    std::ostringstream Found;
    int Runs = 0, Failed = 0, FaultyRuns = 0;
    size_t Damaged = 0;
    for (const std::string& Archive : Archives()) {
        SCOPED_TRACE(Archive);
        const std::vector<std::string> Volumes = test::RarVolumesOf(Fixtures, Archive);
        std::map<std::string, std::string> Original;
        for (const auto& Volume : Volumes) {
            Original[Volume] = test::ReadFile((Fixtures / Volume).string());
            test::WriteFile(Dir / ("whole/" + Volume), Original[Volume]);
        }
        // The undamaged archive extracts (its encrypted items aside, which
        // no library here decrypts): the tree every damaged copy is held to.
        fs::create_directories(Dir / "whole/target");
        const TRun Undamaged = Extract(Dir / ("whole/" + Archive), Dir / "whole/target", "1");
        std::istringstream Lines(Undamaged.Err);
        for (std::string Line; std::getline(Lines, Line);)
            ASSERT_NE(Line.find("Encrypted RAR items cannot be unpacked here"), std::string::npos) << Line;
        const std::map<std::string, std::string> Whole = TreeState(Undamaged.Out);
        ASSERT_FALSE(Whole.empty());

        for (const auto& Flipped : Volumes) {
            ++Damaged;
            const size_t Size = Original[Flipped].size();
            const size_t Step = std::max<size_t>(Size / Positions, 1);
            for (size_t K = 0; K < Positions; ++K) {
                const size_t At = std::min(K * Size / Positions + (K * 7) % Step, Size - 1);
                const int Bit = static_cast<int>(K % 8);
                for (const char* Threads : {"1", "4"}) {
                    const fs::path Work = Dir.Path() / "flip";
                    fs::remove_all(Work);
                    fs::create_directories(Work / "target");
                    for (const auto& Volume : Volumes) {
                        std::string Copy = Original[Volume];
                        if (Volume == Flipped)
                            Copy[At] = static_cast<char>(Copy[At] ^ (1 << Bit));
                        test::WriteFile((Work / Volume).string(), Copy);
                    }
                    const TRun Run = Extract(Work / Archive, Work / "target", Threads);
                    ++Runs;
                    Failed += Run.Exit != 0 ? 1 : 0;
                    const std::string Wrong = Faults(Run, Work / "target", Whole);
                    // The first few in full: one fault tends to repeat at every flip in its region.
                    if (!Wrong.empty() && ++FaultyRuns <= 12)
                        Found << Flipped << " byte " << At << " bit " << Bit << " -j " << Threads << " (exit "
                              << Run.Exit << "):\n"
                              << Wrong << Run.Err;
                }
            }
        }
        fs::remove_all(Dir / "whole");
    }
    EXPECT_EQ(FaultyRuns, 0) << Found.str();
    // Every fixture file was damaged, and most flips hit something checked:
    // a test that never failed a run would prove nothing.
    size_t Files = 0;
    for (const auto& Entry : fs::directory_iterator(Fixtures))
        Files += test::IsRarVolumeFile(Entry.path()) ? 1 : 0;
    EXPECT_EQ(Damaged, Files);
    EXPECT_EQ(Runs, static_cast<int>(2 * Positions * Files));
    EXPECT_GT(Failed, Runs / 2);
}
