// SPDX-License-Identifier: LGPL-2.1-or-later
// Every read-only format that a Debian tool can make: the archive is made at
// test time from the sample tree by tests/conformance/make-format-samples, which also
// works out the tree that extracting it must give; the archive is then
// extracted through the unpack road of the archive layer (trial by masks, as
// the window does) and through the command-line program, and both trees are
// compared with that expectation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "archive/compression_item.h"
#include "unpack/unpack_request.h"
#include "platform/text_conversion.h"
#include "support/test_support.h"
#include "support/run_choice.h"

using namespace dz;
using dz::test::CliPath;
using dz::test::Quoted;
using dz::test::TempDir;
namespace fs = std::filesystem;

namespace {

enum class TCompare {
    Exact,   // the extraction is the expected tree, nothing more
    Subset,  // the expected tree is found in the extraction; the format gives more
};

struct TFormatRow {
    const char* Format;     // the maker's name in make-format-samples
    const char* ClassName;  // the read-only class that must win the trial
    TCompare Compare;
    bool KeepsTimes;  // files carrying the sample's times come out with them
};

void PrintTo(const TFormatRow& Row, std::ostream* Out)
{
    *Out << Row.Format;
}

// Printed as the test's name.
std::string RowName(const ::testing::TestParamInfo<TFormatRow>& Info)
{
    return Info.param.Format;
}

const std::string& MakerScript()
{
    static const std::string Script = std::string(DOZIDEVO_SOURCE_DIR) + "/tests/conformance/make-format-samples";
    return Script;
}

// The program to test: $DOZIDEVO_CLI, or dozidevo-cli beside the tests.
std::string CommandLineProgram()
{
    if (const char* Custom = std::getenv("DOZIDEVO_CLI"); Custom != nullptr && *Custom != '\0')
        return Custom;
    const std::string Built = test::BinaryFolder() + "/dozidevo-cli";
    return ::access(Built.c_str(), X_OK) == 0 ? Built : std::string();
}

// The folder the program extracts into: the archive's name without its final
// extension (every sample name keeps something before it), and without a
// ".tar" left then, as a compressed tarball is unpacked to its files.
std::string DestinationName(const std::string& ArchivePath)
{
    std::string Name = fs::path(ArchivePath).filename().string();
    const size_t Dot = Name.rfind('.');
    if (Dot != std::string::npos && Dot != 0)
        Name.resize(Dot);
    if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".tar") == 0)
        Name.resize(Name.size() - 4);
    return Name;
}

// The tree to compare: the placed folder (the runs ask for the archive's
// folder), or the target that holds what was placed alone.
std::string ComparedRoot(const std::string& Placed, const std::string& Target)
{
    return fs::is_directory(Placed) ? Placed : Target;
}

struct TEntry {
    bool Folder = false;
    std::string Content;
    int64_t MTime = 0;
};

std::map<std::string, TEntry> ReadTree(const std::string& Root)
{
    std::map<std::string, TEntry> Out;
    if (!fs::is_directory(Root))
        return Out;
    for (const auto& Item : fs::recursive_directory_iterator(Root)) {
        TEntry E;
        E.Folder = Item.is_directory();
        if (!E.Folder)
            E.Content = test::ReadFile(Item.path().string());
        E.MTime = test::MTime(Item.path().string());
        Out[fs::relative(Item.path(), Root).string()] = std::move(E);
    }
    return Out;
}

// The sample tree's times lie in 2020; whatever a maker wrote itself carries
// the time it ran.
constexpr int64_t SampleTimesEnd = 1700000000;

// Compares an extracted tree with the expected one and answers the
// differences, one a line, names only.
std::string TreeDifferences(const std::string& ExpectedRoot, const std::string& ExtractedRoot, TCompare Compare,
                            bool KeepsTimes)
{
    const auto Expected = ReadTree(ExpectedRoot);
    const auto Extracted = ReadTree(ExtractedRoot);
    std::ostringstream Out;
    for (const auto& [Name, E] : Expected) {
        const auto Found = Extracted.find(Name);
        if (Found == Extracted.end()) {
            Out << "missing: " << Name << "\n";
            continue;
        }
        const TEntry& X = Found->second;
        if (E.Folder != X.Folder)
            Out << (E.Folder ? "not a folder: " : "not a file: ") << Name << "\n";
        else if (!E.Folder && E.Content != X.Content)
            Out << "different content: " << Name << " (" << X.Content.size() << " bytes, expected "
                << E.Content.size() << ")\n";
        else if (KeepsTimes && !E.Folder && E.MTime < SampleTimesEnd && E.MTime != X.MTime)
            Out << "different time: " << Name << " (" << X.MTime << ", expected " << E.MTime << ")\n";
    }
    if (Compare == TCompare::Exact)
        for (const auto& [Name, X] : Extracted)
            if (Expected.count(Name) == 0)
                Out << "unexpected: " << Name << (X.Folder ? "/" : "") << "\n";
    return Out.str();
}

