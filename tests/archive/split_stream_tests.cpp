// SPDX-License-Identifier: LGPL-2.1-or-later
// The split-volume stream over in-memory volumes (reads, writes, seeks, size)
// and over the numbered volumes of real split archives.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "archive/split_stream.h"
#include "memory_stream.h"
#include "platform/dz_error.h"
#include "platform/file_stream.h"
#include "support/test_support.h"
#include "test_archive_class.h"

using namespace dz;
using dz::test::TempDir;
using dz::test::TMemoryStream;

namespace {

// Distinct bytes, so that a byte read tells the joined position it came from.
std::string Pattern(size_t Size, size_t From = 0)
{
    std::string Out(Size, '\0');
    // The values wrap after 250: Pattern(5, 248) is 248, 249, 250, 0, 1. The in-memory volume sets
    // here hold at most 30 bytes, so no value occurs twice in one of them.
    for (size_t I = 0; I < Size; ++I)
        Out[I] = static_cast<char>((From + I) % 251);
    return Out;
}

// In-memory volumes behind a split stream, with a log of what was asked of
// the providers ("V2" for volume 2, "L2" for its limit).
struct TVolumes {
    explicit TVolumes(const std::vector<int>& Sizes, int64_t ALimit = 0) : Limit(ALimit)
    {
        // From runs on across the volumes, so sizes {7, 3, 5} are filled with 0..6, 7..9 and
        // 10..14, and the joined bytes count up without a break.
        size_t From = 0;
        for (int Size : Sizes) {
            Streams.push_back(std::make_unique<TMemoryStream>(Pattern(static_cast<size_t>(Size), From)));
            From += static_cast<size_t>(Size);
        }
        // Both providers capture this, so the object has to stay where it was built for as long as
        // its stream is used.
        Stream.VolumeProvider = [this](int32_t Index) -> TStream* {
            // The request is logged before it can fail, so the log also shows requests that threw
            // or found no volume. A request for -1 would match the default FailAt and throw, which
            // shows up a stream that passes its "no volume" index on.
            Asked.push_back("V" + std::to_string(Index));
            if (Index == FailAt)
                throw EFileStreamError("Cannot open file \"v" + std::to_string(Index) + "\"");
            return Index >= 0 && Index < static_cast<int32_t>(Streams.size()) ? Streams[Index].get() : nullptr;
        };
        // Every volume gets the same limit, and 0 stands for no limit. The index is not checked,
        // since the limit of a missing volume is asked for as well.
        Stream.SizeLimitProvider = [this](int32_t Index) {
            Asked.push_back("L" + std::to_string(Index));
            return this->Limit;
        };
    }
    std::string Joined() const
    {
        // Takes the bytes straight from the volumes, leaving positions, call counts and the log as
        // they were.
        std::string Out;
        for (const auto& S : Streams)
            Out += S->Data;
        return Out;
    }
    std::string Read(int32_t Count)
    {
        // The string is cut to the count the stream reports, so a result shorter than Count means
        // that the volumes ran out.
        std::string Out(static_cast<size_t>(Count), '\0');
        Out.resize(static_cast<size_t>(Stream.Read(Out.data(), Count)));
        return Out;
    }
    // The stream's idea of where it stands must match its volume's.
    void ExpectAt(int64_t Position, int32_t Index, int64_t VolumePosition) const
    {
        EXPECT_EQ(Stream.Position, Position);
        EXPECT_EQ(Stream.VolumeIndex, Index);
        EXPECT_EQ(Stream.VolumePosition, VolumePosition);
        // Stops the helper before a negative index reaches Streams below. It ends this helper
        // alone; the calling test goes on.
        ASSERT_GE(Index, 0);
        EXPECT_EQ(Stream.Volume, Streams[Index].get());
        EXPECT_EQ(Streams[Index]->Pos, VolumePosition);
    }

    std::vector<std::unique_ptr<TMemoryStream>> Streams;
    int64_t Limit;
    int32_t FailAt = -1;
    std::vector<std::string> Asked;
    // Declared last and so destroyed first: the volumes it points to are still alive at that
    // moment.
    TDzDynamicSplitStream Stream{false};
};

using TLog = std::vector<std::string>;

}  // namespace

