// SPDX-License-Identifier: LGPL-2.1-or-later
// Cancel from another thread at random points of a long extraction, the way
// the window's Cancel button does it: the worker runs RunExtraction, the main
// thread raises the flag. Whatever the moment, the extraction must end
// normally, let go of the archive, keep every item already written intact
// and leave nothing of the item it was writing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "unpack/unpack_request.h"
#include "support/test_support.h"

using namespace dz;
using dz::test::TempDir;

namespace {

constexpr int Rounds = 100;

// Many small files in a few folders, with a few large ones among them, so
// that a cancel lands between items as often as inside one; and, when
// LargeMiB is given, one file of that size.
void MakeLongTree(const std::string& Root, int LargeMiB)
{
    if (LargeMiB > 0)
        test::WriteFile(Root + "/d1/largest.bin", test::BinaryBytes(static_cast<size_t>(LargeMiB) << 20, 77));
    std::mt19937 Sizes(20240611);
    for (int I = 0; I < 300; ++I) {
        const std::string Name = Root + "/d" + std::to_string(I % 20) + "/f" + std::to_string(I) + ".dat";
        test::WriteFile(Name, test::BinaryBytes(Sizes() % 4000, static_cast<uint32_t>(I) + 1));
    }
    test::WriteFile(Root + "/d3/empty.dat", "");
    for (int I = 0; I < 3; ++I)
        test::WriteFile(Root + "/d" + std::to_string(I * 7) + "/large" + std::to_string(I) + ".bin",
                        test::BinaryBytes(1 << 20, 1000 + static_cast<uint32_t>(I)));
}

// Relative path -> content ("<dir>" for folders); cheaper than a canonical
// relative path per entry, which a hundred rounds would feel.
std::map<std::string, std::string> TreeContents(const std::string& Root)
{
    std::map<std::string, std::string> Out;
    if (!test::fs::exists(Root))
        return Out;
    for (const auto& Entry : test::fs::recursive_directory_iterator(Root)) {
        const std::string Rel = Entry.path().string().substr(Root.size() + 1);
        Out[Rel] = Entry.is_directory() ? "<dir>" : test::ReadFile(Entry.path().string());
    }
    return Out;
}

int OpenDescriptorCount()
{
    int Count = 0;
    for ([[maybe_unused]] const auto& Entry : test::fs::directory_iterator("/proc/self/fd"))
        ++Count;
    return Count;
}

uint32_t ChosenSeed()
{
    if (const char* Given = std::getenv("DOZIDEVO_CANCEL_SEED"))
        return static_cast<uint32_t>(std::strtoul(Given, nullptr, 10));
    return std::random_device{}();
}

struct CancelCase {
    const char* Label;
    const char* MakeCommand;  // run inside the tree; writes ../<ArchiveName>
    const char* ArchiveName;
    const char* FolderName;  // what the archive is unpacked into
    const char* TestName;
    unsigned Threads = 1;  // of the extraction
    int LargeMiB = 0;      // one file of this size beside the others
};

void PrintTo(const CancelCase& C, std::ostream* Out)
{
    *Out << C.Label;
}

class CancelAtRandomPoints : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelAtRandomPoints, KeepsWrittenItemsAndLeavesNoPartialFile)
{
    const CancelCase& C = GetParam();
    TempDir Dir;
    const std::string Tree = Dir / "tree";
    MakeLongTree(Tree, C.LargeMiB);
    // The large file written behind the decoder, however many processors
    // this machine has.
    if (C.LargeMiB > 0)
        ::setenv("DOZIDEVO_WRITE_BEHIND", "1", 1);
    struct TUnset {
        ~TUnset() { ::unsetenv("DOZIDEVO_WRITE_BEHIND"); }
    } Unset;
    test::MustRun(C.MakeCommand, Tree);
    const std::string ArchivePath = Dir / C.ArchiveName;
    const std::string Target = Dir / "out";
    test::fs::create_directories(Target);
    const std::string Destination = Target + "/" + C.FolderName;
    const auto Source = TreeContents(Tree);

    const uint32_t Seed = ChosenSeed();
    std::printf("cancel seed %u (DOZIDEVO_CANCEL_SEED=%u repeats the choice of moments)\n", Seed, Seed);
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<double> Share(0.0, 1.1);
    std::uniform_int_distribution<int> ExtraMicroseconds(0, 300);

