// SPDX-License-Identifier: LGPL-2.1-or-later
// Extraction by several threads must give what one thread gives: the same
// tree (contents, modes, times), the same items written, the same failures in
// the same order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>

#include "archive/sevenzip_decompress_archive.h"
#include "unpack/parallel_extraction.h"
#include "unpack/unpack_request.h"
#include "support/test_support.h"

using namespace dz;
using dz::test::TempDir;

namespace {

// Relative path -> "mode mtime content" (no time for links: theirs is not kept).
std::map<std::string, std::string> TreeWithModesAndTimes(const std::string& Root)
{
    std::map<std::string, std::string> Out;
    for (const auto& Entry : test::fs::recursive_directory_iterator(Root)) {
        struct stat St {};
        ::lstat(Entry.path().c_str(), &St);
        const std::string Rel = Entry.path().string().substr(Root.size() + 1);
        std::string Line = std::to_string(St.st_mode & 07777);
        if (S_ISDIR(St.st_mode))
            Line += " " + std::to_string(St.st_mtime) + " <dir>";
        else if (S_ISLNK(St.st_mode))
            Line += " -> " + test::fs::read_symlink(Entry.path()).string();
        else
            Line += " " + std::to_string(St.st_mtime) + " " + test::ReadFile(Entry.path().string());
        Out[Rel] = Line;
    }
    return Out;
}

TRunOutcome Extract(const std::string& ArchivePath, const std::string& Target, unsigned Threads)
{
    test::fs::create_directories(Target);
    std::unique_ptr<TDzDecompressArchive> Archive = OpenArchiveByTrial(ArchivePath);
    EXPECT_TRUE(Archive);
    if (!Archive)
        return {};
    const std::atomic<bool> Cancel{false};
    return RunExtraction(*Archive, ArchivePath, Target, L"", Cancel, {}, {}, false, Threads);
}

struct TSameCase {
    const char* Name;
    const char* ArchiveName;  // t.zip, t.7z, ...
    // Run in a folder holding "tree"; writes ArchiveName.
    std::string MakeCommand;
    std::vector<std::string> FailureLines;
    int64_t ItemsWritten;
    bool Spread;  // whether 4 threads take part
    // Whether the format keeps Unix modes and symbolic links (a WIM keeps
    // Windows attributes, and its links come out as files of their data).
    bool UnixTree = true;
};

void PrintTo(const TSameCase& C, std::ostream* Out)
{
    *Out << C.Name;
}

class ThreadsGiveTheSameRun : public ::testing::TestWithParam<TSameCase> {};

TEST_P(ThreadsGiveTheSameRun, AsOneThread)
{
    const TSameCase& C = GetParam();
    TempDir Dir;
    // 40 folders of 25 files of varied sizes, one big file, a read-only
    // folder with an old time, a link leading out, a damaged item.
    const std::string Tree = Dir / "tree";
    for (int I = 0; I < 1000; ++I)
        test::WriteFile(Tree + "/d" + std::to_string(I % 40) + "/f" + std::to_string(I),
                        test::BinaryBytes(static_cast<size_t>(I * 37 % 5000), static_cast<uint32_t>(I) + 1));
    test::WriteFile(Tree + "/big/one.bin", test::BinaryBytes(3 << 20, 7));
    test::WriteFile(Tree + "/old/kept.txt", "kept");
    test::WriteFile(Tree + "/d5/damaged.txt", "DAMAGED-CONTENT-MARKER and more");
    test::fs::create_directories(Tree + "/links");
    test::fs::create_symlink("../../outside", Tree + "/links/out");
    test::fs::create_symlink("../d1/f1", Tree + "/links/in");
    test::SetMTime(Tree + "/old", 1000000000);
    ::chmod((Tree + "/old").c_str(), 0555);
    test::MustRun(C.MakeCommand, Dir.Path().string());
    ::chmod((Tree + "/old").c_str(), 0755);

    const TRunOutcome One = Extract(Dir / C.ArchiveName, Dir / "one", 1);
    const TRunOutcome Four = Extract(Dir / C.ArchiveName, Dir / "four", 4);
    EXPECT_EQ(One.Threads, 1U);
    EXPECT_EQ(Four.Threads, C.Spread ? 4U : 1U);
    EXPECT_EQ(Four.Note, "");
    EXPECT_EQ(FailureLines(One), C.FailureLines);
    EXPECT_EQ(FailureLines(Four), C.FailureLines);
    EXPECT_EQ(One.ItemsWritten, C.ItemsWritten);
    EXPECT_EQ(Four.ItemsWritten, C.ItemsWritten);
    // Named after the archive without its last extension (t.7z.001: t.7z).
    const std::string Named = std::string(C.ArchiveName).substr(0, std::string(C.ArchiveName).rfind('.'));
    EXPECT_EQ(One.Folder, Dir / ("one/" + Named));
    EXPECT_EQ(Four.Folder, Dir / ("four/" + Named));
    const auto OneTree = TreeWithModesAndTimes(One.Folder);
    if (C.UnixTree) {
        EXPECT_EQ(OneTree.at("old"), "365 1000000000 <dir>");
        EXPECT_EQ(OneTree.at("links/in"), "511 -> ../d1/f1");
    }
    const bool Damaged = std::any_of(C.FailureLines.begin(), C.FailureLines.end(), [](const std::string& Line) {
        return Line.rfind("d5/damaged.txt: ", 0) == 0;
    });
    EXPECT_EQ(OneTree.count("d5/damaged.txt"), Damaged ? 0U : 1U);
    EXPECT_EQ(TreeWithModesAndTimes(Four.Folder), OneTree);
    if (std::string(C.Name) == "NameTwice") {
        EXPECT_EQ(test::ReadFile(Four.Folder + "/d1/f1"), "later");
    }
    if (std::string(C.Name) == "LegacyNames") {
        EXPECT_EQ(test::ReadFile(Four.Folder + "/Договор/Заметки 40.txt"), "40\n");
    }
    ::chmod((One.Folder + "/old").c_str(), 0755);
    ::chmod((Four.Folder + "/old").c_str(), 0755);
}

// Damages the stored copy of d5/damaged.txt in the files that Files (a
// pattern) names: t.zip, t.7z, or the volume holding it.
std::string Damage(const std::string& Files)
{
    return " && python3 -c \"import glob\nfor f in glob.glob('" + Files + "'):\n"
           " d=bytearray(open(f,'rb').read()); i=d.find(b'DAMAGED-CONTENT')\n"
           " if i>=0: d[i]^=1; open(f,'wb').write(d)\"";
}

// Damages d5/damaged.txt where Image keeps it compressed as one zlib stream
// of its own (a SquashFS block): the stream is the one zlib writes at level 9.
std::string DamageZlibBlock(const std::string& Image)
{
    return " && python3 -c \"import zlib\nd=bytearray(open('" + Image +
           "','rb').read()); c=zlib.compress(open('tree/d5/damaged.txt','rb').read(),9)\n"
           "i=d.find(c)\nif i>=0: d[i+len(c)//2]^=0x10; open('" + Image + "','wb').write(d)\"";
}

// Cuts t.Kind into numbered parts of 1 MiB (t.Kind.001, ...), as 7z's
// volumes and split archives are.
std::string CutIntoParts(const std::string& Kind)
{
    return " && split -b 1m -d -a 3 --numeric-suffixes=1 t." + Kind + " t." + Kind + ". && rm t." + Kind;
}

// A 7z of the tree with d5/damaged.txt stored apart; Solid is 7z's -ms value.
std::string Make7z(const std::string& Solid)
{
    return "cd tree && 7z a -bd -snl -mx=1 -ms=" + Solid + " ../t.7z . -x!d5/damaged.txt >/dev/null && "
           "7z a -bd -mx=0 ../t.7z d5/damaged.txt >/dev/null && cd .." + Damage("t.7z");
}

const TSameCase SameCases[] = {
    {"Spread", "t.zip",
     "cd tree && zip -qry -1 ../t.zip . -x d5/damaged.txt && zip -q0 ../t.zip d5/damaged.txt && cd .."
         + Damage("t.zip"),
     {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created",
      "d5/damaged.txt: CRC error"},
     1046, true},
    // A name stored twice: one thread, so that the later copy wins as in archive order.
    {"NameTwice", "t.zip",
     "cd tree && zip -qry -1 ../t.zip . -x d5/damaged.txt && zip -q0 ../t.zip d5/damaged.txt && cd .."
         + Damage("t.zip") +
         " && python3 -W ignore -c \"import zipfile; zipfile.ZipFile('t.zip','a').writestr('d1/f1','later')\"",
     {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created",
      "d5/damaged.txt: CRC error"},
     1047, false},
    // Names in a legacy code page, decoded once for the whole archive: the
    // further threads must write them under the same names.
    {"LegacyNames", "t.zip",
     "cd tree && n=$(printf 'Договор' | iconv -f utf-8 -t cp1251) && mkdir \"$n\" && for i in $(seq 40); do "
     "echo $i > \"$n/$(printf 'Заметки %s.txt' $i | iconv -f utf-8 -t cp1251)\"; done && "
     "LC_ALL=C zip -qry -1 ../t.zip . -x d5/damaged.txt && zip -q0 ../t.zip d5/damaged.txt && cd .."
         + Damage("t.zip"),
     {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created",
      "d5/damaged.txt: CRC error"},
     1087, true},
    // Volumes: each further thread opens every volume file on its own.
    {"SplitZip", "t.zip",
     "cd tree && zip -qry -1 ../w.zip . -x d5/damaged.txt && zip -q0 ../w.zip d5/damaged.txt && cd .. && "
     "zip -q -s 1m w.zip --out t.zip && rm w.zip" + Damage("t.z*"),
     {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created",
      "d5/damaged.txt: CRC error"},
     1046, true},
    {"NumberedZipParts", "t.zip.001",
     "cd tree && zip -qry -1 ../t.zip . -x d5/damaged.txt && zip -q0 ../t.zip d5/damaged.txt && cd .."
         + Damage("t.zip") + CutIntoParts("zip"),
     {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created",
      "d5/damaged.txt: CRC error"},
     1046, true},
    {"NonSolid7zVolumes", "t.7z.001",
     "cd tree && 7z a -bd -snl -mx=0 -v1m ../t.7z . >/dev/null && cd .." + Damage("t.7z.*"),
     {"d5/damaged.txt: CRC error",
      "links/out: Symbolic link to \"../../outside\" leads out of the folder: not created"},
     1046, true},
    {"SolidBlocks7zVolumes", "t.7z.001", Make7z("100f") + CutIntoParts("7z"),
     {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created",
      "d5/damaged.txt: CRC error"},
     1046, true},
    {"NonSolid7z", "t.7z", Make7z("off"), {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created", "d5/damaged.txt: CRC error"}, 1046, true},
    // Blocks of 100 files: each block stays on one thread.
    {"SolidBlocks7z", "t.7z", Make7z("100f"), {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created", "d5/damaged.txt: CRC error"}, 1046, true},
    // One solid block is decoded as one stream: one thread.
    {"OneSolidBlock7z", "t.7z", "cd tree && 7z a -bd -snl -mx=1 -ms=on ../t.7z . >/dev/null", {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created"}, 1047, false},
    // Containers without a checksum of the data: nothing to damage. Their
    // "./" entry is the destination itself.
    {"Tar", "t.tar", "cd tree && tar -cf ../t.tar .", {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created"}, 1048, true},
    // A hard link is made after its target: one thread.
    {"TarHardLink", "t.tar", "cd tree && ln d1/f1 d1/hard && tar -cf ../t.tar .", {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created"}, 1049, false},
    {"Cpio", "t.cpio", "cd tree && find . | cpio -o -H newc --quiet > ../t.cpio", {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created"}, 1048, true},
    {"Iso", "t.iso", "genisoimage -quiet -R -o t.iso tree", {"links/out: Symbolic link to \"../../outside\" leads out of the folder: not created"}, 1047, true},
    // File-system images: every file read at its own place (each block of
    // its own, so that the damaged one is found and fails alone).
    {"SquashFS", "t.squashfs",
     // Made long enough to be kept compressed.
     "printf '%0800d' 0 >> tree/d5/damaged.txt && "
     "mksquashfs tree t.squashfs -noappend -quiet -no-progress -no-fragments >/dev/null" +
         DamageZlibBlock("t.squashfs"),
     {"d5/damaged.txt: Data error",
      "links/out: Symbolic link to \"../../outside\" leads out of the folder: not created"},
     1046, true},
    // Each file's data checked against its SHA-1.
    {"Wim", "t.wim", "wimlib-imagex capture tree t.wim --compress=none >/dev/null" + Damage("t.wim"),
     {"d5/damaged.txt: CRC error"}, 1049, true, false},
    // Its items kept together in one solid resource: one thread.
    {"SolidWim", "t.wim", "wimlib-imagex capture tree t.wim --solid >/dev/null", {}, 1050, false, false},
};

INSTANTIATE_TEST_SUITE_P(Archives, ThreadsGiveTheSameRun, ::testing::ValuesIn(SameCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// An archive read in one pass from a stream (the tar of a compressed
// tarball, the cpio of a compressed cpio) answers the class questions as a
// tar or cpio does, yet cannot be opened again: its items stay on one
// thread.
TEST(ParallelExtraction, AnArchiveReadFromAStreamStaysOnOneThread)
{
    const struct {
        const char* Archive;
        const char* Make;
        const char* Folder;
    } Cases[] = {
        {"t.tar.gz", "tar -czf t.tar.gz -C tree .", "four/t"},
        {"t.cpio.gz", "cd tree && find . | cpio -o -H newc --quiet | gzip > ../t.cpio.gz", "four/t.cpio"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Archive);
        TempDir Dir;
        for (int I = 0; I < 300; ++I)
            test::WriteFile(Dir / ("tree/d" + std::to_string(I % 7) + "/f" + std::to_string(I)),
                            test::BinaryBytes(static_cast<size_t>(I * 53), static_cast<uint32_t>(I)));
        test::MustRun(C.Make, Dir.Path().string());
        const TRunOutcome Four = Extract(Dir / C.Archive, Dir / "four", 4);
        EXPECT_EQ(Four.Threads, 1U);
        EXPECT_EQ(Four.Note, "");
        EXPECT_EQ(FailureLines(Four), std::vector<std::string>{});
        EXPECT_EQ(Four.Folder, Dir / C.Folder);
        EXPECT_EQ(test::Snapshot(Four.Folder), test::Snapshot(Dir / "tree"));
    }
}

// A zip of Count stored files f0 ... in t.zip below Dir.
void MakeManyFileZip(const TempDir& Dir, int Count)
{
    for (int I = 0; I < Count; ++I)
        test::WriteFile(Dir / ("tree/f" + std::to_string(I)), test::BinaryBytes(static_cast<size_t>(I * 97), 3));
    test::MustRun("cd tree && zip -qr -1 ../t.zip .", Dir.Path().string());
}

// A handler the caller sets expects its calls from its own thread, one at a
// time, in archive order: the run stays on one thread and says why.
TEST(ParallelExtraction, ACallersHandlerKeepsTheRunOnOneThreadAndSaysSo)
{
    const struct {
        const char* Label;
        bool ItemHandler;  // else a ratio handler
        const char* Note;
    } Cases[] = {
        {"item handler", true, TextOneThreadForItemHandler},
        {"ratio handler", false, TextOneThreadForRatioHandler},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Label);
        TempDir Dir;
        MakeManyFileZip(Dir, 200);
        std::unique_ptr<TDzDecompressArchive> Archive = OpenArchiveByTrial(Dir / "t.zip");
        ASSERT_TRUE(Archive);
        const std::thread::id Caller = std::this_thread::get_id();
        bool ElsewhereToo = false;
        std::vector<int32_t> Asked;
        if (C.ItemHandler)
            Archive->ItemExtractEvent = [&](TDzDecompressArchive*, int32_t Index, TItemOutputRequest&) {
                ElsewhereToo = ElsewhereToo || std::this_thread::get_id() != Caller;
                Asked.push_back(Index);
                return true;
            };
        else
            Archive->RatioEvent = [&](TDzCompressionArchive*, int64_t, int64_t) {
                ElsewhereToo = ElsewhereToo || std::this_thread::get_id() != Caller;
            };
        const std::atomic<bool> Cancel{false};
        test::fs::create_directories(Dir / "out");
        const TRunOutcome Result = RunExtraction(*Archive, Dir / "t.zip", Dir / "out", L"", Cancel, {}, {}, false, 4);
        EXPECT_EQ(Result.Threads, 1U);
        EXPECT_EQ(Result.Note, C.Note);
        EXPECT_TRUE(Result.Succeeded());
        EXPECT_EQ(FailureLines(Result), std::vector<std::string>{});
        EXPECT_FALSE(ElsewhereToo);
        if (C.ItemHandler) {
            std::vector<int32_t> Every(200);
            for (int32_t I = 0; I < 200; ++I)
                Every[static_cast<size_t>(I)] = I;
            EXPECT_EQ(Asked, Every);
        }
        EXPECT_EQ(test::ListEntries(Result.Folder).size(), 200U);
    }
}

// A handler marked to be asked on any thread goes with the items to every
// thread: the run is spread and each item is asked about once.
TEST(ParallelExtraction, AHandlerForAnyThreadGoesWithTheItems)
{
    TempDir Dir;
    MakeManyFileZip(Dir, 200);
    std::unique_ptr<TDzDecompressArchive> Archive = OpenArchiveByTrial(Dir / "t.zip");
    ASSERT_TRUE(Archive);
    std::mutex Lock;
    std::vector<int32_t> Asked;
    Archive->ItemExtractEvent = [&](TDzDecompressArchive*, int32_t Index, TItemOutputRequest&) {
        const std::lock_guard Guard(Lock);
        Asked.push_back(Index);
        return true;
    };
    Archive->ItemExtractEventOnAnyThread = true;
    const std::atomic<bool> Cancel{false};
    test::fs::create_directories(Dir / "out");
    const TRunOutcome Result = RunExtraction(*Archive, Dir / "t.zip", Dir / "out", L"", Cancel, {}, {}, false, 4);
    EXPECT_EQ(Result.Threads, 4U);
    EXPECT_EQ(Result.Note, "");
    EXPECT_TRUE(Result.Succeeded());
    std::sort(Asked.begin(), Asked.end());
    std::vector<int32_t> Every(200);
    for (int32_t I = 0; I < 200; ++I)
        Every[static_cast<size_t>(I)] = I;
    EXPECT_EQ(Asked, Every);
    EXPECT_EQ(test::ListEntries(Result.Folder).size(), 200U);
}

// A further thread's archive is made by the archive itself, with every
// setting of it, and opens the volumes the first one found without asking
// the caller's handler again.
TEST(ParallelExtraction, ASiblingTakesEverySettingOfItsArchive)
{
    TempDir Dir;
    for (int I = 0; I < 40; ++I)
        test::WriteFile(Dir / ("tree/f" + std::to_string(I)), test::BinaryBytes(100000, static_cast<uint32_t>(I)));
    test::MustRun("cd tree && 7z a -bd -mx=0 -v1m ../t.7z . >/dev/null", Dir.Path().string());
    std::unique_ptr<TDzDecompressArchive> Archive = OpenArchiveByTrial(Dir / "t.7z.001");
    ASSERT_TRUE(Archive);
    ASSERT_GT(Archive->VolumeCount(), 2);
    std::vector<std::string> Calls;
    Archive->ProgressEvent = [&](TDzCompressionArchive*, int64_t, int64_t) { Calls.push_back("progress"); };
    Archive->RatioEvent = [&](TDzCompressionArchive*, int64_t, int64_t) { Calls.push_back("ratio"); };
    Archive->PasswordEvent = [&](TDzCompressionArchive*, std::wstring&) {
        Calls.push_back("password");
        return true;
    };
    Archive->ItemExtractEvent = [&](TDzDecompressArchive*, int32_t, TItemOutputRequest&) {
        Calls.push_back("item");
        return true;
    };
    Archive->VolumeRequestEvent = [&](TDzCompressionArchive*, int32_t, std::string&, TStream*&, bool&) {
        Calls.push_back("volume");
    };
    Archive->ArchivePassword = L"pässword";
    Archive->NameEncoding = "CP866";
    Archive->ContinueAfterItemFailure = true;
    Archive->DestinationHandle = 1234;
    IArchiveThreadCount* Threads = nullptr;
    ASSERT_EQ(Archive->QueryInterface(IID_IArchiveThreadCount, reinterpret_cast<void**>(&Threads)), sevenzip::S_OK);
    Threads->SetThreadCount(3);

    std::unique_ptr<TDzDecompressArchive> Sibling = Archive->NewSibling();
    ASSERT_TRUE(Sibling);
    const TDzDecompressArchive& Made = *Sibling;
    const TDzDecompressArchive& Original = *Archive;
    EXPECT_EQ(typeid(Made), typeid(Original));
    EXPECT_EQ(Sibling->ItemCount(), 0);
    EXPECT_EQ(Sibling->ArchivePassword, L"pässword");
    EXPECT_EQ(Sibling->NameEncoding, "CP866");
    EXPECT_TRUE(Sibling->ContinueAfterItemFailure);
    EXPECT_EQ(Sibling->DestinationHandle, 1234);
    EXPECT_EQ(Sibling->VolumeNumberBase, Archive->VolumeNumberBase);
    EXPECT_EQ(Sibling->VolumeNameMask, Archive->VolumeNameMask);
    EXPECT_EQ(dynamic_cast<TDzSevenzipThreadedDecompressArchive&>(*Sibling).ThreadCount, 3U);
    std::wstring Typed;
    TItemOutputRequest Output;
    Sibling->ProgressEvent(Sibling.get(), 0, 0);
    Sibling->RatioEvent(Sibling.get(), 0, 0);
    Sibling->PasswordEvent(Sibling.get(), Typed);
    Sibling->ItemExtractEvent(Sibling.get(), 0, Output);
    EXPECT_EQ(Calls, (std::vector<std::string>{"progress", "ratio", "password", "item"}));

    Calls.clear();
    EXPECT_EQ(Sibling->OpenWithoutListing(), Archive->ItemCount());
    EXPECT_EQ(Calls, std::vector<std::string>{});
    ASSERT_EQ(Sibling->VolumeCount(), Archive->VolumeCount());
    for (int32_t V = 0; V < Archive->VolumeCount(); ++V)
        EXPECT_EQ(Sibling->VolumeAt(V)->FileName, Archive->VolumeAt(V)->FileName);
}

}  // namespace

// A thread that cannot open the archive again leaves its share to the
// others, and the reason is kept rather than dropped.
TEST(ParallelExtraction, AThreadThatCannotOpenAgainSaysWhy)
{
    TempDir Dir;
    for (int I = 0; I < 8; ++I)
        test::WriteFile(Dir / ("tree/f" + std::to_string(I)), test::BinaryBytes(20000, static_cast<uint32_t>(I) + 1));
    test::MustRun("zip -q -r ../t.zip .", Dir / "tree");
    std::unique_ptr<TDzDecompressArchive> Archive = OpenArchiveByTrial(Dir / "t.zip");
    ASSERT_TRUE(Archive);
    // The archive's open file still reads; its name finds nothing any more.
    test::fs::rename(Dir / "t.zip", Dir / "moved.zip");
    test::fs::create_directories(Dir / "out");
    Archive->ContinueAfterItemFailure = true;
    const std::atomic<bool> Cancel{false};
    unsigned Used = 0;
    std::vector<std::string> Unopened;
    ASSERT_TRUE(ExtractInParallel(*Archive, Dir / "out", 2, Cancel, {}, &Used, nullptr, nullptr, &Unopened));
    EXPECT_EQ(Used, 1u);
    // The library's handler finds no file to open by the name.
    EXPECT_EQ(Unopened, std::vector<std::string>{"Sevenzip: Error result (00000001) \"Incorrect function\""});
    EXPECT_EQ(test::ListTree(Dir / "out").size(), 8u);
    EXPECT_TRUE(Archive->ItemFailures.empty());
}
