// Replays the fuzzer's step on fresh archives of every fuzzed format, on
// damaged copies of them, and on every input the fuzzer ever found crashing.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fuzz_one_input.h"
#include "support/test_support.h"

using namespace dz;
namespace fs = std::filesystem;

namespace {
void Replay(const std::string& Bytes)
{
    dz::fuzz::FuzzOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}
}  // namespace

TEST(FuzzReplay, RegressionInputs)
{
    const fs::path Folder = fs::path(DOZIDEVO_FUZZ_REGRESSIONS);
    int Count = 0;
    for (const auto& Entry : fs::directory_iterator(Folder)) {
        if (Entry.path().extension() == ".md")
            continue;
        SCOPED_TRACE(Entry.path().string());
        Replay(test::ReadFile(Entry.path().string()));
        ++Count;
    }
    SUCCEED() << Count << " inputs";
}

TEST(FuzzReplay, DamagedArchivesOfEveryFuzzedFormat)
{
    test::TempDir Dir;
    const std::string Tree = Dir / "tree";
    test::MakeSampleTree(Tree);
    test::MustRun("zip -qr ../a.zip . && 7z a -bd ../a.7z . >/dev/null && tar cf ../a.tar . && "
                  "tar cf - . | gzip > ../a.gz && genisoimage -quiet -R -o ../a.iso . && "
                  "gcab -c ../a.cab top.txt bin/blob.bin",
                  Tree);
    size_t Count = 0;
    const char* const* Extensions = dz::fuzz::FuzzExtensions(&Count);
    for (size_t I = 0; I < Count; ++I) {
        const std::string Archive = test::ReadFile(Dir / (std::string("a") + Extensions[I]));
        ASSERT_FALSE(Archive.empty()) << Extensions[I];
        const std::string Choice(1, static_cast<char>(I));
        Replay(Choice + Archive);
        // Flipped bytes all over, and truncations at several points.
        for (size_t Step = 1; Step < 40; ++Step) {
            std::string Damaged = Archive;
            for (size_t P = Step * 7; P < Damaged.size(); P += Damaged.size() / 9 + Step)
                Damaged[P] = static_cast<char>(Damaged[P] ^ (0x5A + Step));
            Replay(Choice + Damaged);
            Replay(Choice + Archive.substr(0, Archive.size() * Step / 40));
        }
    }
}