TEST(SplitStreamRead, CrossesVolumesWithOneCallEach)
{
    TVolumes V({10, 10, 10});
    // 25 bytes are 10 + 10 + 5, which leaves the third volume half read.
    EXPECT_EQ(V.Read(25), V.Joined().substr(0, 25));
    V.ExpectAt(25, 2, 5);
    for (const auto& S : V.Streams)
        EXPECT_EQ(S->ReadCalls, 1);
    // Each volume is asked for before its limit, and only when reached.
    EXPECT_EQ(V.Asked, (TLog{"V0", "L0", "V1", "L1", "V2", "L2"}));
}

TEST(SplitStreamRead, AtTheEndOfTheLastVolumeGivesNothing)
{
    TVolumes V({10, 10, 10});
    EXPECT_EQ(V.Read(30).size(), 30u);
    V.Asked.clear();
    EXPECT_EQ(V.Read(5), "");
    V.ExpectAt(30, 2, 10);
    // The stream looks for a volume 3 before it gives up. Finding none, it stays at the end of
    // volume 2, as checked above.
    EXPECT_EQ(V.Asked, (TLog{"V3", "L3"}));
}

TEST(SplitStreamRead, NoVolumeAtAll)
{
    TVolumes V(std::vector<int>{});
    EXPECT_EQ(V.Read(5), "");
    EXPECT_EQ(V.Stream.Write("abc", 3), 0);
    EXPECT_EQ(V.Stream.GetSize(), 0);
    // With no volume to stand in the position cannot move, so the seek answers 0 and not the 7
    // asked for.
    EXPECT_EQ(V.Stream.Seek(7, soBeginning), 0);
    EXPECT_EQ(V.Stream.VolumeIndex, -1);
    EXPECT_EQ(V.Stream.Volume, nullptr);
}

TEST(SplitStreamSelect, MinusOneIsTheFirstVolumeAndAMissingOneChangesNothing)
{
    TVolumes V({10, 10});
    ASSERT_TRUE(V.Stream.SelectVolume(-1));
    EXPECT_EQ(V.Stream.VolumeIndex, 0);
    V.Asked.clear();
    EXPECT_TRUE(V.Stream.SelectVolume(0));  // already current: nobody is asked
    EXPECT_TRUE(V.Asked.empty());
    EXPECT_EQ(V.Read(3).size(), 3u);
    // The missing volume is looked up before the current one is given up, so a failed selection
    // costs nothing and reading can go on at byte 3.
    EXPECT_FALSE(V.Stream.SelectVolume(5));
    EXPECT_EQ(V.Asked, (TLog{"V5", "L5"}));
    V.ExpectAt(3, 0, 3);
    // A provider that raises leaves the current volume as it was.
    V.FailAt = 1;
    EXPECT_THROW(V.Stream.SelectVolume(1), EFileStreamError);
    V.ExpectAt(3, 0, 3);
}

