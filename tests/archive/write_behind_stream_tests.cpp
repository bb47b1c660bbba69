// SPDX-License-Identifier: LGPL-2.1-or-later
// The output of a large item written by a thread of its own, driven through
// its own API: the bytes arrive whole and in order across seeks, a small file
// is written at once, and a write that fails behind the caller is told with
// the system's reason.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "archive/write_behind_stream.h"
#include "platform/dz_error.h"
#include "support/test_support.h"

using namespace dz;
using dz::test::TempDir;

namespace {

// Writes Bytes in pieces of odd sizes, so that they wrap the pipe at
// different places.
void WriteInPieces(TStream& Stream, const std::string& Bytes)
{
    for (size_t At = 0; At < Bytes.size();) {
        const size_t Now = std::min<size_t>(Bytes.size() - At, 1 + At % 77777);
        ASSERT_EQ(Stream.Write(Bytes.data() + At, static_cast<int32_t>(Now)), static_cast<int32_t>(Now));
        At += Now;
    }
}

}  // namespace

TEST(WriteBehindStream, EveryByteArrivesInOrderAroundASeek)
{
    TempDir Dir;
    const std::string Name = Dir / "out.bin";
    const std::string First = test::BinaryBytes(3 << 20, 11);
    const std::string Second = test::BinaryBytes(1 << 20, 12);
    {
        TFileStream File(Name, O_WRONLY | O_CREAT | O_TRUNC);
        TWriteBehindStream Stream(File, 1000);
        WriteInPieces(Stream, First);
        EXPECT_TRUE(Stream.WroteBehind());
        // Where the caller is, without waiting for the thread.
        EXPECT_EQ(Stream.Seek(0, soCurrent), static_cast<int64_t>(First.size()));
        // Back into what was written: every byte before is on disk first.
        EXPECT_EQ(Stream.Seek(10, soBeginning), 10);
        ASSERT_EQ(Stream.Write("XYZ", 3), 3);
        EXPECT_EQ(Stream.Seek(0, soEnd), static_cast<int64_t>(First.size()));
        WriteInPieces(Stream, Second);
        Stream.Settle();
        EXPECT_EQ(Stream.GetSize(), static_cast<int64_t>(First.size() + Second.size()));
    }
    std::string Expected = First + Second;
    Expected.replace(10, 3, "XYZ");
    EXPECT_TRUE(test::ReadFile(Name) == Expected);
}

TEST(WriteBehindStream, ASmallFileIsWrittenAtOnce)
{
    TempDir Dir;
    const std::string Name = Dir / "small.bin";
    const std::string Bytes = test::BinaryBytes(100000, 3);
    TFileStream File(Name, O_WRONLY | O_CREAT | O_TRUNC);
    TWriteBehindStream Stream(File);
    WriteInPieces(Stream, Bytes);
    EXPECT_FALSE(Stream.WroteBehind());
    // On disk before any wait.
    EXPECT_TRUE(test::ReadFile(Name) == Bytes);
}

// A full disk met by the writing thread: the caller learns it at its next
// write or when it waits for the end, by the file's name and the reason.
TEST(WriteBehindStream, AWriteThatFailsBehindTheCallerIsToldWithItsReason)
{
    TFileStream File("/dev/full", O_WRONLY);
    TWriteBehindStream Stream(File, 0);
    const std::string Bytes = test::BinaryBytes(65536, 5);
    ASSERT_EQ(Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size())), 65536);
    EXPECT_EQ(test::ErrorTextOf([&] { Stream.Settle(); }),
              "Cannot write to file \"/dev/full\". No space left on device");
    // Nothing more is taken, and the reason stays there to be asked.
    EXPECT_EQ(Stream.Write(Bytes.data(), 100), 0);
    EXPECT_EQ(Stream.LastWriteError(), ENOSPC);
    EXPECT_EQ(WriteErrorOf(&Stream), ENOSPC);
    EXPECT_EQ(WrittenFileOf(&Stream), &File);
}

// Where an item's output starts writing behind, as the environment chooses
// (without a choice it depends on the processors, which tests do not fix).
TEST(WriteBehindStream, TheEnvironmentTurnsItOnOrOff)
{
    struct TUnset {
        ~TUnset() { ::unsetenv("DOZIDEVO_WRITE_BEHIND"); }
    } Unset;
    ::setenv("DOZIDEVO_WRITE_BEHIND", "1", 1);
    EXPECT_EQ(WriteBehindStart(), int64_t{16} << 20);
    ::setenv("DOZIDEVO_WRITE_BEHIND", "0", 1);
    EXPECT_EQ(WriteBehindStart(), std::numeric_limits<int64_t>::max());
}

// The file a plain file stream writes is itself; other streams have none.
TEST(WriteBehindStream, AFileStreamIsItsOwnWrittenFile)
{
    TempDir Dir;
    TFileStream File(Dir / "f", O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_EQ(WrittenFileOf(&File), &File);
    EXPECT_EQ(WriteErrorOf(&File), 0);
    TFileStream Full("/dev/full", O_WRONLY);
    EXPECT_EQ(Full.Write("x", 1), 0);
    EXPECT_EQ(WriteErrorOf(&Full), ENOSPC);
}
