// SPDX-License-Identifier: LGPL-2.1-or-later
// The three kinds of an item's output through their own steps: one rule for
// times and mode whichever kind finishes, links made from what they carry,
// and nothing left behind by a discarded output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/item_output.h"
#include "platform/disk_stream.h"
#include "platform/dz_error.h"
#include "support/test_support.h"
#include "writer/process_umask.h"
#include "writer/tree_writer.h"

using namespace dz;
using dz::test::TempDir;

namespace {

constexpr TFileTime At(int64_t UnixSeconds)
{
    return FileTimeUnixEpoch + static_cast<TFileTime>(UnixSeconds) * 10000000ULL;
}

std::unique_ptr<TTreeWriter> WriterAt(const TempDir& Dir)
{
    TDescriptor Root(::open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return std::make_unique<TTreeWriter>(std::move(Root), Dir.Path().string());
}

void Put(TItemOutput& Output, const std::string& Data)
{
    bool Made = false;
    TStream* Stream = Output.Open(Made);
    ASSERT_NE(Stream, nullptr);
    EXPECT_EQ(Stream->Write(Data.data(), static_cast<int32_t>(Data.size())), static_cast<int32_t>(Data.size()));
    Output.Release();
}

struct stat StatOf(const std::string& Path)
{
    struct stat St {};
    EXPECT_EQ(::lstat(Path.c_str(), &St), 0) << Path;
    return St;
}

}  // namespace

// Whichever times an archive stores, a file written through the writer and a
// file named in full end with the same ones.
TEST(ItemOutput, TimesFollowOneRuleForEveryFile)
{
    struct Case {
        bool Creation, Access, Modification;
        int64_t ExpectedModification, ExpectedAccess;  // -1: left as the system set it
    };
    // Modification wins; creation stands in for it; access for both.
    const Case Cases[] = {{false, false, true, 3000, -1},
                          {true, false, false, 1000, -1},
                          {false, true, false, 2000, 2000},
                          {true, true, true, 3000, 2000},
                          {true, true, false, 1000, 2000}};
    TempDir Dir;
    auto Writer = WriterAt(Dir);
    int N = 0;
    for (const Case& C : Cases) {
        TItemFinishing What;
        What.Times = TItemOutputTimes::Of(C.Creation ? std::optional(At(1000)) : std::nullopt,
                                          C.Access ? std::optional(At(2000)) : std::nullopt,
                                          C.Modification ? std::optional(At(3000)) : std::nullopt);
        const std::string Written = "w" + std::to_string(N);
        const std::string Named = Dir / ("n" + std::to_string(N++));
        auto Through = WriterOutput(*Writer, Written, TItemOutputKind::File);
        auto ByName = NamedFileOutput(Named, StreamAccessMode::CreateNew);
        Put(*Through, "data");
        Put(*ByName, "data");
        EXPECT_TRUE(Through->Finish(What));
        EXPECT_TRUE(ByName->Finish(What));
        for (const std::string& Path : {Dir / Written, Named}) {
            const struct stat St = StatOf(Path);
            EXPECT_EQ(St.st_mtim.tv_sec, C.ExpectedModification) << Path;
            if (C.ExpectedAccess >= 0) {
                EXPECT_EQ(St.st_atim.tv_sec, C.ExpectedAccess) << Path;
            }
            EXPECT_EQ(test::ReadFile(Path), "data");
        }
    }
}

// Through the writer the stored mode is applied (masked) to files and
// folders, links get their target from the item or from its data, and an
// item whose data never came is an empty file.
TEST(ItemOutput, WriterOutputMakesEachKindWithItsModeAndTarget)
{
    TempDir Dir;
    auto Writer = WriterAt(Dir);
    const mode_t Umask = ProcessUmask();
    TItemFinishing What;
    What.Times = TItemOutputTimes::Of(std::nullopt, std::nullopt, At(5000));

    What.Kind = TItemOutputKind::Folder;
    What.Mode = 0750;
    auto Folder = WriterOutput(*Writer, "dir", TItemOutputKind::Folder);
    EXPECT_TRUE(Folder->Finish(What));

    What.Kind = TItemOutputKind::File;
    What.Mode = 0640;
    auto File = WriterOutput(*Writer, "dir/file", TItemOutputKind::File);
    bool Made = false;
    ASSERT_NE(File->Open(Made), nullptr);
    EXPECT_TRUE(Made);
    File->Release();
    EXPECT_TRUE(File->Finish(What));

    auto Empty = WriterOutput(*Writer, "dir/empty", TItemOutputKind::File);
    EXPECT_TRUE(Empty->Finish(What));

    What.Kind = TItemOutputKind::SymbolicLink;
    What.Mode.reset();
    auto Carried = WriterOutput(*Writer, "dir/carried", TItemOutputKind::SymbolicLink);
    Made = false;
    ASSERT_NE(Carried->Open(Made), nullptr);
    EXPECT_FALSE(Made);  // a link's data is its target, not a file
    Carried->Release();
    Put(*Carried, "file");
    EXPECT_TRUE(Carried->Finish(What));
    What.SymbolicLinkTarget = "empty";
    auto Stored = WriterOutput(*Writer, "dir/stored", TItemOutputKind::SymbolicLink);
    Put(*Stored, "file");  // the stored target wins over the data
    EXPECT_TRUE(Stored->Finish(What));

    What.Kind = TItemOutputKind::HardLink;
    What.HardLinkTarget = "dir/file";
    auto Hard = WriterOutput(*Writer, "hard", TItemOutputKind::HardLink);
    EXPECT_TRUE(Hard->Finish(What));
    Writer->Finish();

    EXPECT_EQ(StatOf(Dir / "dir").st_mode & 07777, 0750 & ~Umask);
    EXPECT_EQ(StatOf(Dir / "dir").st_mtim.tv_sec, 5000);
    EXPECT_EQ(StatOf(Dir / "dir/file").st_mode & 07777, 0640 & ~Umask);
    EXPECT_EQ(StatOf(Dir / "dir/empty").st_size, 0);
    EXPECT_EQ(StatOf(Dir / "dir/empty").st_mtim.tv_sec, 5000);
    char Target[64] = {};
    ASSERT_GT(::readlink((Dir / "dir/carried").c_str(), Target, sizeof Target - 1), 0);
    EXPECT_STREQ(Target, "file");
    std::fill(std::begin(Target), std::end(Target), 0);
    ASSERT_GT(::readlink((Dir / "dir/stored").c_str(), Target, sizeof Target - 1), 0);
    EXPECT_STREQ(Target, "empty");
    EXPECT_EQ(StatOf(Dir / "hard").st_ino, StatOf(Dir / "dir/file").st_ino);

    What.Kind = TItemOutputKind::Special;
    auto Special = WriterOutput(*Writer, "fifo", TItemOutputKind::Special);
    EXPECT_THROW(Special->Finish(What), EDzItemRefused);
    EXPECT_EQ(test::ListEntries(Dir.Path().string()),
              (std::vector<std::string>{"dir", "dir/carried", "dir/empty", "dir/file", "dir/stored", "hard"}));
}

// A discarded output leaves nothing of what it made, and only what it made
// goes: a caller's stream is the caller's.
TEST(ItemOutput, DiscardLeavesNothing)
{
    TempDir Dir;
    auto Writer = WriterAt(Dir);
    auto Written = WriterOutput(*Writer, "sub/part", TItemOutputKind::File);
    Put(*Written, "half");
    EXPECT_TRUE(test::fs::exists(Dir / "sub/part"));
    EXPECT_TRUE(Written->Discard());
    EXPECT_FALSE(Written->Discard());

    auto Link = WriterOutput(*Writer, "link", TItemOutputKind::SymbolicLink);
    Put(*Link, "target");
    EXPECT_FALSE(Link->Discard());

    auto Named = NamedFileOutput(Dir / "named", StreamAccessMode::CreateNew);
    Put(*Named, "half");
    EXPECT_TRUE(Named->Discard());

    const std::string Kept = Dir / "kept";
    test::WriteFile(Kept, "the caller's");
    TStream* Caller = OpenDiskStream(Kept, StreamAccessMode::ReadShared);
    bool Owned = false;
    auto Given = GivenStreamOutput(Caller, Owned);
    EXPECT_FALSE(Given->Discard());
    EXPECT_EQ(Given->Current(), Caller);
    delete Caller;

    EXPECT_EQ(test::ListEntries(Dir.Path().string()), (std::vector<std::string>{"kept", "sub"}));
}

// A caller's stream is freed on release only when it is owned then: the flag
// is read where the caller keeps it.
TEST(ItemOutput, GivenStreamIsFreedOnlyWhenOwned)
{
    struct TCounted : TStream {
        explicit TCounted(int& Freed) : Count(Freed) {}
        ~TCounted() override { ++Count; }
        void SetSize(int64_t) override {}
        int32_t Read(void*, int32_t) override { return 0; }
        int32_t Write(const void*, int32_t Size) override { return Size; }
        int64_t Seek(int64_t, uint16_t) override { return 0; }
        int& Count;
    };
    int Freed = 0;
    TCounted Mine(Freed);
    const bool NotOwned = false;
    auto Kept = GivenStreamOutput(&Mine, NotOwned);
    bool Made = false;
    EXPECT_EQ(Kept->Open(Made), &Mine);
    EXPECT_FALSE(Made);
    Kept->Release();
    EXPECT_FALSE(Kept->Finish({}));
    EXPECT_EQ(Kept->Current(), &Mine);
    EXPECT_EQ(Freed, 0);

    bool Owned = false;
    auto Theirs = GivenStreamOutput(new TCounted(Freed), Owned);
    Owned = true;
    Theirs->Release();
    EXPECT_EQ(Freed, 1);
    EXPECT_EQ(Theirs->Current(), nullptr);
    Theirs->Release();
    EXPECT_EQ(Freed, 1);
}
