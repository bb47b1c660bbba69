// SPDX-License-Identifier: LGPL-2.1-or-later
// What scripts build on: a test that writes nothing, the listing as JSON
// (read back as data by python3), a subset of the items, an item on standard
// output and an archive read from a pipe. Archives are made by real tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace dz;
using dz::test::CliPath;
using dz::test::CliResult;
using dz::test::Quoted;
using dz::test::RunCli;
using dz::test::TempDir;

namespace {

// Flips one byte of File at Offset (from the end when negative).
void FlipByte(const std::string& File, long Offset)
{
    // The whole file is read, changed in memory and written back, so its size stays the same.
    // Offset must fall inside the file: 0 is the first byte, and -8 in a file of 100 bytes is
    // index 100 - 8 = 92.
    std::string Bytes = test::ReadFile(File);
    const size_t At = Offset >= 0 ? static_cast<size_t>(Offset) : Bytes.size() - static_cast<size_t>(-Offset);
    // XOR with a mask that is not zero changes the byte whatever its value was, so the damage
    // cannot turn out to be no damage.
    Bytes[At] = static_cast<char>(Bytes[At] ^ 0x55);
    test::WriteFile(File, Bytes);
}

// Flips the first byte of Needle's first occurrence in File.
void FlipBytesOf(const std::string& File, const std::string& Needle)
{
    // Needle must stand in the archive as plain bytes, so this works for members stored without
    // compression. Each caller looks for the text of docs/b.txt, which is in the archive once as
    // data.
    const std::string Bytes = test::ReadFile(File);
    const size_t At = Bytes.find(Needle);
    // A fatal assertion in a helper returns from the helper alone. The test that called it goes on
    // with an undamaged file, and its later expectations fail as well.
    ASSERT_NE(At, std::string::npos) << Needle;
    FlipByte(File, static_cast<long>(At));
}

// The names in Folder, sorted.
std::vector<std::string> EntriesOf(const std::string& Folder)
{
    // The iterator does not go into subfolders and skips "." and "..", but it does give names that
    // begin with a dot. A temporary copy left behind under a hidden name would therefore show up
    // here.
    std::vector<std::string> Names;
    for (const auto& Entry : test::fs::directory_iterator(Folder))
        Names.push_back(Entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared with
    // a fixed list.
    std::sort(Names.begin(), Names.end());
    return Names;
}

// The JSON document in Text, read by python3 and told back by Script (which
// sees it as d), as the lines Script prints.
std::string ReadJson(const TempDir& Dir, const std::string& Text, const std::string& Script)
{
    // Both files go into Dir itself and stay there. A test that compares the entries of Dir must
    // do so before it calls this, or allow for listing.json and read.py.
    test::WriteFile(Dir / "listing.json", Text);
    // With surrogateescape, a byte that is not valid UTF-8 becomes a lone surrogate instead of an
    // error: 0x8f is read as U+DC8F. A Script can turn it back into the byte by encoding with the
    // same error handler.
    test::WriteFile(Dir / "read.py", "import json, sys\nd = json.load(open(sys.argv[1], encoding='utf-8', "
                                     "errors='surrogateescape'))\n" +
                                         Script + "\n");
    int Exit = -1;
    const std::string Out =
        test::Capture("python3 " + Quoted(Dir / "read.py") + " " + Quoted(Dir / "listing.json"), &Exit);
    // When python3 fails, usually because the text is not valid JSON, the text itself is printed.
    // The function still returns what was captured, so the caller's comparison fails too.
    EXPECT_EQ(Exit, 0) << Text;
    return Out;
}

// The tree of the sample archives: a file in a folder, a large file, a
// symbolic link to the first and a hard link to it (where kept).
void MakeLinkTree(const std::string& Root)
{
    // These contents are expected literally further down: "alpha\n" and "bravo\n" are 6 bytes each
    // and the line of main.c is 29. Changing a text means changing the sizes and checksums in the
    // listing tests.
    test::WriteFile(Root + "/docs/a.txt", "alpha\n");
    test::WriteFile(Root + "/docs/b.txt", "bravo\n");
    test::WriteFile(Root + "/src/main.c", "int main(void) { return 0; }\n");
    test::WriteFile(Root + "/big.bin", test::BinaryBytes(300000, 3));
    // The dates are set last because making the links changes the date of the folder that holds
    // them. With -h the link itself is dated, not its target. The second 1600000000 is
    // 2020-09-13T12:26:40Z, the time the JSON listing must show for every item.
    test::MustRun("ln -s docs/a.txt link && ln docs/a.txt hard && touch -h -d @1600000000 docs/a.txt docs/b.txt "
                  "src/main.c big.bin link hard docs src .",
                  Root);
}

}  // namespace

// ---------------------------------------------------------------- --test

struct TestCase {
    // Becomes part of the test's name once other characters are replaced, so two labels must still
    // differ after that: "tar.gz" and "tar gz" would clash.
    const char* Label;
    // The archive is written to the parent folder. Inside the tree it would become one of its own
    // members.
    const char* Make;    // run in the tree, writes ../<Archive>
    // A bare file name, as the test also builds the name of the damaged copy from it by putting
    // "damaged-" in front.
    const char* Archive;
    // How the archive is damaged: the bytes whose first one is flipped
    // ("" for the gzip trailer's CRC).
    const char* Damage;
    // Compared whole, so the lines, their order and the final newline all count.
    const char* DamagedOutput;  // standard error of -t on the damaged archive
};

// Zip and 7z keep a check for each file, so one flipped byte in docs/b.txt is blamed on that file
// alone. A gzip stream has one check over everything, so when it fails each file and link of the
// tar is named as suspect, while the folders are not.
const TestCase TestCases[] = {
    {"zip", "zip -qr ../t.zip .", "t.zip", "bravo", "dozidevo-cli: docs/b.txt: CRC error\n"},
    {"stored 7z", "7z a -bd -mx=0 ../t.7z . >/dev/null", "t.7z", "bravo", "dozidevo-cli: docs/b.txt: CRC error\n"},
    {"tar.gz", "tar --sort=name -czf ../t.tar.gz .", "t.tar.gz", "",
     "dozidevo-cli: CRC error in the archive\n"
     "dozidevo-cli: ./big.bin: may be damaged: the archive's check failed\n"
     "dozidevo-cli: ./docs/a.txt: may be damaged: the archive's check failed\n"
     "dozidevo-cli: ./docs/b.txt: may be damaged: the archive's check failed\n"
     "dozidevo-cli: ./hard: may be damaged: the archive's check failed\n"
     "dozidevo-cli: ./link: may be damaged: the archive's check failed\n"
     "dozidevo-cli: ./src/main.c: may be damaged: the archive's check failed\n"},
};

class CliTest : public ::testing::TestWithParam<TestCase> {};

// Makes the archive with a real tool, damages a copy of it, and tests both with one and with two
// threads. The expected text is the same for both thread counts, so the order of the reports must
// not depend on which thread finishes first.
TEST_P(CliTest, ChecksEveryItemWritingNothingWithEveryThreadCount)
{
    const TestCase& C = GetParam();
    TempDir Dir;
    MakeLinkTree(Dir / "tree");
    test::MustRun(C.Make, Dir / "tree");
    test::MustRun("cp " + std::string(C.Archive) + " damaged-" + C.Archive, Dir.Path().string());
    // An empty Damage selects the gzip case, where the compressed data holds no plain text to
    // search for.
    if (*C.Damage != '\0')
        FlipBytesOf(Dir / ("damaged-" + std::string(C.Archive)), C.Damage);
    else
        FlipByte(Dir / ("damaged-" + std::string(C.Archive)), -8);
    // Taken after the damaged copy is made and before the first run, so that whatever a run adds
    // counts as a difference.
    const std::vector<std::string> Before = EntriesOf(Dir.Path().string());
    for (const char* Threads : {"-j 1", "-j 2"}) {
        // The run's working folder is the tree, while the archive is given by its full path. Files
        // unpacked by mistake into the current folder would thus land in the tree, whose entries
        // are checked at the end.
        const CliResult Whole = RunCli(Dir, std::string(Threads) + " -t " + Quoted(Dir / C.Archive), "", Dir / "tree");
        EXPECT_EQ(Whole.Exit, 0) << Threads << Whole.Err;
        EXPECT_EQ(Whole.Err, "") << Threads;
        EXPECT_EQ(Whole.Out, "") << Threads;
        const CliResult Damaged =
            RunCli(Dir, std::string(Threads) + " --test " + Quoted(Dir / ("damaged-" + std::string(C.Archive))), "",
                   Dir / "tree");
        // Damage found in an archive gives exit code 4. Further down, 2 stands for refused
        // options, 3 for input that could not be opened as an archive and 5 for a cancel.
        EXPECT_EQ(Damaged.Exit, 4) << Threads;
        EXPECT_EQ(Damaged.Err, C.DamagedOutput) << Threads;
        EXPECT_EQ(Damaged.Out, "") << Threads;
    }
    // Nothing was written: not beside the archives, not in the working folder.
    std::vector<std::string> After = EntriesOf(Dir.Path().string());
    // RunCli leaves files of its own in Dir, such as cli-stderr, and these are not the program's
    // doing. Calling rfind with position 0 tests for the prefix without searching the rest of the
    // name.
    std::erase_if(After, [](const std::string& Name) { return Name.rfind("cli-", 0) == 0; });
    EXPECT_EQ(After, Before);
    EXPECT_EQ(EntriesOf(Dir / "tree"), (std::vector<std::string>{"big.bin", "docs", "hard", "link", "src"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, CliTest, ::testing::ValuesIn(TestCases),
                         [](const ::testing::TestParamInfo<TestCase>& Info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so "stored 7z" becomes stored_7z. The cast matters because isalnum
                             // is undefined for a negative char.
                             std::string Name = Info.param.Label;
                             for (auto& Ch : Name)
                                 if (!std::isalnum(static_cast<unsigned char>(Ch)))
                                     Ch = '_';
                             return Name;
                         });

// The names in this archive are not encrypted, just the data, so it opens with any password and
// the wrong one shows while the item is being checked. The exit code is 4, as for damage.
TEST(CliTestRun, AWrongPasswordFailsTheTestAsItFailsAnExtraction)
{
    TempDir Dir;
    test::WriteFile(Dir / "tree/secret.txt", "hidden words\n");
    test::MustRun("7z a -bd -psesame ../locked.7z secret.txt >/dev/null", Dir / "tree");
    EXPECT_EQ(RunCli(Dir, "-t -p sesame " + Quoted(Dir / "locked.7z")).Exit, 0);
    const CliResult Wrong = RunCli(Dir, "-t -p wrong " + Quoted(Dir / "locked.7z"));
    EXPECT_EQ(Wrong.Exit, 4);
    EXPECT_EQ(Wrong.Err, "dozidevo-cli: Wrong password for \"locked.7z\"\n");
}

// ---------------------------------------------------------------- -l --json

TEST(CliJson, ListsEveryFactOfEveryItemAsData)
{
    TempDir Dir;
    MakeLinkTree(Dir / "tree");
    // A name with a newline in it, and one whose bytes are not UTF-8.
    test::WriteFile(Dir / "tree/odd/two\nlines.txt", "nl\n");
    // Writing the odd file after MakeLinkTree gave new dates to odd and to the top folder, so
    // these are set again. Sorting by name makes tar meet docs/a.txt before hard, which decides
    // which of the two holds the data. With -y, zip stores the symbolic link as a link instead of
    // following it.
    test::MustRun("touch -h -d @1600000000 'odd/two\nlines.txt' odd . && tar --sort=name -cf ../t.tar . && "
                  "zip -qry ../t.zip . && tar --sort=name -czf ../t.tar.gz .",
                  Dir / "tree");
    // Printing repr of a tuple keeps each item on one line even when its name holds a newline,
    // which shows as \n. The mode is printed in octal, and a mode that is null or 0 prints as
    // None.
    const std::string Items =
        "for i in d['items']:\n"
        "    print(repr((i['path'], i['type'], i['size'], i['modified'], oct(i['mode']) if i['mode'] else None, "
        "i['link_target'], i['encrypted'], i['crc32'])))";

    const CliResult Tar = RunCli(Dir, "-l --json t.tar", "", Dir.Path().string());
    EXPECT_EQ(Tar.Exit, 0) << Tar.Err;
    // The link's size of 10 is the length of its target "docs/a.txt". The hard link has size 0 and
    // names its target as the tar does, with "./" in front, while the symbolic link keeps the text
    // given to ln. The checksum is None throughout because tar keeps none for file data.
    EXPECT_EQ(ReadJson(Dir, Tar.Out,
                       "a = d['archive']\nprint(a['path'], a['formats'], a['classes_tried'], a['volumes'], "
                       "a['item_list_encrypted'], d['error'])\n" +
                           Items),
              "t.tar ['tar'] ['tar'] ['t.tar'] False None\n"
              "('.', 'folder', 0, '2020-09-13T12:26:40Z', '0o40755', None, False, None)\n"
              "('./big.bin', 'file', 300000, '2020-09-13T12:26:40Z', '0o100644', None, False, None)\n"
              "('./docs', 'folder', 0, '2020-09-13T12:26:40Z', '0o40755', None, False, None)\n"
              "('./docs/a.txt', 'file', 6, '2020-09-13T12:26:40Z', '0o100644', None, False, None)\n"
              "('./docs/b.txt', 'file', 6, '2020-09-13T12:26:40Z', '0o100644', None, False, None)\n"
              "('./hard', 'hardlink', 0, '2020-09-13T12:26:40Z', '0o100644', './docs/a.txt', False, None)\n"
              "('./link', 'symlink', 10, '2020-09-13T12:26:40Z', '0o120777', 'docs/a.txt', False, None)\n"
              "('./odd', 'folder', 0, '2020-09-13T12:26:40Z', '0o40755', None, False, None)\n"
              "('./odd/two\\nlines.txt', 'file', 3, '2020-09-13T12:26:40Z', '0o100644', None, False, None)\n"
              "('./src', 'folder', 0, '2020-09-13T12:26:40Z', '0o40755', None, False, None)\n"
              "('./src/main.c', 'file', 29, '2020-09-13T12:26:40Z', '0o100644', None, False, None)\n");

    // A zip stores its checks and methods; its links carry their target as data.
    const CliResult Zip = RunCli(Dir, "-l --json --only docs/a.txt --only link t.zip", "", Dir.Path().string());
    EXPECT_EQ(Zip.Exit, 0) << Zip.Err;
    // Both items are too short to gain from compression, so zip stores them and packed_size is the
    // plain length: 10 for the link's target text, 6 for "alpha\n". The link's checksum is that of
    // its target text.
    EXPECT_EQ(ReadJson(Dir, Zip.Out,
                       "for i in d['items']:\n"
                       "    print(i['path'], i['type'], i['method'], i['crc32'], i['packed_size'])"),
              "link symlink Store ca8b58a3 10\n"
              "docs/a.txt file Store 9f606eec 6\n");

    // A tarball lists the files of its tar; with --one-layer, its one item.
    const CliResult Tarball = RunCli(Dir, "-l --json t.tar.gz", "", Dir.Path().string());
    EXPECT_EQ(Tarball.Exit, 0) << Tarball.Err;
    // The 11 items are the top folder, three folders below it, five plain files and two links.
    // Counting from 0 in name order, they begin ".", big.bin, docs, docs/a.txt, docs/b.txt, and
    // index 5 is hard.
    EXPECT_EQ(ReadJson(Dir, Tarball.Out, "print(d['archive']['formats'], len(d['items']), d['items'][5]['path'])"),
              "['gzip', 'tar'] 11 ./hard\n");
    const CliResult Outer = RunCli(Dir, "-l --json --one-layer t.tar.gz", "", Dir.Path().string());
    // With one layer the gzip is the whole archive, and its single item takes the archive's name
    // without the last suffix: t.tar.gz gives t.tar.
    EXPECT_EQ(ReadJson(Dir, Outer.Out, "print(d['archive']['formats'], [i['path'] for i in d['items']])"),
              "['gzip'] ['t.tar']\n");
}

TEST(CliJson, LegacyNamesAndAnEncryptedItemList)
{
    TempDir Dir;
    // The second name ends in a slash, which marks a folder in a zip. The listing shows it as type
    // folder, with the slash gone from both path and stored_path.
    test::MakeLegacyNameZip(Dir / "legacy.zip", "cp866", {"Привет.txt", "папка/"});
    const CliResult Legacy = RunCli(Dir, "-l --json --name-encoding CP866 legacy.zip", "", Dir.Path().string());
    EXPECT_EQ(Legacy.Exit, 0) << Legacy.Err;
    // The stored bytes come back whole: the CP866 name, as Python reads bytes that are not UTF-8.
    EXPECT_EQ(ReadJson(Dir, Legacy.Out,
                       "print([(i['path'], i['type'], i['stored_path'].encode('utf-8', 'surrogateescape')) "
                       "for i in d['items']])"),
              "[('Привет.txt', 'file', b'\\x8f\\xe0\\xa8\\xa2\\xa5\\xe2.txt'), "
              "('папка', 'folder', b'\\xaf\\xa0\\xaf\\xaa\\xa0')]\n");

    test::WriteFile(Dir / "tree/secret.txt", "hidden words\n");
    // With -mhe=on the list of names is encrypted too, so even a listing needs the password. This
    // is what item_list_encrypted reports, apart from the encrypted flag of the item. The size 13
    // is the length of "hidden words\n".
    test::MustRun("7z a -bd -mhe=on -psesame ../locked.7z secret.txt >/dev/null", Dir / "tree");
    const CliResult Locked = RunCli(Dir, "-l --json -p sesame locked.7z", "", Dir.Path().string());
    EXPECT_EQ(Locked.Exit, 0) << Locked.Err;
    EXPECT_EQ(ReadJson(Dir, Locked.Out,
                       "a = d['archive']\nprint(a['formats'], a['item_list_encrypted'], a['solid'], "
                       "[(i['path'], i['encrypted'], i['size']) for i in d['items']])"),
              "['7z'] True False [('secret.txt', True, 13)]\n");
}

// ---------------------------------------------------------------- --only, --exclude

struct SubsetCase {
    // Pasted into the command line as it stands, so a pattern with * needs its own quotes to reach
    // the program without being expanded by the shell.
    const char* Options;
    // Paths relative to the destination, folders included, in the order ListEntries gives them,
    // because the two lists are compared element by element.
    std::vector<std::string> Files;  // what the destination holds
};

TEST(CliSubset, TakesTheItemsThePatternsNameInEveryFormat)
{
    TempDir Dir;
    MakeLinkTree(Dir / "tree");
    test::MustRun("zip -qry ../s.zip . && 7z a -bd ../s.7z . >/dev/null && tar --sort=name -czf ../s.tar.gz .",
                  Dir / "tree");
    const std::vector<SubsetCase> Cases = {
        {"--only docs", {"docs", "docs/a.txt", "docs/b.txt"}},
        {"--only 'docs/*.txt' --exclude '*b*'", {"docs", "docs/a.txt"}},
        {"--only ./src/ --only big.bin", {"big.bin", "src", "src/main.c"}},
        {"--exclude docs --exclude '*.bin' --exclude hard --exclude link", {"src", "src/main.c"}},
    };
    for (const char* Archive : {"s.zip", "s.7z", "s.tar.gz"})
        for (const SubsetCase& Case : Cases) {
            // Without this the next run would find out/s taken and unpack into "out/s (2)", and
            // the output line would not match.
            test::fs::remove_all(Dir / "out");
            const CliResult R = RunCli(Dir, std::string(Case.Options) + " " + Archive + " out", "", Dir.Path().string());
            EXPECT_EQ(R.Exit, 0) << Archive << " " << Case.Options << R.Err;
            // All three archives give the same folder: .zip and .7z lose one suffix, .tar.gz loses
            // both.
            EXPECT_EQ(R.Out, "out/s\n") << Archive << " " << Case.Options;
            EXPECT_EQ(test::ListEntries(Dir / "out/s"), Case.Files) << Archive << " " << Case.Options;
        }
    // Reads what the last round of both loops left, the tar.gz with the --exclude options. The
    // last case must therefore keep src/main.c among its files.
    EXPECT_EQ(test::ReadFile(Dir / "out/s/src/main.c"), "int main(void) { return 0; }\n");
}

// A tar's hard link holds no data, so without docs/a.txt there is nothing to link to and hard is
// not created. The symbolic link is just text and is created, pointing at nothing, but it is
// reported as well. Both count as problems, hence exit code 4.
TEST(CliSubset, LinksToWhatWasLeftOutAndPatternsThatMatchNothingAreReported)
{
    TempDir Dir;
    MakeLinkTree(Dir / "tree");
    test::MustRun("tar --sort=name -cf ../s.tar . && tar --sort=name -czf ../s.tar.gz .", Dir / "tree");
    for (const char* Archive : {"s.tar", "s.tar.gz"}) {
        test::fs::remove_all(Dir / "out");
        const CliResult R = RunCli(Dir, std::string("--exclude docs/a.txt ") + Archive + " out", "", Dir.Path().string());
        EXPECT_EQ(R.Exit, 4) << Archive;
        EXPECT_EQ(R.Err, "dozidevo-cli: hard: Hard link to \"./docs/a.txt\", which was left out: not created\n"
                         "dozidevo-cli: link: Symbolic link to \"docs/a.txt\", which was left out\n")
            << Archive;
        EXPECT_EQ(test::ListEntries(Dir / "out/s"),
                  (std::vector<std::string>{"big.bin", "docs", "docs/b.txt", "link", "src", "src/main.c"}))
            << Archive;

        test::fs::remove_all(Dir / "out");
        const CliResult None = RunCli(Dir, std::string("--only nothing --only 'src/*' ") + Archive + " out", "",
                                      Dir.Path().string());
        EXPECT_EQ(None.Exit, 4) << Archive;
        EXPECT_EQ(None.Err, "dozidevo-cli: --only \"nothing\": no item matches\n") << Archive;
        EXPECT_EQ(test::ListEntries(Dir / "out/s"), (std::vector<std::string>{"src", "src/main.c"})) << Archive;
    }
    // Nothing taken: nothing placed.
    test::fs::remove_all(Dir / "out");
    const CliResult Nothing = RunCli(Dir, "--only nothing s.tar out", "", Dir.Path().string());
    EXPECT_EQ(Nothing.Exit, 4);
    EXPECT_EQ(Nothing.Out, "");
    // is_empty throws when the path does not exist, so this also requires that the target folder
    // itself was made.
    EXPECT_TRUE(test::fs::is_empty(Dir / "out"));
}

// ---------------------------------------------------------------- --stdout

TEST(CliStdout, WritesTheItemsBytesAloneAndFailsOnAFailedCheck)
{
    TempDir Dir;
    MakeLinkTree(Dir / "tree");
    test::MustRun("zip -qry ../s.zip . && 7z a -bd ../s.7z . >/dev/null && tar --sort=name -czf ../s.tar.gz . && "
                  "gzip -c big.bin >../big.bin.gz",
                  Dir / "tree");
    // The bytes of the original file are the measure for the outputs of all three archives and of
    // the gzip below.
    const std::string Big = test::ReadFile(Dir / "tree/big.bin");
    for (const char* Archive : {"s.zip", "s.7z", "s.tar.gz"}) {
        const CliResult R = RunCli(Dir, std::string("--stdout --only big.bin ") + Archive, "", Dir.Path().string());
        EXPECT_EQ(R.Exit, 0) << Archive << R.Err;
        EXPECT_EQ(R.Err, "") << Archive;
        // Compared inside EXPECT_TRUE, so that a failure prints the size instead of 300000 bytes
        // of binary data.
        EXPECT_TRUE(R.Out == Big) << Archive << ": " << R.Out.size() << " bytes";
        // Files one after the other in archive order; a link gives nothing.
        const CliResult Two = RunCli(Dir, std::string("--stdout --only docs --only link ") + Archive, "",
                                     Dir.Path().string());
        EXPECT_EQ(Two.Exit, 0) << Archive << Two.Err;
        // Either order is accepted because the zip is made without sorting, so the order of its
        // two texts depends on how the folder was read. The link must add nothing, not even its
        // target's name.
        EXPECT_TRUE(Two.Out == "alpha\nbravo\n" || Two.Out == "bravo\nalpha\n") << Archive << ": " << Two.Out;
    }
    // A gzip file holds a single item, so no --only is needed to choose one.
    const CliResult Single = RunCli(Dir, "--stdout big.bin.gz", "", Dir.Path().string());
    EXPECT_EQ(Single.Exit, 0) << Single.Err;
    EXPECT_TRUE(Single.Out == Big);

    test::MustRun("cp s.zip bad.zip", Dir.Path().string());
    // Works because zip stores these 6 bytes uncompressed. The damage is made in a copy.
    FlipBytesOf(Dir / "bad.zip", "bravo");
    const CliResult Bad = RunCli(Dir, "--stdout --only docs/b.txt bad.zip", "", Dir.Path().string());
    EXPECT_EQ(Bad.Exit, 4);
    EXPECT_EQ(Bad.Err, "dozidevo-cli: docs/b.txt: CRC error\n");
    // The full list of Dir shows that no item was written beside the archives. The two cli- files
    // come from RunCli.
    EXPECT_EQ(EntriesOf(Dir.Path().string()),
              (std::vector<std::string>{"bad.zip", "big.bin.gz", "cli-stderr", "cli-stdin", "s.7z", "s.tar.gz",
                                        "s.zip", "tree"}));
}

TEST(CliStdout, RefusedOnATerminal)
{
    if (!test::ToolExists("script"))
        GTEST_SKIP() << "script is not installed";
    TempDir Dir;
    test::WriteFile(Dir / "tree/a.txt", "alpha\n");
    test::MustRun("gzip -c a.txt >../a.txt.gz", Dir / "tree");
    // script gives the program a terminal as its standard output.
    int Exit = -1;
    // The command is quoted twice: the inner quotes are for the shell that script starts, the
    // outer ones for the shell that starts script. With -e, script returns the exit code of the
    // program instead of its own, and its record of the session goes to /dev/null.
    const std::string Out = test::Capture("script -qec " +
                                              Quoted(Quoted(CliPath()) + " --stdout " + Quoted(Dir / "a.txt.gz")) +
                                              " /dev/null",
                                          &Exit);
    EXPECT_EQ(Exit, 2);
    // Error messages reach the same terminal, so they are part of the captured output. The
    // terminal turns each newline into a carriage return and a newline.
    EXPECT_EQ(Out, "dozidevo-cli: --stdout refused: standard output is a terminal\r\n"
                   "Try 'dozidevo-cli --help'.\r\n");
}

// ---------------------------------------------------------------- from a pipe

// The wrapper that pipes File (in the run's folder) into the program.
std::string PipedFrom(const std::string& File)
{
    // The program and its arguments follow this text on the command line, and sh hands them on as
    // $0 and $@. For s.zip this gives: sh -c 'cat s.zip | exec "$0" "$@"' program - out. A
    // pipeline returns the status of its last command, so the program's exit code comes through.
    // File stands inside single quotes without any of its own, so it must not hold quotes or
    // spaces.
    return "sh -c 'cat " + File + " | exec \"$0\" \"$@\"' ";
}

TEST(CliPipe, ReadsAnyFormatFromAPipeAndLeavesNoCopy)
{
    TempDir Dir;
    MakeLinkTree(Dir / "tree");
    test::MustRun("zip -qry ../s.zip . && 7z a -bd ../s.7z . >/dev/null && tar -czf ../s.tar.gz .", Dir / "tree");
    const auto Piped = [&](const std::string& Archive) { return PipedFrom(Archive); };
    // What must seek is read into a file first.
    for (const char* Archive : {"s.zip", "s.7z"}) {
        test::fs::remove_all(Dir / "out");
        // With the target already there, the temporary copy is kept inside it, as the message
        // below shows. When the target does not exist yet, the copy goes to $TMPDIR instead.
        test::fs::create_directories(Dir / "out");
        const CliResult R = RunCli(Dir, "- out", "", Dir.Path().string(), Piped(Archive));
        EXPECT_EQ(R.Exit, 0) << Archive << R.Err;
        // Input from a pipe has no name, so the folder is called stdin unless --name gives one.
        EXPECT_EQ(R.Out, "out/stdin\n") << Archive;
        EXPECT_TRUE(R.Err.starts_with("dozidevo-cli: standard input read into a temporary file, removed at the "
                                      "end: out/.dozidevo-stdin-"))
            << R.Err;
        // The end of the temporary name is not known to the test, so the message is checked by its
        // beginning, and counting newlines shows that no second message follows.
        EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
        // The listing includes hidden names, so a leftover .dozidevo-stdin- entry would be seen.
        EXPECT_EQ(EntriesOf(Dir / "out"), std::vector<std::string>{"stdin"}) << Archive;
        EXPECT_EQ(test::Snapshot(Dir / "out/stdin"), test::Snapshot(Dir / "tree")) << Archive;
    }
    // The destination is named as the archive would be. A TARGET still to
    // be made is made once the archive opened: the copy waits in $TMPDIR.
    test::fs::remove_all(Dir / "out");
    test::fs::create_directories(Dir / "tmp");
    const CliResult Named = RunCli(Dir, "--name backup.zip - out", "", Dir.Path().string(),
                                   "env TMPDIR=" + Quoted(Dir / "tmp") + " " + Piped("s.zip"));
    EXPECT_EQ(Named.Out, "out/backup\n") << Named.Err;
    // The / of Dir binds tighter than +, so the full path is built first and then joined to the
    // text before it.
    EXPECT_TRUE(Named.Err.starts_with("dozidevo-cli: standard input read into a temporary file, removed at the "
                                      "end: " + Dir / "tmp/.dozidevo-stdin-"))
        << Named.Err;
    EXPECT_TRUE(test::fs::is_empty(Dir / "tmp"));
    // A test writes nothing.
    const CliResult Tested = RunCli(Dir, "-t -", "", Dir.Path().string(), Piped("s.7z"));
    EXPECT_EQ(Tested.Exit, 0) << Tested.Err;
    EXPECT_EQ(Tested.Out, "");
    const CliResult Listed = RunCli(Dir, "-l --json -", "", Dir.Path().string(), Piped("s.zip"));
    // The zip has no entry for the top folder itself, which leaves two folders, four plain files
    // counting the hard link, and the symbolic link's entry: 8 items.
    EXPECT_EQ(ReadJson(Dir, Listed.Out, "print(len(d['items']), d['archive']['formats'])"), "8 ['zip']\n");
    EXPECT_EQ(EntriesOf(Dir / "out"), std::vector<std::string>{"backup"});
    // Not an archive: said so, and no copy stays.
    const CliResult Junk =
        RunCli(Dir, "- out", "", Dir.Path().string(), "sh -c 'echo just text | exec \"$0\" \"$@\"' ");
    EXPECT_EQ(Junk.Exit, 3);
    // Checked by its end because the message about the temporary copy may come first.
    EXPECT_TRUE(Junk.Err.ends_with("dozidevo-cli: ayeeee...puked on that one...no extraction...\n"
                                   "dozidevo-cli: No format reads this file.\n"))
        << Junk.Err;
    EXPECT_EQ(EntriesOf(Dir / "out"), std::vector<std::string>{"backup"});
}

// The one-pass formats, made by the tools users make them with; each through
// the pipe gives the tree the file gives, with no copy on the way.
struct PipedCase {
    const char* Label;
    const char* Make;  // run in the tree, writes ../<Archive>
    const char* Archive;
    // The layers from the outside in: a compressed tar gives the compression first and tar second.
    const char* Formats;  // of -l --json, as python prints them
    // For a compressed tar both suffixes go, so s.tar.gz gives s. For s.cpio.gz just the last one
    // goes, which leaves s.cpio.
    const char* Folder;   // the destination's name for the file
    // Whether -l prints the lines of the file: a plain tar from a file is
    // read by the codec library, which gives a link the size of its target's
    // name.
    bool ListedAsTheFile = true;
};

// Members are put in name order, so each folder comes before what it holds and two runs of a tool
// give the same sequence. For cpio the list is sorted in the C locale, because the order of sort
// otherwise depends on the user's language settings.
const PipedCase PipedCases[] = {
    {"tar.gz", "tar --sort=name -czf ../s.tar.gz .", "s.tar.gz", "['gzip', 'tar']", "s"},
    {"tar.xz", "tar --sort=name -cJf ../s.tar.xz .", "s.tar.xz", "['xz', 'tar']", "s"},
    {"tar.zst", "tar --sort=name --zstd -cf ../s.tar.zst .", "s.tar.zst", "['zstd', 'tar']", "s"},
    {"tar.bz2", "tar --sort=name -cjf ../s.tar.bz2 .", "s.tar.bz2", "['bz2', 'tar']", "s"},
    {"tar.lz", "tar --sort=name -cf - . | lzip -c >../s.tar.lz", "s.tar.lz", "['lzip', 'tar']", "s"},
    {"tar.lz4", "tar --sort=name -cf - . | lz4 -qc >../s.tar.lz4", "s.tar.lz4", "['lz4', 'tar']", "s"},
    {"tar.lzma", "tar --sort=name -cf - . | lzma -c >../s.tar.lzma", "s.tar.lzma", "['lzma', 'tar']", "s"},
    {"gnu tar", "tar --sort=name --format=gnu -cf ../s.tar .", "s.tar", "['tar']", "s", false},
    {"pax tar", "tar --sort=name --format=pax -cf ../s.tar .", "s.tar", "['tar']", "s", false},
    {"v7 tar", "tar --sort=name --format=v7 -cf ../s.tar .", "s.tar", "['tar']", "s", false},
    {"cpio newc", "find . | LC_ALL=C sort | cpio --quiet -o -H newc >../s.cpio", "s.cpio", "['cpio']", "s"},
    {"cpio crc", "find . | LC_ALL=C sort | cpio --quiet -o -H crc >../s.cpio", "s.cpio", "['cpio']", "s"},
    {"cpio odc", "find . | LC_ALL=C sort | cpio --quiet -o -H odc >../s.cpio", "s.cpio", "['cpio']", "s"},
    {"cpio bin", "find . | LC_ALL=C sort | cpio --quiet -o -H bin >../s.cpio", "s.cpio", "['cpio']", "s"},
    {"cpio.gz", "find . | LC_ALL=C sort | cpio --quiet -o -H newc | gzip -c >../s.cpio.gz", "s.cpio.gz",
     "['gzip', 'cpio']", "s.cpio"},
};

class CliPipedTest : public ::testing::TestWithParam<PipedCase> {};

// The archive is first unpacked as a file, and that tree is the measure for the runs through the
// pipe. The same archive is then tested, listed and written to standard output with no usable
// temporary folder, so a run that fell back on a copy would fail.
TEST_P(CliPipedTest, StreamsThroughWithoutACopyAsTheFileUnpacks)
{
    const PipedCase& C = GetParam();
    TempDir Dir;
    MakeLinkTree(Dir / "tree");
    test::MustRun(C.Make, Dir / "tree");
    const std::string Archive = C.Archive;
    // The file itself, unpacked.
    const CliResult File = RunCli(Dir, "-q " + Archive + " file", "", Dir.Path().string());
    // Fatal, because without this tree the comparisons below would have nothing to compare with.
    ASSERT_EQ(File.Exit, 0) << File.Err;
    const std::string FileTree = Dir / ("file/" + std::string(C.Folder));
    // Through the pipe: no line about a copy, the same tree. The TARGET is
    // made once the archive opened.
    const CliResult R = RunCli(Dir, "-q - out", "", Dir.Path().string(), PipedFrom(Archive));
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(R.Out, "out/stdin\n");
    EXPECT_EQ(EntriesOf(Dir / "out"), std::vector<std::string>{"stdin"});
    EXPECT_EQ(test::Snapshot(Dir / "out/stdin"), test::Snapshot(FileTree));
    // Comparing with the source tree as well catches a fault that reading from a file and reading
    // from a pipe have in common.
    EXPECT_EQ(test::Snapshot(Dir / "out/stdin"), test::Snapshot(Dir / "tree"));
    // Named as a file would be, beside what is there: the first free name.
    const CliResult Named =
        RunCli(Dir, "-q --name " + Archive + " - out", "", Dir.Path().string(), PipedFrom(Archive));
    EXPECT_EQ(Named.Err, "");
    EXPECT_EQ(Named.Out, "out/" + std::string(C.Folder) + "\n");
    const CliResult Again =
        RunCli(Dir, "-q --name " + Archive + " - out", "", Dir.Path().string(), PipedFrom(Archive));
    // The run before took the plain name, so the same command must move on to " (2)" and leave the
    // first folder alone.
    EXPECT_EQ(Again.Out, "out/" + std::string(C.Folder) + " (2)\n");
    EXPECT_EQ(test::Snapshot(Dir / ("out/" + std::string(C.Folder) + " (2)")), test::Snapshot(FileTree));

    // Nothing written, nothing kept: with no place for a copy at all, the
    // test, the listing and one file on standard output still work.
    const std::string NoCopy = "env TMPDIR=" + Quoted(Dir / "nowhere") + " " + PipedFrom(Archive);
    const CliResult Tested = RunCli(Dir, "-t -", "", Dir.Path().string(), NoCopy);
    EXPECT_EQ(Tested.Exit, 0) << Tested.Err;
    EXPECT_EQ(Tested.Out, "");
    EXPECT_EQ(Tested.Err, "");
    const CliResult Listed = RunCli(Dir, "-l -", "", Dir.Path().string(), NoCopy);
    EXPECT_EQ(Listed.Exit, 0) << Listed.Err;
    if (C.ListedAsTheFile) {
        EXPECT_EQ(Listed.Out, RunCli(Dir, "-l " + Archive, "", Dir.Path().string()).Out);
    }
    // Looks for the size of big.bin in its column, which also covers the plain tars, whose listing
    // is not compared with that of the file.
    EXPECT_NE(Listed.Out.find(" 300000  "), std::string::npos) << Listed.Out;
    const CliResult Json = RunCli(Dir, "-l --json -", "", Dir.Path().string(), NoCopy);
    EXPECT_EQ(Json.Err, "");
    // strip('./') removes dots and slashes from both ends, so "./docs/a.txt" becomes docs/a.txt
    // and the top folder "." becomes empty and is dropped. All formats then give the same eight
    // names. The path is "-" and volumes is empty because there is no file to name.
    EXPECT_EQ(ReadJson(Dir, Json.Out,
                       "print(d['archive']['path'], d['archive']['formats'], d['archive']['volumes'], sorted(i['path'].strip('./') for i "
                       "in d['items'] if i['path'].strip('./')))"),
              "- " + std::string(C.Formats) +
                  " [] ['big.bin', 'docs', 'docs/a.txt', 'docs/b.txt', 'hard', 'link', 'src', 'src/main.c']\n");
    const CliResult Out = RunCli(Dir, "--stdout --only big.bin -", "", Dir.Path().string(), NoCopy);
    EXPECT_EQ(Out.Exit, 0) << Out.Err;
    EXPECT_EQ(Out.Err, "");
    EXPECT_TRUE(Out.Out == test::ReadFile(Dir / "tree/big.bin")) << Out.Out.size() << " bytes";
    EXPECT_FALSE(test::fs::exists(Dir / "nowhere"));
}

INSTANTIATE_TEST_SUITE_P(Formats, CliPipedTest, ::testing::ValuesIn(PipedCases),
                         [](const ::testing::TestParamInfo<PipedCase>& Info) {
                             // Labels such as tar.lz, tar.lz4 and tar.lzma stay different after
                             // the replacement, as GoogleTest requires.
                             std::string Name = Info.param.Label;
                             for (char& C : Name)
                                 if (!std::isalnum(static_cast<unsigned char>(C)))
                                     C = '_';
                             return Name;
                         });

// The counterpart of the streaming tests: the same unusable $TMPDIR, but with input that cannot be
// read in one pass. Exit code 3 says that the archive was not opened at all.
TEST(CliPipe, WhatMustSeekIsStillCopiedFirst)
{
    TempDir Dir;
    MakeLinkTree(Dir / "tree");
    test::MustRun("zip -qry ../s.zip .", Dir / "tree");
    // A zip has nowhere to be copied to: said so, nothing read of it.
    const CliResult R = RunCli(Dir, "-t -", "", Dir.Path().string(),
                               "env TMPDIR=" + Quoted(Dir / "nowhere") + " " + PipedFrom("s.zip"));
    EXPECT_EQ(R.Exit, 3);
    EXPECT_EQ(R.Err, "dozidevo-cli: Standard input cannot be kept in a temporary file: Cannot create folder \"" +
                         Dir / "nowhere" + "\". No such file or directory\n");
    // Bytes that look like nothing in particular are copied too, prefix and all.
    test::WriteFile(Dir / "short.txt", "just text\n");
    // The copy is tried before the formats are, so the message is about the temporary file. With
    // room for a copy, the same kind of text ends in "No format reads this file."
    const CliResult Short = RunCli(Dir, "-t -", "", Dir.Path().string(),
                                   "env TMPDIR=" + Quoted(Dir / "nowhere") + " " + PipedFrom("short.txt"));
    EXPECT_EQ(Short.Exit, 3);
    EXPECT_TRUE(Short.Err.starts_with("dozidevo-cli: Standard input cannot be kept in a temporary file: "))
        << Short.Err;
}

TEST(CliPipe, OneCompressedFileStreamsThroughUnderItsName)
{
    TempDir Dir;
    test::WriteFile(Dir / "tree/big.bin", test::BinaryBytes(300000, 3));
    test::MustRun("gzip -c big.bin >../big.bin.gz && xz -c big.bin >../big.bin.xz", Dir / "tree");
    const std::string Big = test::ReadFile(Dir / "tree/big.bin");
    for (const char* Archive : {"big.bin.gz", "big.bin.xz"}) {
        SCOPED_TRACE(Archive);
        test::fs::remove_all(Dir / "out");
        const CliResult R = RunCli(Dir, std::string("-q --name ") + Archive + " - out", "", Dir.Path().string(),
                                   PipedFrom(Archive));
        EXPECT_EQ(R.Exit, 0) << R.Err;
        EXPECT_EQ(R.Err, "");
        // A single compressed file is placed directly in the target, with no folder around it,
        // under the given name without .gz or .xz.
        EXPECT_EQ(R.Out, "out/big.bin\n");
        EXPECT_TRUE(test::ReadFile(Dir / "out/big.bin") == Big);
        EXPECT_EQ(EntriesOf(Dir / "out"), std::vector<std::string>{"big.bin"});
        const CliResult Out = RunCli(Dir, "--stdout -", "", Dir.Path().string(), PipedFrom(Archive));
        EXPECT_EQ(Out.Exit, 0) << Out.Err;
        EXPECT_TRUE(Out.Out == Big);
    }
    // A tarball taken one layer deep gives its tar, read from the pipe.
    test::MustRun("tar -cf - big.bin | gzip -c >../t.tar.gz", Dir / "tree");
    const CliResult Layer =
        RunCli(Dir, "-q --one-layer --name t.tar.gz - layer", "", Dir.Path().string(), PipedFrom("t.tar.gz"));
    EXPECT_EQ(Layer.Exit, 0) << Layer.Err;
    EXPECT_EQ(Layer.Out, "layer/t.tar\n");
    // The layer is checked against what gzip itself unpacks, so the tar must come out byte for
    // byte.
    EXPECT_TRUE(test::ReadFile(Dir / "layer/t.tar") == test::Capture("gzip -dc " + Quoted(Dir / "t.tar.gz")));
}

// Damage met in the pipe is named as in the file: a cut, a failed check.
TEST(CliPipe, DamageInThePipeIsNamedAsInTheFile)
{
    TempDir Dir;
    MakeLinkTree(Dir / "tree");
    // The small files first: they are whole before the cut.
    test::MustRun("tar --sort=name -czf ../s.tar.gz docs src big.bin && tar --sort=name -cJf ../s.tar.xz docs src big.bin",
                  Dir / "tree");
    for (const char* Archive : {"s.tar.gz", "s.tar.xz"}) {
        const std::string Bytes = test::ReadFile(Dir / Archive);
        test::WriteFile(Dir / ("cut-" + std::string(Archive)), Bytes.substr(0, Bytes.size() / 2));
    }
    // The codec library calls a gzip stream cut in its data damaged, from a
    // file as from a pipe.
    const struct {
        // After the gzip cut each file that was already written is called suspect, since the check
        // over the whole stream could not be made. After the xz cut big.bin alone is named. In
        // both cases the line about the archive comes first, and the listing check below relies on
        // that.
        const char* Archive;
        std::string Err;
    } Cuts[] = {
        {"cut-s.tar.gz", "dozidevo-cli: Data error in the archive\n"
                         "dozidevo-cli: docs/a.txt: may be damaged: the archive's check failed\n"
                         "dozidevo-cli: docs/b.txt: may be damaged: the archive's check failed\n"
                         "dozidevo-cli: src/main.c: may be damaged: the archive's check failed\n"
                         "dozidevo-cli: big.bin: Data error\n"},
        {"cut-s.tar.xz", "dozidevo-cli: Unexpected end of the archive: it is cut short\n"
                         "dozidevo-cli: big.bin: Unexpected end of data: the archive is cut short\n"},
    };
    for (const auto& Case : Cuts) {
        SCOPED_TRACE(Case.Archive);
        test::fs::remove_all(Dir / "out");
        const CliResult Cut = RunCli(Dir, "-q - out", "", Dir.Path().string(), PipedFrom(Case.Archive));
        EXPECT_EQ(Cut.Exit, 4);
        EXPECT_EQ(Cut.Err, Case.Err);
        // The folder file is not cleared between the rounds, which does no harm because just the
        // messages are compared.
        EXPECT_EQ(Cut.Err, RunCli(Dir, std::string("-q ") + Case.Archive + " file", "", Dir.Path().string()).Err);
        // What came whole before the cut is placed; the file it cut is not.
        EXPECT_EQ(Cut.Out, "out/stdin\n");
        EXPECT_EQ(EntriesOf(Dir / "out/stdin"), (std::vector<std::string>{"docs", "src"}));
        EXPECT_EQ(test::ReadFile(Dir / "out/stdin/src/main.c"), "int main(void) { return 0; }\n");
        const CliResult Listed = RunCli(Dir, "-l -", "", Dir.Path().string(), PipedFrom(Case.Archive));
        EXPECT_EQ(Listed.Exit, 4);
        // A listing writes no files, so it reports the archive's own error and nothing for each
        // item. The substring keeps the first line with its newline.
        EXPECT_EQ(Listed.Err, Case.Err.substr(0, Case.Err.find('\n') + 1));
    }
    std::string Bytes = test::ReadFile(Dir / "s.tar.gz");
    // The first byte of the CRC in the gzip trailer, as in the --test cases above. All the data
    // arrives, so big.bin is called suspect like the others and not cut or broken.
    Bytes[Bytes.size() - 8] = static_cast<char>(Bytes[Bytes.size() - 8] ^ 0x55);
    test::WriteFile(Dir / "crc.tar.gz", Bytes);
    const CliResult Tested = RunCli(Dir, "-t -", "", Dir.Path().string(), PipedFrom("crc.tar.gz"));
    EXPECT_EQ(Tested.Exit, 4);
    EXPECT_EQ(Tested.Err, "dozidevo-cli: CRC error in the archive\n"
                          "dozidevo-cli: docs/a.txt: may be damaged: the archive's check failed\n"
                          "dozidevo-cli: docs/b.txt: may be damaged: the archive's check failed\n"
                          "dozidevo-cli: src/main.c: may be damaged: the archive's check failed\n"
                          "dozidevo-cli: big.bin: may be damaged: the archive's check failed\n");
    EXPECT_EQ(Tested.Err, RunCli(Dir, "-t crc.tar.gz", "", Dir.Path().string()).Err);
}

TEST(CliPipe, ACancelWhileTheStreamIsSilentStopsTheUnpack)
{
    TempDir Dir;
    test::WriteFile(Dir / "tree/a.txt", "alpha\n");
    test::WriteFile(Dir / "tree/big.bin", test::BinaryBytes(3 << 20, 5));
    // The first 100000 bytes of the compressed tar hold all of a.txt and a part of the 3145728
    // bytes of big.bin, so the unpack has one whole file and one unfinished when the data stops.
    test::MustRun("tar -cf - a.txt big.bin | gzip -1 >../s.tar.gz && head -c 100000 ../s.tar.gz >../start.tar.gz",
                  Dir / "tree");
    test::fs::create_directories(Dir / "out");
    // The producer writes the start of the tarball, then nothing for a long
    // while: the unpack waits on the pipe when the signal comes.
    int Exit = -1;
    // The producer notes its process id, and exec keeps that id for sleep, which holds the pipe
    // open. The script waits until a.txt appears below out, interrupts the program and waits for
    // it to go. If the producer is still alive then, "open" is written to the file pipe. After
    // that the producer is stopped, so its sleep does not outlive the test, and the program's exit
    // code is saved.
    test::Capture("cd " + Quoted(Dir.Path().string()) +
                      " && { sh -c 'echo $$ >producer; cat start.tar.gz; exec sleep 60' | " + Quoted(CliPath()) +
                      " - out 2>err & } ; pid=$!; "
                      "until [ -n \"$(find out -name a.txt 2>/dev/null)\" ]; do sleep 0.01; done; sleep 0.2; "
                      "kill -INT $pid; while kill -0 $pid 2>/dev/null; do sleep 0.01; done; "
                      "kill -0 $(cat producer) && echo open >pipe; kill $(cat producer); wait $pid; echo $? >exit",
                  &Exit);
    // Shows that the signal ended the program and not the end of its input, since the producer
    // still held the pipe open.
    EXPECT_EQ(test::ReadFile(Dir / "pipe"), "open\n");
    // Exit code 5 sets a cancel apart from a damaged archive, which gives 4.
    EXPECT_EQ(test::ReadFile(Dir / "exit"), "5\n");
    EXPECT_EQ(test::ReadFile(Dir / "err"), "dozidevo-cli: Extraction has been aborted.\n");
    // The file written whole is placed, the one the cancel stopped in is not.
    EXPECT_EQ(EntriesOf(Dir / "out"), std::vector<std::string>{"stdin"});
    EXPECT_EQ(EntriesOf(Dir / "out/stdin"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(test::ReadFile(Dir / "out/stdin/a.txt"), "alpha\n");
}

TEST(CliPipe, ACancelWhileThePipeIsSilentEndsTheCopyAndRemovesIt)
{
    TempDir Dir;
    // The target must exist beforehand, so that the copy is kept inside it, where the script looks
    // for it.
    test::fs::create_directories(Dir / "out");
    // The producer writes a little, then nothing for a long while: the copy
    // waits in its read when the signal comes.
    int Exit = -1;
    // The input starts with PK, as a zip does, so it has to be copied before it can be read. The
    // loop waits for an entry named stdin below out. That can be nothing but the copy, as no
    // unpacking starts before the pipe ends. The rest runs as in the test before.
    test::Capture("cd " + Quoted(Dir.Path().string()) +
                      " && { sh -c 'echo $$ >producer; printf PK; head -c 600 /dev/zero; exec sleep 60' | " + Quoted(CliPath()) +
                      " - out 2>err & } ; pid=$!; "
                      "until [ -n \"$(find out -name stdin 2>/dev/null)\" ]; do sleep 0.01; done; sleep 0.2; "
                      "kill -INT $pid; while kill -0 $pid 2>/dev/null; do sleep 0.01; done; "
                      // The copy ended while the pipe was still open and silent.
                      "kill -0 $(cat producer) && echo open >pipe; kill $(cat producer); wait $pid; echo $? >exit",
                  &Exit);
    EXPECT_EQ(test::ReadFile(Dir / "pipe"), "open\n");
    EXPECT_EQ(test::ReadFile(Dir / "exit"), "5\n");
    EXPECT_EQ(test::ReadFile(Dir / "err"), "dozidevo-cli: Extraction has been aborted.\n");
    // Hidden names count here too, so the unfinished copy must be gone together with anything made
    // to hold it.
    EXPECT_TRUE(test::fs::is_empty(Dir / "out"));
}

TEST(CliPipe, ATerminalIsNoArchive)
{
    if (!test::ToolExists("script"))
        GTEST_SKIP() << "script is not installed";
    TempDir Dir;
    int Exit = -1;
    // script gives the program a terminal as standard input as well. The cd makes the relative
    // target out fall inside Dir, where it can be checked.
    const std::string Out = test::Capture(
        "cd " + Quoted(Dir.Path().string()) + " && script -qec " + Quoted(Quoted(CliPath()) + " - out") + " /dev/null",
        &Exit);
    EXPECT_EQ(Exit, 2);
    EXPECT_EQ(Out, "dozidevo-cli: Need a real file and a real folder.\r\n"
                   "dozidevo-cli: ARCHIVE \"-\" is standard input, and standard input is a terminal.\r\n");
    // The refusal comes before the target folder is made.
    EXPECT_FALSE(test::fs::exists(Dir / "out"));
}

TEST(CliOptions, CombinationsThatCannotWorkAreRefused)
{
    TempDir Dir;
    // No x.zip exists, so these messages also show that the options are checked before the archive
    // is opened. Being the key of a map, each argument string can appear once; a second entry with
    // the same one would be dropped without a word.
    const std::map<std::string, std::string> Cases = {
        {"--json x.zip", "--json goes with --list"},
        {"-t -l x.zip", "--test and --list exclude each other"},
        {"-t --stdout x.zip", "--test and --stdout exclude each other"},
        {"-t x.zip out", "--test takes no TARGET"},
        {"--stdout x.zip out", "--stdout takes no TARGET"},
        {"--name a x.zip", "--name goes with '-' as ARCHIVE"},
        {"--name ../a -", "--name needs a file name, not '../a'"},
        {"--password-stdin -", "--password-stdin cannot be used with '-' as ARCHIVE"},
        {"--only", "--only needs a value"},
    };
    for (const auto& [Arguments, Message] : Cases) {
        const CliResult R = RunCli(Dir, Arguments);
        EXPECT_EQ(R.Exit, 2) << Arguments;
        // The whole of standard error is compared, so each refusal gives one reason and the hint
        // about --help, and nothing more.
        EXPECT_EQ(R.Err, "dozidevo-cli: " + Message + "\nTry 'dozidevo-cli --help'.\n") << Arguments;
    }
}
