// SPDX-License-Identifier: LGPL-2.1-or-later
// What a Linux desktop needs to offer the program for an archive: an
// installed program with its codec library beside it, commands on the PATH,
// a valid desktop entry with its "Extract here" action, software-centre
// metainfo, MIME types, icons, the file managers' "Extract here" and the
// manual pages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <set>
#include <vector>

#include "support/test_support.h"

namespace dz {
namespace {

using namespace dz::test;

const std::string SourceDir = DOZIDEVO_SOURCE_DIR;
const std::string BuildDir = DOZIDEVO_BUILD_DIR;

// Types whose usual "open" is to run, read or mount them: the desktop entry
// does not claim them, Dolphin's "Extract here" offers itself for them.
const std::vector<const char*> LeftToTheirPrograms = {
    "application/x-cd-image;", "application/x-raw-disk-image;", "application/x-apple-diskimage;",
    "application/x-msi;", "application/vnd.ms-htmlhelp;", "application/x-rpm;",
    "application/vnd.debian.binary-package;", "application/x-java-archive;",
    "application/vnd.android.package-archive;", "application/vnd.comicbook+zip;", "application/vnd.comicbook-rar;",
    "application/x-xpinstall;", "application/vnd.squashfs;", "application/x-vhd-disk;", "application/x-cramfs;",
    "application/x-qemu-disk;", "application/x-virtualbox-vdi;", "application/x-virtualbox-vhdx;",
    "application/x-virtualbox-vmdk;"};

TEST(DesktopIntegration, DesktopEntryIsValid)
{
    if (!ToolExists("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is not installed";
    MustRun("desktop-file-validate '" + SourceDir + "/packaging/dozidevo.desktop'");
    const std::string Entry = ReadFile(SourceDir + "/packaging/dozidevo.desktop");
    EXPECT_NE(Entry.find("\nExec=dozidevo %f\n"), std::string::npos);
    EXPECT_NE(Entry.find("\nIcon=dozidevo\n"), std::string::npos);
    for (const char* Type : {"application/zip;", "application/x-7z-compressed;", "application/x-tar;",
                             "application/gzip;", "application/vnd.ms-cab-compressed;", "application/x-cpio;",
                             "application/x-xz;", "application/zstd;", "application/vnd.rar;"})
        EXPECT_NE(Entry.find("=" + std::string(Type)) + Entry.find(";" + std::string(Type)), 2 * std::string::npos)
            << Type;
    // What is run, read or mounted stays with the programs made for it.
    for (const char* Type : LeftToTheirPrograms)
        EXPECT_EQ(Entry.find(Type), std::string::npos) << Type;
    // Split volumes, and the file managers' "Extract here".
    EXPECT_NE(Entry.find("application/x-split-archive;"), std::string::npos);
    EXPECT_NE(Entry.find("\nActions=ExtractHere;\n"), std::string::npos);
    EXPECT_NE(Entry.find("\n[Desktop Action ExtractHere]\nName=Extract Here\nExec=dozidevo --extract-here %F\n"),
              std::string::npos);
}

TEST(DesktopIntegration, MetainfoIsValid)
{
    // The metainfo the build writes from packaging/'s template.
    const std::string File = BuildDir + "/packaging/org.dozidevo.dozidevo.metainfo.xml";
    MustRun("appstreamcli validate --no-net --pedantic '" + File + "' >/dev/null");
    const std::string Metainfo = ReadFile(File);
    EXPECT_NE(Metainfo.find("<launchable type=\"desktop-id\">dozidevo.desktop</launchable>"), std::string::npos);
    EXPECT_NE(Metainfo.find("<project_license>LGPL-2.1-or-later</project_license>"), std::string::npos);
}

using Releases = std::vector<std::pair<std::string, std::string>>;  // version, YYYY-MM-DD

Releases Matches(const std::string& Text, const std::regex& Release)
{
    Releases Found;
    for (std::sregex_iterator It(Text.begin(), Text.end(), Release), End; It != End; ++It)
        Found.emplace_back((*It)[1], (*It)[2]);
    return Found;
}

// One version in one place: debian/changelog's entries are the releases of
// the metainfo and of NEWS.md, and the newest is what the programs say.
TEST(DesktopIntegration, ChangelogNewsMetainfoAndProgramsNameTheSameReleases)
{
    Releases Changelog;
    const std::string Entries = ReadFile(SourceDir + "/debian/changelog");
    const std::regex Heading(R"(^dozidevo \(([^)]+)\) )"), Closing(R"(^ -- .*>  [A-Z][a-z]{2}, (\d{1,2}) ([A-Z][a-z]{2}) (\d{4}) )");
    const std::string Months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::string Version;
    std::smatch Match;
    for (size_t At = 0; At < Entries.size();) {
        const size_t End = std::min(Entries.find('\n', At), Entries.size());
        const std::string Line = Entries.substr(At, End - At);
        At = End + 1;
        if (std::regex_search(Line, Match, Heading)) {
            Version = Match[1];
        } else if (std::regex_search(Line, Match, Closing)) {
            const size_t Month = Months.find(Match[2].str()) / 3 + 1;
            ASSERT_LE(Month, 12u) << Line;
            const auto TwoDigits = [](size_t N) { return (N < 10 ? "0" : "") + std::to_string(N); };
            Changelog.emplace_back(Version, Match[3].str() + "-" + TwoDigits(Month) + "-" +
                                                TwoDigits(std::stoul(Match[1].str())));
        }
    }
    ASSERT_FALSE(Changelog.empty());
    const std::regex MetainfoRelease(R"re(<release version="([^"]+)" date="([^"]+)"/>)re");
    const std::regex NewsHeading(R"(\n## (\S+) \((\d{4}-\d{2}-\d{2})\)\n)");
    EXPECT_EQ(Matches(ReadFile(BuildDir + "/packaging/org.dozidevo.dozidevo.metainfo.xml"), MetainfoRelease),
              Changelog);
    EXPECT_EQ(Matches(ReadFile(SourceDir + "/NEWS.md"), NewsHeading), Changelog);
    EXPECT_EQ(Capture("'" + BuildDir + "/bin/dozidevo-cli' --version"), "dozidevo-cli " + Changelog[0].first + "\n");
    EXPECT_EQ(Capture("'" + BuildDir + "/bin/dozidevo' --version"), "dozidevo " + Changelog[0].first + "\n");
}

// The window program's --help and --version print and end, with no display
// to open a window on (a display it would need would fail the start).
TEST(DesktopIntegration, WindowProgramPrintsHelpAndVersionWithoutADisplay)
{
    for (const std::string Option : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(Option);
        int Exit = -1;
        const std::string Printed =
            Capture("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 '" + BuildDir +
                        "/bin/dozidevo' " + Option + " 2>&1",
                    &Exit);
        EXPECT_EQ(Exit, 0) << Printed;
        EXPECT_EQ(Printed.rfind(Option == "--version" ? "dozidevo " : "Usage: dozidevo [ARCHIVE]\n", 0), 0u)
            << Printed;
    }
}

// The option names of a help or manual text: "-p", "--password", ...
std::set<std::string> OptionNames(const std::string& Text)
{
    std::set<std::string> Names;
    const std::regex Option(R"((^|[\s,])(--?[A-Za-z][-A-Za-z]*))");
    for (std::sregex_iterator It(Text.begin(), Text.end(), Option), End; It != End; ++It)
        Names.insert((*It)[2]);
    return Names;
}

TEST(DesktopIntegration, ManPagesRenderAndDescribeEveryOptionAndExitStatus)
{
    std::map<std::string, std::string> Rendered;
    for (const std::string Page : {"dozidevo", "dozidevo-cli", "dozidevo-extract-here"}) {
        SCOPED_TRACE(Page);
        const std::string File = SourceDir + "/packaging/man/" + Page + ".1";
        // groff's warnings (bad requests, unknown fonts, lines it cannot fit)
        // would go to standard error.
        TempDir Dir;
        int Exit = -1;
        Rendered[Page] = Capture("MANWIDTH=80 MAN_KEEP_FORMATTING= man -l '" + File + "' 2>'" + (Dir / "err") + "'",
                                 &Exit);
        EXPECT_EQ(Exit, 0);
        EXPECT_EQ(ReadFile(Dir / "err"), "");
        EXPECT_NE(Rendered[Page].find("NAME\n       " + Page + " - unpack one archive"), std::string::npos)
            << Rendered[Page];
    }
    // What the window program's help promises, its manual says too.
    const std::set<std::string> WindowManOptions = OptionNames(Rendered["dozidevo"]);
    for (const std::string& Option : OptionNames(Capture("'" + BuildDir + "/bin/dozidevo' --help")))
        EXPECT_TRUE(WindowManOptions.count(Option)) << Option << " is missing from the window's manual";
    // What the command line's help promises, its manual says too.
    const std::string Help = Capture("'" + BuildDir + "/bin/dozidevo-cli' --help");
    const std::set<std::string> HelpOptions = OptionNames(Help);
    EXPECT_TRUE(HelpOptions.count("--password-stdin")) << Help;
    const std::set<std::string> ManOptions = OptionNames(Rendered["dozidevo-cli"]);
    for (const std::string& Option : HelpOptions)
        EXPECT_TRUE(ManOptions.count(Option)) << Option << " is missing from the manual";
    const auto Statuses = [](const std::string& Text) {
        std::set<int> Found;
        const std::regex Status(R"(\n {2,7}([0-9]) +[A-Za-z])");
        for (std::sregex_iterator It(Text.begin(), Text.end(), Status), End; It != End; ++It)
            Found.insert(std::stoi((*It)[1]));
        return Found;
    };
    EXPECT_EQ(Statuses(Help), (std::set<int>{0, 1, 2, 3, 4, 5})) << Help;
    EXPECT_EQ(Statuses(Rendered["dozidevo-cli"]), Statuses(Help));
}

// Width and height of a PNG file, from its header.
std::pair<int, int> PngSize(const std::string& File)
{
    const std::string Bytes = ReadFile(File);
    if (Bytes.size() < 24 || Bytes.compare(1, 3, "PNG") != 0)
        return {-1, -1};
    const auto Big32 = [&](size_t At) {
        return (static_cast<unsigned char>(Bytes[At]) << 24) | (static_cast<unsigned char>(Bytes[At + 1]) << 16) |
               (static_cast<unsigned char>(Bytes[At + 2]) << 8) | static_cast<unsigned char>(Bytes[At + 3]);
    };
    return {Big32(16), Big32(20)};
}

TEST(DesktopIntegration, InstallPutsProgramLinksEntryAndIcon)
{
    TempDir Dir;
    const std::string Prefix = Dir / "prefix";
    MustRun("cmake --install '" + BuildDir + "' --prefix '" + Prefix + "' >/dev/null");
    const std::string Bin = Prefix + "/bin/dozidevo";
    ASSERT_TRUE(fs::is_symlink(Bin));
    EXPECT_FALSE(fs::path(fs::read_symlink(Bin)).is_absolute()) << "the prefix must stay movable";
    const fs::path Program = fs::canonical(Bin);
    EXPECT_EQ(Program.filename(), "dozidevo");
    EXPECT_EQ(::access(Program.c_str(), X_OK), 0);
    const fs::path Library = Program.parent_path() / "7z.so";
    ASSERT_TRUE(fs::is_symlink(Library));
    EXPECT_EQ(fs::canonical(Library), fs::canonical(DOZIDEVO_SEVENZIP_LIBRARY));
    EXPECT_NE(Capture("readelf -d '" + Program.string() + "'").find("[$ORIGIN]"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(Prefix + "/share/applications/dozidevo.desktop"));
    EXPECT_TRUE(fs::is_regular_file(Prefix + "/share/icons/hicolor/scalable/apps/dozidevo.svg"));
    for (const int Size : {16, 32, 48, 64, 128}) {
        const std::string Side = std::to_string(Size);
        EXPECT_EQ(PngSize(Prefix + "/share/icons/hicolor/" + Side + "x" + Side + "/apps/dozidevo.png"),
                  std::make_pair(Size, Size));
    }
    EXPECT_TRUE(fs::is_regular_file(Prefix + "/share/metainfo/org.dozidevo.dozidevo.metainfo.xml"));
    EXPECT_TRUE(fs::is_regular_file(Prefix + "/share/man/man1/dozidevo.1"));
    EXPECT_TRUE(fs::is_regular_file(Prefix + "/share/man/man1/dozidevo-cli.1"));
    EXPECT_TRUE(fs::is_regular_file(Prefix + "/share/man/man1/dozidevo-extract-here.1"));
    // The MIME database of the prefix was rebuilt with the split volumes' type.
    EXPECT_NE(ReadFile(Prefix + "/share/mime/globs2").find("application/x-split-archive:*.001"), std::string::npos);
    // Dolphin's "Extract here" offers itself for the desktop entry's types.
    const std::string ServiceMenu = ReadFile(Prefix + "/share/kio/servicemenus/dozidevo-extract-here.desktop");
    const std::string Entry = ReadFile(Prefix + "/share/applications/dozidevo.desktop");
    const auto MimeLine = [](const std::string& Text) {
        const size_t At = Text.find("\nMimeType=");
        return At == std::string::npos ? std::string() : Text.substr(At, Text.find('\n', At + 1) - At);
    };
    EXPECT_FALSE(MimeLine(Entry).empty());
    std::string Offered = MimeLine(Entry);
    for (const char* Type : LeftToTheirPrograms)
        Offered += Type;
    EXPECT_EQ(MimeLine(ServiceMenu), Offered);
    EXPECT_NE(ServiceMenu.find("\nExec=dozidevo --extract-here %F\n"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(Prefix + "/bin/dozidevo-extract-here"));

    // The command-line program, called through its link on the PATH, finds
    // the codec library beside itself.
    const std::string Cli = Prefix + "/bin/dozidevo-cli";
    ASSERT_TRUE(fs::is_symlink(Cli));
    EXPECT_EQ(fs::canonical(Cli).parent_path(), Program.parent_path());
    MakeSampleTree(Dir / "source");
    MustRun("7z a -bso0 -bsp0 ../sample.zip *", Dir / "source");
    MustRun("'" + Cli + "' -q sample.zip >/dev/null", Dir.Path().string());
    EXPECT_EQ(Snapshot(Dir / "sample"), Snapshot(Dir / "source"));
}

// "Extract here" from a file manager without a display: each archive goes
// into its own folder through the command line; a failure reaches the user
// as a notification in words (here a stand-in notify-send that writes down
// what it was given), a refused link as a warning.
TEST(DesktopIntegration, ExtractHereWithoutADisplayUnpacksBesideEachArchiveAndNotifies)
{
    TempDir Dir;
    const std::string Prefix = Dir / "prefix";
    MustRun("cmake --install '" + BuildDir + "' --prefix '" + Prefix + "' >/dev/null");
    WriteFile(Dir / "tools/notify-send", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >>'" +
                                             (Dir / "notified") + "'\necho >>'" + (Dir / "notified") + "'\n");
    fs::permissions(Dir / "tools/notify-send", fs::perms::owner_all);
    MakeSampleTree(Dir / "source");
    fs::create_directories(Dir / "two words");
    MustRun("7z a -bso0 -bsp0 '../two words/good.7z' *", Dir / "source");
    WriteFile(Dir / "broken.zip", "not an archive at all");
    WriteFile(Dir / "linked/file.txt", "kept\n");
    WriteFile(Dir / "linked/other.txt", "kept too\n");
    MustRun("ln -s /etc/passwd abs && tar cf ../links.tar abs file.txt other.txt", Dir / "linked");

    int Exit = -1;
    const std::string Line = "cd '" + (Dir / "two words") + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH='" +
                             (Dir / "tools") + ":/usr/bin:/bin' '" + Prefix + "/bin/dozidevo-extract-here' good.7z '" +
                             (Dir / "broken.zip") + "' '" + (Dir / "links.tar") + "'";
    Capture(Line, &Exit);
    EXPECT_EQ(Exit, 1);
    EXPECT_EQ(Snapshot(Dir / "two words/good"), Snapshot(Dir / "source"));
    EXPECT_FALSE(fs::exists(Dir / "broken"));
    EXPECT_EQ(ListEntries(Dir / "links"), (std::vector<std::string>{"file.txt", "other.txt"}));
    const std::string Notified = ReadFile(Dir / "notified");
    EXPECT_EQ(Notified, "--app-name=Dozidevo|--icon=dozidevo|Could not unpack broken.zip|No format reads this file.|\n"
                        "--app-name=Dozidevo|--icon=dozidevo|Unpacked links.tar, with warnings|" +
                            (Dir / "links") +
                            "\nabs: Symbolic link to \"/etc/passwd\" leads out of the folder: not created|\n");
}

// On a desktop, "Extract here" is the window program's own mode: it unpacks
// beside the archive and ends by itself when everything was unpacked.
TEST(DesktopIntegration, ExtractHereOnADesktopIsTheWindowProgramsMode)
{
    TempDir Dir;
    const std::string Prefix = Dir / "prefix";
    MustRun("cmake --install '" + BuildDir + "' --prefix '" + Prefix + "' >/dev/null");
    MakeSampleTree(Dir / "source");
    fs::create_directories(Dir / "here");
    MustRun("7z a -bso0 -bsp0 ../here/first.7z * && zip -qr ../here/second.zip .", Dir / "source");
    fs::create_directories(Dir / "home");
    int Exit = -1;
    const std::string Printed = Capture(
        "cd '" + (Dir / "here") + "' && env HOME='" + (Dir / "home") + "' XDG_RUNTIME_DIR='" + (Dir / "home") +
            "' QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS='unix:path=" + (Dir / "no-bus") +
            "' timeout 120 '" + Prefix + "/bin/dozidevo-extract-here' first.7z second.zip 2>&1",
        &Exit);
    EXPECT_EQ(Exit, 0) << Printed;
    EXPECT_EQ(Snapshot(Dir / "here/first"), Snapshot(Dir / "source"));
    EXPECT_EQ(Snapshot(Dir / "here/second"), Snapshot(Dir / "source"));
}
}  // namespace
}  // namespace dz