TEST(SplitStreamSeek, Table)
{
    struct Case {
        const char* Name;
        std::vector<int> Sizes;
        int64_t Limit;
        int32_t StartAt;  // reached by reading this many bytes from the start
        int64_t Offset;
        uint16_t Origin;
        int64_t Result;
        int32_t Index;
        int64_t VolumePosition;
    };
    // A target on a boundary depends on the limit: 10 is the start of volume 1 with limit 10, but
    // the end of volume 0 without one. A target below zero becomes 0 when the seek starts in a
    // later volume, while from inside the first volume the place is kept (5 stays 5). Past the end
    // the last volume takes the excess: 40 is volume 2 at 40 - 20 = 20. With a limit and no next
    // volume the seek stops at that limit, so 15 becomes 10.
    const std::vector<Case> Cases = {
        {"back inside the previous volume", {10, 10, 10}, 0, 12, -5, soCurrent, 7, 0, 7},
        {"back before the first volume from a later one", {10, 10, 10}, 0, 12, -20, soCurrent, 0, 0, 0},
        {"back before the first volume from inside it", {10, 10, 10}, 0, 5, -10, soCurrent, 5, 0, 5},
        {"negative target from the start", {10, 10, 10}, 0, 0, -5, soBeginning, 0, 0, 0},
        {"nothing to move", {10, 10, 10}, 0, 12, 0, soCurrent, 12, 1, 2},
        {"limit reached exactly", {10, 10, 10}, 10, 0, 10, soBeginning, 10, 1, 0},
        {"limits crossed twice", {10, 10, 10}, 10, 0, 25, soBeginning, 25, 2, 5},
        {"limit without a next volume", {10}, 10, 3, 15, soBeginning, 10, 0, 10},
        {"forward into a later volume", {10, 10, 10}, 0, 0, 25, soBeginning, 25, 2, 5},
        {"forward from the middle", {10, 10, 10}, 0, 12, 10, soCurrent, 22, 2, 2},
        {"forward to a volume's end stays in it", {10, 10, 10}, 0, 0, 10, soBeginning, 10, 0, 10},
        {"the end", {10, 10, 10}, 0, 0, 0, soEnd, 30, 2, 10},
        {"from the end back into the middle", {10, 10, 10}, 0, 0, -15, soEnd, 15, 1, 5},
        {"past the end of the last volume", {10, 10, 10}, 0, 0, 40, soBeginning, 40, 2, 20},
        {"volumes of unequal sizes", {7, 3, 5}, 0, 0, 9, soBeginning, 9, 1, 2},
        {"back across unequal sizes", {7, 3, 5}, 0, 14, -13, soCurrent, 1, 0, 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVolumes V(C.Sizes, C.Limit);
        ASSERT_EQ(V.Read(C.StartAt).size(), static_cast<size_t>(C.StartAt));
        EXPECT_EQ(V.Stream.Seek(C.Offset, C.Origin), C.Result);
        // Has to come before the read below, which moves the stream on.
        V.ExpectAt(C.Result, C.Index, C.VolumePosition);
        const std::string Joined = V.Joined();
        // Shows that the volume itself was moved and not just the bookkeeping. From position 10 at
        // the end of volume 0, this read has to roll over into volume 1.
        const std::string Next = V.Read(1);
        if (C.Result < static_cast<int64_t>(Joined.size()))
            EXPECT_EQ(Next, Joined.substr(static_cast<size_t>(C.Result), 1));
        else
            EXPECT_EQ(Next, "");
    }
}

// Without limits, wherever a seek starts and whatever it aims at, reading
// afterwards gives the joined bytes from the target on.
TEST(SplitStreamSeek, EveryTargetReadsTheJoinedBytesFromThere)
{
    for (const std::vector<int>& Sizes : {std::vector<int>{10, 10, 10}, std::vector<int>{7, 3, 5, 1}}) {
        const std::string Joined = TVolumes(Sizes).Joined();
        const auto Total = static_cast<int32_t>(Joined.size());
        for (int32_t Start = 0; Start <= Total; ++Start) {
            // Three positions past the end are included; from there the read has to give nothing.
            for (int32_t Target = 0; Target <= Total + 3; ++Target) {
                for (uint16_t Origin : {soBeginning, soCurrent, soEnd}) {
                    SCOPED_TRACE(::testing::Message() << "start " << Start << " target " << Target << " origin "
                                                      << Origin);
                    // A new set for each combination, so no place or open volume carries over from
                    // the last one.
                    TVolumes V(Sizes);
                    ASSERT_EQ(V.Read(Start).size(), static_cast<size_t>(Start));
                    // All three origins aim at the same target: with 30 bytes, start 12 and target
                    // 7 the offsets are 7, -5 and -23.
                    const int64_t Offset = Origin == soBeginning ? Target
                                           : Origin == soCurrent ? Target - Start
                                                                 : Target - Total;
                    ASSERT_EQ(V.Stream.Seek(Offset, Origin), Target);
                    // Asks for more than can be left, so one call runs through all the remaining
                    // volumes and stops short at the end.
                    const std::string Rest = V.Read(Total + 5);
                    ASSERT_EQ(Rest, Target < Total ? Joined.substr(static_cast<size_t>(Target)) : "");
                }
            }
        }
    }
}

TEST(SplitStreamSeek, UnknownOriginAndThe32BitSeek)
{
    TVolumes V({10, 10});
    // Caught by hand because the message is checked as well as the class.
    try {
        V.Stream.Seek(0, 3);
        FAIL() << "no error";
    } catch (const EDzStreamError& E) {
        EXPECT_STREQ(E.what(), "Error seeking stream");
    }
    // The same bad origin gives -1 here instead of an exception.
    EXPECT_EQ(V.Stream.Seek32(0, 3), -1);
    EXPECT_EQ(V.Stream.Seek32(-3, soEnd), 17);
    // Past the end of the last volume the position may pass 2^31 - 1.
    EXPECT_EQ(V.Stream.Seek(INT32_MAX, soBeginning), INT32_MAX);
    EXPECT_EQ(V.Stream.Seek32(0, soCurrent), INT32_MAX);
    // The seek itself succeeds and the position moves on to 2147483648; only the result does not
    // fit in 32 bits. A -1 from Seek32 therefore does not prove that the stream stood still.
    EXPECT_EQ(V.Stream.Seek32(1, soCurrent), -1);
    EXPECT_EQ(V.Stream.Position, int64_t{INT32_MAX} + 1);
}

TEST(SplitStreamSize, StopsAtTheFirstEmptyVolumeAndRestoresThePlace)
{
    TVolumes V({10, 10, 0, 10});
    ASSERT_EQ(V.Read(12).size(), 12u);
    V.Asked.clear();
    // 10 + 10, then the empty third volume ends the count: the 10 bytes of the fourth are not
    // included.
    EXPECT_EQ(V.Stream.GetSize(), 20);
    // The last pair is the way back: counting left volume 1, so it has to be asked for again
    // before its position can be restored.
    EXPECT_EQ(V.Asked, (TLog{"V0", "L0", "V1", "L1", "V2", "L2", "V1", "L1"}));
    V.ExpectAt(12, 1, 2);
    EXPECT_EQ(V.Read(1), V.Joined().substr(12, 1));
}

TEST(SplitStreamSize, AsksUpToTheFirstMissingVolume)
{
    TVolumes V({10, 5});
    EXPECT_EQ(V.Stream.GetSize(), 15);
    // Nothing was selected before the size query, and the way back then leads to the start of
    // volume 0.
    EXPECT_EQ(V.Asked, (TLog{"V0", "L0", "V1", "L1", "V2", "L2", "V0", "L0"}));
    V.ExpectAt(0, 0, 0);
}

TEST(SplitStreamSize, ARaisingProviderStillRestoresThePlace)
{
    // The limit matters for SetSize below: 25 bytes in shares of 10 need volume 2, the one that
    // fails. Without a limit the first volume would take the whole size.
    TVolumes V({10, 10, 10}, 10);
    ASSERT_EQ(V.Read(12).size(), 12u);
    V.FailAt = 2;
    EXPECT_THROW(V.Stream.GetSize(), EFileStreamError);
    V.ExpectAt(12, 1, 2);
    EXPECT_THROW(V.Stream.SetSize(25), EFileStreamError);
    V.ExpectAt(12, 1, 2);
}

TEST(SplitStreamWrite, LimitsCutTheDataIntoVolumes)
{
    TVolumes V({0, 0, 0}, 10);
    const std::string Data = Pattern(25);
    EXPECT_EQ(V.Stream.Write(Data.data(), 25), 25);
    EXPECT_EQ(V.Streams[0]->Data, Data.substr(0, 10));
    EXPECT_EQ(V.Streams[1]->Data, Data.substr(10, 10));
    EXPECT_EQ(V.Streams[2]->Data, Data.substr(20, 5));
    for (const auto& S : V.Streams)
        EXPECT_EQ(S->WriteCalls, 1);
    V.ExpectAt(25, 2, 5);
    // With no volume left the write stops short.
    EXPECT_EQ(V.Stream.Write(Data.data(), 25), 5);
    V.ExpectAt(30, 2, 10);
}

TEST(SplitStreamWrite, AVolumeWithoutLimitTakesEverything)
{
    TVolumes V({0, 0});
    const std::string Data = Pattern(25);
    EXPECT_EQ(V.Stream.Write(Data.data(), 25), 25);
    EXPECT_EQ(V.Streams[0]->Data, Data);
    EXPECT_EQ(V.Streams[1]->Data, "");
    // A volume that takes less moves the rest on to the next one.
    V.Streams[0]->WriteBudget = 3;
    EXPECT_EQ(V.Stream.Write(Data.data(), 10), 10);
    EXPECT_EQ(V.Streams[0]->Data, Data + Data.substr(0, 3));
    EXPECT_EQ(V.Streams[1]->Data, Data.substr(3, 7));
    V.ExpectAt(35, 1, 7);
}

TEST(SplitStreamWrite, SetSizeSharesOutBySizeLimits)
{
    TVolumes Limited({0, 0, 0}, 10);
    Limited.Stream.SetSize(25);
    EXPECT_EQ(Limited.Streams[0]->Data.size(), 10u);
    EXPECT_EQ(Limited.Streams[1]->Data.size(), 10u);
    EXPECT_EQ(Limited.Streams[2]->Data.size(), 5u);

    TVolumes Unlimited({10, 10, 10});
    ASSERT_EQ(Unlimited.Read(12).size(), 12u);
    // Without limits the first volume takes the new size and the later ones are left alone: they
    // keep 10 bytes each. The place in volume 1 is kept too, although volume 0 is now shorter.
    Unlimited.Stream.SetSize(5);
    EXPECT_EQ(Unlimited.Streams[0]->Data.size(), 5u);
    EXPECT_EQ(Unlimited.Streams[1]->Data.size(), 10u);
    EXPECT_EQ(Unlimited.Streams[2]->Data.size(), 10u);
    Unlimited.ExpectAt(12, 1, 2);
}

TEST(SplitStreamWrite, AlwaysRepositionMovesTheVolumeFirst)
{
    TVolumes V({10, 10});
    // V only lends its volumes here; this second stream, built with true, does the work. It gets
    // no limit provider and runs without one.
    TDzDynamicSplitStream Stream(true);
    Stream.VolumeProvider = [&](int32_t Index) -> TStream* { return Index < 2 ? V.Streams[Index].get() : nullptr; };
    char Byte = 0;
    ASSERT_EQ(Stream.Seek(4, soBeginning), 4);
    // Trusting the volume's own position would give byte 9 instead of byte 4.
    V.Streams[0]->Pos = 9;  // someone else moved the volume
    ASSERT_EQ(Stream.Read(&Byte, 1), 1);
    EXPECT_EQ(Byte, V.Joined()[4]);
    // The read left the stream at 5, so the write has to land there and not at 0, where the volume
    // now stands.
    V.Streams[0]->Pos = 0;
    ASSERT_EQ(Stream.Write("x", 1), 1);
    EXPECT_EQ(V.Streams[0]->Data[5], 'x');
}

namespace {

// Splits what Folder holds into numbered volumes of Name with the 7z tool;
// answers the volume files in order.
std::vector<std::string> MakeSplitArchive(const TempDir& Dir, const std::string& Folder, const std::string& Name,
                                          const std::string& Switches)
{
    // The tool runs inside Folder, so the archive holds paths relative to it, and "../" puts the
    // volumes beside the folder, where the loop below looks for them.
    dz::test::MustRun("7z a " + Switches + " ../" + Name + " . >/dev/null", Dir / Folder);
    std::vector<std::string> Volumes;
    // Counts .001, .002 and so on up to the first number without a file.
    for (int N = 1;; ++N) {
        char Suffix[16];
        std::snprintf(Suffix, sizeof Suffix, ".%.3d", N);
        if (!std::filesystem::exists(Dir / (Name + Suffix)))
            break;
        Volumes.push_back(Dir / (Name + Suffix));
    }
    return Volumes;
}

}  // namespace

// The numbered volumes of a real split 7z archive read as one stream equal
// to their concatenation, from the start, from the end and in between.
TEST(SplitStreamReal, JoinsTheVolumesOfASplit7zArchive)
{
    TempDir Dir;
    dz::test::WriteFile(Dir / "src/payload.bin", dz::test::BinaryBytes(300000, 5));
    // Stored without compression, 300000 bytes fill more than four volumes of 65536, so the test
    // has several boundaries to cross.
    const auto Names = MakeSplitArchive(Dir, "src", "x.7z", "-mx0 -v64k");
    ASSERT_GE(Names.size(), 4u);
    // Declared before Stream, which holds plain pointers to these files, so that they outlive it.
    std::vector<std::unique_ptr<TFileStream>> Files;
    std::string Concatenated;
    for (const auto& Name : Names) {
        Files.push_back(std::make_unique<TFileStream>(Name, O_RDONLY));
        Concatenated += dz::test::ReadFile(Name);
    }
    const auto Total = static_cast<int64_t>(Concatenated.size());

    TDzDynamicSplitStream Stream(false);
    Stream.VolumeProvider = [&](int32_t Index) -> TStream* {
        return Index < static_cast<int32_t>(Files.size()) ? Files[static_cast<size_t>(Index)].get() : nullptr;
    };
    // The lambda returns a string, so a failed seek is noted with EXPECT; ASSERT would need a void
    // return.
    const auto ReadAt = [&](int64_t At, int32_t Count) {
        EXPECT_EQ(Stream.Seek(At, soBeginning), At);
        std::string Out(static_cast<size_t>(Count), '\0');
        Out.resize(static_cast<size_t>(Stream.Read(Out.data(), Count)));
        return Out;
    };

    // Asked before the first read: the loop below then starts at byte 0 only if the size query put
    // the place back.
    EXPECT_EQ(Stream.GetSize(), Total);
    std::string All;
    // 7777 does not divide 65536, so some of these reads straddle two volumes.
    std::string Chunk(7777, '\0');
    for (int32_t N; (N = Stream.Read(Chunk.data(), 7777)) > 0;)
        All.append(Chunk.data(), static_cast<size_t>(N));
    // Compared inside EXPECT_TRUE, so a mismatch does not print the whole archive.
    EXPECT_TRUE(All == Concatenated);

    EXPECT_EQ(Stream.Seek(0, soEnd), Total);
    EXPECT_EQ(Stream.VolumeIndex, static_cast<int32_t>(Files.size()) - 1);
    EXPECT_EQ(Stream.Seek(0, soBeginning), 0);
    EXPECT_EQ(Stream.VolumeIndex, 0);
    EXPECT_TRUE(ReadAt(0, 64) == Concatenated.substr(0, 64));
    // Starts 100 bytes before the end and asks for 200; both sides come out 100 bytes long.
    EXPECT_TRUE(ReadAt(Total - 100, 200) == Concatenated.substr(static_cast<size_t>(Total - 100)));
    // Reads that straddle each volume boundary, reached by forward and backward seeks.
    int64_t Boundary = 0;
    // The end of the last volume is no boundary, so the loop stops one short.
    for (size_t I = 0; I + 1 < Files.size(); ++I) {
        Boundary += Files[I]->GetSize();
        // 70000 is more than one volume, so those seeks land in a different one. For the first
        // boundary, 65536, the places are 65526, 65536, -4464 (skipped) and 135536.
        for (int64_t At : {Boundary - 10, Boundary, Boundary - 70000, Boundary + 70000}) {
            if (At < 0 || At >= Total)
                continue;
            SCOPED_TRACE(At);
            EXPECT_TRUE(ReadAt(At, 20) == Concatenated.substr(static_cast<size_t>(At), 20));
        }
    }
}