void Normalise(const std::string& Format, const std::string& Folder)
{
    test::MustRun(Quoted(MakerScript()) + " --normalise " + Format + " " + Quoted(Folder));
}

// The runs go into the archive's folder, whatever its top level holds: what
// is compared is the format's content, not where a lone entry goes. A
// package's files take its folder's place by default only when they lie in a
// folder of its name, as the package samples do.
bool FolderAsked(const std::string& Format)
{
    return Format != "deb" && Format != "rpm";
}

class FormatConformance : public ::testing::TestWithParam<TFormatRow> {
protected:
    void SetUp() override
    {
        // Formats with local times (FAT) are made and read in one zone.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

}  // namespace

TEST_P(FormatConformance, ExtractsTheExpectedTree)
{
    const TFormatRow& Row = GetParam();
    TempDir Dir;
    const std::string Tree = Dir / "tree";
    test::MakeSampleTree(Tree);
    const std::string Made = Dir / "made";

    int Status = 0;
    const std::string Output =
        test::Capture(Quoted(MakerScript()) + " " + Quoted(Tree) + " " + Quoted(Made) + " " + Row.Format + " 2>&1", &Status);
    if (Status == 77)
        GTEST_SKIP() << Output;
    ASSERT_EQ(Status, 0) << "make-format-samples " << Row.Format << ":\n" << Output;
    std::string ArchivePath = Output;
    while (!ArchivePath.empty() && ArchivePath.back() == '\n')
        ArchivePath.pop_back();
    ArchivePath = ArchivePath.substr(ArchivePath.rfind('\n') + 1);
    ASSERT_TRUE(fs::exists(ArchivePath)) << Output;
    const std::string Expected = Made + "/expected";
    if (fs::path(ArchivePath).filename().string().find('.') == std::string::npos) {
        ASSERT_EQ(ArchivePath.find('.'), std::string::npos)
            << "the mask \"*.\" matches only paths without any dot; the temporary folder has one: " << ArchivePath;
    }

    {
        SCOPED_TRACE("through the archive layer");
        auto Archive = OpenArchiveByTrial(ArchivePath);
        ASSERT_NE(Archive, nullptr) << "no class could list " << ArchivePath;
        EXPECT_STREQ(Archive->ArchiveClass().ClassName(), Row.ClassName);
        const std::string Target = Dir / "layer";
        fs::create_directories(Target);
        std::atomic<bool> Cancel{false};
        const TRunOutcome Result = RunExtraction(*Archive, ArchivePath, Target, L"", Cancel, {}, {}, false, 1,
                                                       dz::test::ChoiceOf(FolderAsked(Row.Format) ? TPlacement::ArchiveFolder
                                                                                                  : TPlacement::LoneEntry));
        for (const std::string& Line : FailureLines(Result))
            ADD_FAILURE() << Line;
        const std::string Destination = Result.Folder;
        // A tarball's (or a package's) own items are read through, not written.
        const std::string Format = Row.Format;
        const bool ReadThrough = Format == "deb" || Format == "rpm" || Format == "tgz" || Format == "txz" ||
                                 Format == "tlz" || Format.rfind("tar_", 0) == 0;
        EXPECT_GT(Result.ItemsWritten, 0);
        for (int32_t I = 0; I < Archive->ItemCount() && !ReadThrough; ++I)
            EXPECT_EQ(Archive->ItemAt(I)->OperationOutcome, TOperationOutcome::Succeeded)
                << "item " << I << ": " << Utf8FromWide(Archive->ItemAt(I)->PathInArchive());
        if (!Destination.empty()) {
            const std::string Root = ComparedRoot(Destination, Target);
            Normalise(Row.Format, Root);
            EXPECT_EQ(TreeDifferences(Expected, Root, Row.Compare, Row.KeepsTimes), "");
        }
    }

    const std::string Program = CommandLineProgram();
    ASSERT_FALSE(Program.empty()) << "dozidevo-cli is not built beside the tests";
    {
        SCOPED_TRACE("through " + Program);
        const std::string Target = Dir / "cli";
        fs::create_directories(Target);
        const std::string Command = Quoted(Program) + (FolderAsked(Row.Format) ? " --folder " : " ") +
                                    Quoted(ArchivePath) + " " + Quoted(Target);
        int CliStatus = 0;
        const std::string CliOutput = test::Capture(Command + " 2>&1 </dev/null", &CliStatus);
        const std::string Destination = Target + "/" + DestinationName(ArchivePath);
        EXPECT_EQ(CliStatus, 0) << Command << "\n" << CliOutput;
        EXPECT_NE(CliOutput.find(Destination), std::string::npos) << Command << "\n" << CliOutput;
        const std::string Root = ComparedRoot(Destination, Target);
        Normalise(Row.Format, Root);
        EXPECT_EQ(TreeDifferences(Expected, Root, Row.Compare, Row.KeepsTimes), "") << Command;
    }
}

// One row per format of the trial order, in that order; formats with more
// than one maker or name have more rows. Rows whose maker cannot exist skip
// with the reason the script gives.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatConformance,
    ::testing::Values(
        TFormatRow{"zip", "TDzZipDecompressArchive", TCompare::Exact, true},
        TFormatRow{"docx", "TDzZipDecompressArchive", TCompare::Exact, true},
        TFormatRow{"bz2", "TDzBZ2DecompressArchive", TCompare::Exact, false},
        TFormatRow{"rar", "TDzRarDecompressArchive", TCompare::Exact, true},
        // ARJ from Linux stores Unix times, which the library reads as DOS times.
        TFormatRow{"arj", "TDzArjDecompressArchive", TCompare::Exact, false},
        TFormatRow{"Z", "TDzZDecompressArchive", TCompare::Exact, false},
        TFormatRow{"lzh", "TDzLzhDecompressArchive", TCompare::Exact, true},
        TFormatRow{"7z", "TDz7zDecompressArchive", TCompare::Exact, true},
        TFormatRow{"7z_bsdtar", "TDz7zDecompressArchive", TCompare::Exact, true},
        TFormatRow{"cab", "TDzCabDecompressArchive", TCompare::Exact, true},
        TFormatRow{"nsis", "TDzNsisDecompressArchive", TCompare::Exact, true},
        TFormatRow{"lzma", "TDzLzmaDecompressArchive", TCompare::Exact, false},
        TFormatRow{"lzma86", "TDzLzma86DecompressArchive", TCompare::Exact, false},
        TFormatRow{"pe", "TDzPeDecompressArchive", TCompare::Subset, false},
        TFormatRow{"elf", "TDzElfDecompressArchive", TCompare::Subset, false},
        TFormatRow{"macho", "TDzMachoDecompressArchive", TCompare::Subset, false},
        TFormatRow{"udf", "TDzUdfDecompressArchive", TCompare::Exact, true},
        TFormatRow{"xar", "TDzXarDecompressArchive", TCompare::Exact, true},
        TFormatRow{"mub", "TDzMubDecompressArchive", TCompare::Exact, false},
        TFormatRow{"hfs", "TDzHfsDecompressArchive", TCompare::Exact, true},
        TFormatRow{"dmg", "TDzDmgDecompressArchive", TCompare::Exact, false},
        TFormatRow{"compound", "TDzCompoundDecompressArchive", TCompare::Exact, true},
        TFormatRow{"wim", "TDzWimDecompressArchive", TCompare::Exact, true},
        TFormatRow{"iso", "TDzIsoDecompressArchive", TCompare::Exact, true},
        TFormatRow{"chm", "TDzChmDecompressArchive", TCompare::Subset, false},
        // Numbered volumes are read as one zip; the split class itself is
        // never a candidate (a final ".001" is removed before the lookup).
        TFormatRow{"split", "TDzZipDecompressArchive", TCompare::Exact, true},
        // The files of the payload (rpm) and of the data member (deb), in one step.
        TFormatRow{"rpm", "TDzRpmDecompressArchive", TCompare::Exact, true},
        TFormatRow{"deb", "TDzDebDecompressArchive", TCompare::Exact, true},
        TFormatRow{"cpio", "TDzCpioDecompressArchive", TCompare::Exact, true},
        TFormatRow{"tar", "TDzTarDecompressArchive", TCompare::Exact, true},
        TFormatRow{"gz", "TDzGZipDecompressArchive", TCompare::Exact, true},
        TFormatRow{"ntfs", "TDzNtfsDecompressArchive", TCompare::Subset, true},
        TFormatRow{"fat", "TDzFatDecompressArchive", TCompare::Exact, true},
        TFormatRow{"fat_img", "TDzFatDecompressArchive", TCompare::Exact, true},
        TFormatRow{"mbr", "TDzMbrDecompressArchive", TCompare::Exact, false},
        TFormatRow{"vhd", "TDzVhdDecompressArchive", TCompare::Exact, false},
        TFormatRow{"mslz", "TDzMslzDecompressArchive", TCompare::Exact, false},
        TFormatRow{"flv", "TDzFlvDecompressArchive", TCompare::Exact, false},
        TFormatRow{"swf", "TDzSwfDecompressArchive", TCompare::Exact, false},
        TFormatRow{"swfc", "TDzSwfcDecompressArchive", TCompare::Exact, false},
        TFormatRow{"apm", "TDzAPMDecompressArchive", TCompare::Exact, false},
        TFormatRow{"ppmd", "TDzPpmdDecompressArchive", TCompare::Exact, false},
        TFormatRow{"te", "TDzTEDecompressArchive", TCompare::Exact, false},
        TFormatRow{"uefic", "TDzUEFIcDecompressArchive", TCompare::Exact, false},
        TFormatRow{"uefis", "TDzUEFIsDecompressArchive", TCompare::Exact, false},
        TFormatRow{"squashfs", "TDzSquashFSDecompressArchive", TCompare::Exact, true},
        TFormatRow{"cramfs", "TDzCramFSDecompressArchive", TCompare::Exact, false},
        TFormatRow{"xz", "TDzXzDecompressArchive", TCompare::Exact, false},
        TFormatRow{"zstd", "TDzZstdDecompressArchive", TCompare::Exact, false},
        TFormatRow{"ar", "TDzArDecompressArchive", TCompare::Exact, true},
        // The file system's own lost+found and journal come out beside the tree.
        TFormatRow{"ext", "TDzExtDecompressArchive", TCompare::Subset, true},
        TFormatRow{"gpt", "TDzGptDecompressArchive", TCompare::Exact, false},
        TFormatRow{"qcow2", "TDzQcowDecompressArchive", TCompare::Exact, false},
        TFormatRow{"vdi", "TDzVdiDecompressArchive", TCompare::Exact, false},
        TFormatRow{"vhdx", "TDzVhdxDecompressArchive", TCompare::Exact, false},
        TFormatRow{"vmdk", "TDzVmdkDecompressArchive", TCompare::Exact, false},
        TFormatRow{"sparse", "TDzSparseDecompressArchive", TCompare::Exact, false},
        TFormatRow{"base64", "TDzBase64DecompressArchive", TCompare::Exact, false},
        TFormatRow{"ihex", "TDzIHexDecompressArchive", TCompare::Exact, false},
        TFormatRow{"coff", "TDzCoffDecompressArchive", TCompare::Subset, false},
        TFormatRow{"lzip", "TDzLzipDecompressArchive", TCompare::Exact, false},
        TFormatRow{"lz4", "TDzLz4DecompressArchive", TCompare::Exact, false},
        // Compressed tarballs give the tar's files in one step.
        TFormatRow{"tar_gz", "TDzGZipDecompressArchive", TCompare::Exact, true},
        TFormatRow{"tgz", "TDzGZipDecompressArchive", TCompare::Exact, true},
        TFormatRow{"tar_bz2", "TDzBZ2DecompressArchive", TCompare::Exact, true},
        TFormatRow{"tar_xz", "TDzXzDecompressArchive", TCompare::Exact, true},
        TFormatRow{"txz", "TDzXzDecompressArchive", TCompare::Exact, true},
        TFormatRow{"tar_zst", "TDzZstdDecompressArchive", TCompare::Exact, true},
        TFormatRow{"tar_Z", "TDzZDecompressArchive", TCompare::Exact, true},
        TFormatRow{"tar_lzma", "TDzLzmaDecompressArchive", TCompare::Exact, true},
        TFormatRow{"tar_lz", "TDzLzipDecompressArchive", TCompare::Exact, true},
        TFormatRow{"tlz", "TDzLzipDecompressArchive", TCompare::Exact, true},
        TFormatRow{"tar_lz4", "TDzLz4DecompressArchive", TCompare::Exact, true}),
    RowName);

