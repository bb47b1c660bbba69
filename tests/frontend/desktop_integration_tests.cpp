// What a Linux desktop needs to offer the program for an archive: an
// installed program with its codec library beside it, a command on the PATH,
// a valid desktop entry and the icon it names.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/test_support.h"

namespace dz {
namespace {

using namespace dz::test;

const std::string SourceDir = DOZIDEVO_SOURCE_DIR;
const std::string BuildDir = DOZIDEVO_BUILD_DIR;

TEST(DesktopIntegration, DesktopEntryIsValid)
{
    if (!ToolExists("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is not installed";
    MustRun("desktop-file-validate '" + SourceDir + "/packaging/dozidevo.desktop'");
    const std::string Entry = ReadFile(SourceDir + "/packaging/dozidevo.desktop");
    EXPECT_NE(Entry.find("\nExec=dozidevo %f\n"), std::string::npos);
    EXPECT_NE(Entry.find("\nIcon=dozidevo\n"), std::string::npos);
    for (const char* Type : {"application/zip;", "application/x-7z-compressed;", "application/x-tar;",
                             "application/gzip;", "application/vnd.ms-cab-compressed;", "application/x-cd-image;",
                             "application/x-rpm;", "application/vnd.debian.binary-package;", "application/x-cpio;"})
        EXPECT_NE(Entry.find(Type), std::string::npos) << Type;
    EXPECT_EQ(Entry.find("application/x-xz;"), std::string::npos) << "xz is not read";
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
}  // namespace
}  // namespace dz