    int Cancelled = 0;
    int Completed = 0;
    size_t FewestKept = Source.size();
    size_t MostKept = 0;
    for (int Round = 0; Round < Rounds; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round) + ", seed " + std::to_string(Seed));
        // Below 2 % the flag is up before the worker starts; beyond 100 %
        // the extraction may finish first.
        const double CancelShare = Share(Random);
        const auto Extra = std::chrono::microseconds(ExtraMicroseconds(Random));

        const int DescriptorsBefore = OpenDescriptorCount();
        std::unique_ptr<TDzDecompressArchive> Archive = OpenArchiveByTrial(ArchivePath);
        ASSERT_TRUE(Archive);

        std::atomic<bool> CancelRequested{false};
        std::atomic<int64_t> Position{0};
        std::atomic<int64_t> Maximum{0};
        std::atomic<bool> Finished{false};
        std::string Error;
        bool WasCancelled = false;
        const TExtractionProgress OnProgress = [&](int64_t P, int64_t M) {
            Maximum.store(M);
            Position.store(P);
        };
        if (CancelShare < 0.02)
            CancelRequested.store(true);
        std::thread Worker([&] {
            try {
                WasCancelled = RunExtraction(*Archive, ArchivePath, Target, L"", CancelRequested, OnProgress, {},
                                             false, C.Threads)
                                   .Cancelled;
            } catch (const std::exception& E) {
                Error = E.what();
            } catch (...) {
                Error = "(not a std::exception)";
            }
            Finished.store(true);
        });
        while (!CancelRequested.load() && !Finished.load()) {
            const int64_t Max = Maximum.load();
            if (Max > 0 && static_cast<double>(Position.load()) >= CancelShare * static_cast<double>(Max)) {
                std::this_thread::sleep_for(Extra);
                CancelRequested.store(true);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        Worker.join();

        ASSERT_EQ(Error, "") << "RunExtraction raised instead of returning";
        Archive.reset();
        EXPECT_EQ(OpenDescriptorCount(), DescriptorsBefore) << "files left open after the archive was destroyed";

        const auto Kept = TreeContents(Destination);
        bool Intact = true;
        for (const auto& [Path, Content] : Kept) {
            const auto Original = Source.find(Path);
            if (Original == Source.end()) {
                ADD_FAILURE() << "not in the archive: " << Path;
                Intact = false;
            } else if (Original->second != Content) {
                ADD_FAILURE() << Path << ": " << Content.size() << " bytes differ from the " << Original->second.size()
                              << " archived ones (a partial or damaged item)";
                Intact = false;
            }
        }
        if (WasCancelled) {
            ++Cancelled;
        } else {
            ++Completed;
            EXPECT_EQ(Kept.size(), Source.size()) << "an extraction that was not cancelled wrote everything";
        }
        ASSERT_TRUE(Intact) << "cancel at " << CancelShare * 100 << " % of the progress";
        FewestKept = std::min(FewestKept, Kept.size());
        MostKept = std::max(MostKept, Kept.size());
        test::fs::remove_all(Destination);
    }
    std::printf("%s: %d cancelled, %d finished first; %zu to %zu of %zu entries written\n", C.Label, Cancelled,
                Completed, FewestKept, MostKept, Source.size());
}

const CancelCase Cases[] = {
    {"solid 7z", "7z a -bd -mx=1 -ms=on ../long.7z * >/dev/null", "long.7z", "long", "Solid7z"},
    {"zip", "zip -qr -1 ../long.zip .", "long.zip", "long", "Zip"},
    // A large item's bytes are written behind the decoder: a cancel inside
    // it stops the writing too, and nothing of it stays.
    {"zip with a large stored item", "zip -qr -0 ../long.zip .", "long.zip", "long", "ZipLargeStoredItem", 1, 48},
    // Every thread must stop at its next report and keep only whole items.
    {"zip, 4 threads", "zip -qr -1 ../long.zip .", "long.zip", "long", "ZipFourThreads", 4},
    {"non-solid 7z, 4 threads", "7z a -bd -mx=1 -ms=off ../long.7z * >/dev/null", "long.7z", "long",
     "NonSolid7zFourThreads", 4},
    // Decoded on a thread of its own while the tar's files are written.
    {"tar.gz", "tar -czf ../long.tar.gz .", "long.tar.gz", "long", "TarGz"},
    // Decoded by libarchive's filter as the tar's files are written.
    {"tar.lz", "tar -cf - . | lzip -1 >../long.tar.lz", "long.tar.lz", "long", "TarLz"},
    {"tar.lz4", "tar -cf - . | lz4 -q >../long.tar.lz4", "long.tar.lz4", "long", "TarLz4"},
    // The payload decoded likewise, its cpio taken apart in order; the
    // package's one folder long/ takes the destination's place.
    {"rpm",
     "printf 'Name: long\\nVersion: 1\\nRelease: 1\\nSummary: s\\nLicense: none\\nBuildArch: noarch\\n"
     "%%description\\ns\\n%%install\\nmkdir -p %%{buildroot}/long\\ncp -a %s/. %%{buildroot}/long/\\n"
     "%%files\\n/long\\n' \"$PWD\" >../long.recipe && rpmbuild -bb --quiet --define \"_topdir $PWD/../rpm\""
     " --define '_binary_payload w9.gzdio' --define '__os_install_post %{nil}' --define '_build_id_links none'"
     " ../long.recipe >/dev/null && mv ../rpm/RPMS/noarch/long-1-1.noarch.rpm ../long.rpm",
     "long.rpm", "long", "Rpm"},
};

INSTANTIATE_TEST_SUITE_P(Archives, CancelAtRandomPoints, ::testing::ValuesIn(Cases),
                         [](const auto& Info) { return std::string(Info.param.TestName); });

}  // namespace
