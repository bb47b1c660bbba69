// SPDX-License-Identifier: LGPL-2.1-or-later
// The pipe between the decoding thread and the reader, driven through its own
// API: order across wrap-arounds, a writer held back by a full pipe, and
// either side giving up while the other waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "archive/byte_pipe.h"

using namespace dz;

namespace {

std::vector<uint8_t> Counting(size_t Size)
{
    std::vector<uint8_t> Bytes(Size);
    for (size_t I = 0; I < Size; ++I)
        Bytes[I] = static_cast<uint8_t>(I * 7 + I / 251);
    return Bytes;
}

}  // namespace

TEST(BytePipe, EveryByteComesOutInOrderThroughASmallPipe)
{
    TBytePipe Pipe(1000);
    const std::vector<uint8_t> Sent = Counting(300000);
    std::thread Writer([&] {
        // Odd write sizes, so that writes and reads wrap at different places.
        for (size_t At = 0; At < Sent.size();) {
            const size_t Now = std::min<size_t>(Sent.size() - At, 1 + At % 777);
            ASSERT_TRUE(Pipe.Write(Sent.data() + At, Now));
            At += Now;
        }
        Pipe.CloseWriting();
    });
    std::vector<uint8_t> Got;
    std::vector<uint8_t> Block(613);
    for (size_t N; (N = Pipe.Read(Block.data(), Block.size())) > 0;)
        Got.insert(Got.end(), Block.begin(), Block.begin() + static_cast<std::ptrdiff_t>(N));
    Writer.join();
    EXPECT_EQ(Got, Sent);
}

TEST(BytePipe, AWriterWaitsForRoomAndNeverOverwritesUnreadBytes)
{
    TBytePipe Pipe(100);
    const std::vector<uint8_t> Sent = Counting(250);
    std::atomic<bool> Done{false};
    std::thread Writer([&] {
        EXPECT_TRUE(Pipe.Write(Sent.data(), Sent.size()));
        Done = true;
        // The reader is woken by batches, or by the end: the last few bytes
        // reach it at the end.
        Pipe.CloseWriting();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(Done.load()) << "250 bytes cannot fit a pipe of 100 unread";
    std::vector<uint8_t> Got(250);
    size_t Have = 0;
    for (size_t N = 1; Have < Got.size() && N > 0; Have += N)
        N = Pipe.Read(Got.data() + Have, Got.size() - Have);
    Writer.join();
    EXPECT_TRUE(Done.load());
    EXPECT_EQ(Got, Sent);
}

TEST(BytePipe, AReaderThatGivesUpReleasesAWaitingWriter)
{
    TBytePipe Pipe(64);
    const std::vector<uint8_t> Sent = Counting(1000);
    bool Accepted = true;
    std::thread Writer([&] { Accepted = Pipe.Write(Sent.data(), Sent.size()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Pipe.CloseReading();
    Writer.join();
    EXPECT_FALSE(Accepted);
    uint8_t Byte = 0;
    EXPECT_EQ(Pipe.Read(&Byte, 1), 0u);
    EXPECT_FALSE(Pipe.Write(&Byte, 1));
}

TEST(BytePipe, AWriterThatFinishesLetsTheReaderTakeTheRestThenTheEnd)
{
    TBytePipe Pipe(1 << 20);
    size_t First = 99;
    std::vector<uint8_t> Block(64);
    std::thread Reader([&] { First = Pipe.Read(Block.data(), Block.size()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A few bytes, less than a batch: the reader still gets them at the close.
    const uint8_t Few[] = {1, 2, 3};
    ASSERT_TRUE(Pipe.Write(Few, sizeof Few));
    Pipe.CloseWriting();
    Reader.join();
    EXPECT_EQ(First, 3u);
    EXPECT_EQ(std::vector<uint8_t>(Block.begin(), Block.begin() + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Pipe.Read(Block.data(), Block.size()), 0u);
}
