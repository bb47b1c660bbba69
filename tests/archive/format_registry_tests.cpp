// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/file_mask.h"
#include "archive/format_classes.h"
#include "archive/format_registry.h"
#include "sevenzip/sevenzip_handler_table.h"
#include "platform/dz_error.h"

using namespace dz;

namespace {

// A class of no family: derived from the archive base only.
class TProbeArchive : public TDzCompressionArchive {
    // ClassOf<TProbeArchive>() is handed to AddFormatClass further down, which has to leave it out
    // of all three of its lists.
    DZ_ARCHIVE_CLASS(TProbeArchive)
    using TDzCompressionArchive::TDzCompressionArchive;
};

// Turns a class list into names in list order, so that one EXPECT_EQ checks membership and order
// together and a failure prints readable names instead of pointers.
std::vector<std::string> Names(const TDzDecompressArchiveClassArray& Classes)
{
    std::vector<std::string> Out;
    for (const auto* Class : Classes)
        Out.push_back(Class->ClassName());
    return Out;
}

// The candidates expected for a name without any dot, in registration order. The order matters,
// because the lists are compared element by element.
const std::vector<std::string> NoDotClasses = {"TDzElfDecompressArchive",  "TDzMachoDecompressArchive",
                                               "TDzMubDecompressArchive",  "TDzMslzDecompressArchive",
                                               "TDzAPMDecompressArchive",  "TDzUEFIsDecompressArchive"};

}  // namespace

// Pins the size of each list and the classes at the edges of its blocks. Positions 0 to 43, 44 to
// 61 and 62 to 63 are treated differently by the handler test below, so a class inserted in the
// middle breaks the bounds 44 and 62 used there.
TEST(FormatRegistry, IsCreatedOnceWithEveryClassFiledByKind)
{
    const auto& Registry = ArchiveFormatRegistry();
    // Equal addresses show that both calls return the same object rather than a fresh copy.
    EXPECT_EQ(&Registry, &ArchiveFormatRegistry());
    EXPECT_EQ(Registry.DecompressClassCount(), 64);
    EXPECT_EQ(Registry.CompressClasses.size(), 8u);
    EXPECT_EQ(Registry.UpdateClasses.size(), 6u);
    EXPECT_STREQ(Registry.DecompressClassAt(0)->ClassName(), "TDzZipDecompressArchive");
    EXPECT_STREQ(Registry.DecompressClassAt(43)->ClassName(), "TDzCramFSDecompressArchive");
    EXPECT_STREQ(Registry.DecompressClassAt(44)->ClassName(), "TDzXzDecompressArchive");
    EXPECT_STREQ(Registry.DecompressClassAt(61)->ClassName(), "TDzUEFIfDecompressArchive");
    // The compressors the library lacks, read by libarchive's filters alone.
    EXPECT_STREQ(Registry.DecompressClassAt(62)->ClassName(), "TDzLzipDecompressArchive");
    EXPECT_STREQ(Registry.DecompressClassAt(63)->ClassName(), "TDzLz4DecompressArchive");
    EXPECT_STREQ(Registry.CompressClasses.front()->ClassName(), "TDzZipCompressArchive");
    EXPECT_STREQ(Registry.UpdateClasses.back()->ClassName(), "TDzSwfcUpdateArchive");
    // With 64 classes the valid indexes are 0 to 63, so 64 is the first one past the end. The
    // index is signed, so -1 has to be refused as well and must not wrap round to a large
    // position.
    EXPECT_THROW(Registry.DecompressClassAt(64), EListIndexError);
    EXPECT_THROW(Registry.DecompressClassAt(-1), EListIndexError);
}

// The whole trial order: a file is offered to the classes in this order, and
// the first that reads it wins, so a swap changes which format opens what.
TEST(FormatRegistry, TriesEveryReadOnlyClassInItsFixedOrder)
{
    // A class added to the registry needs its name here at the same position. The position is also
    // its index for DecompressClassAt: Zip is 0, CramFS 43, Xz 44 and Lz4 63.
    const std::vector<std::string> Order = {
        "TDzZipDecompressArchive",
        "TDzBZ2DecompressArchive",
        "TDzRarDecompressArchive",
        "TDzArjDecompressArchive",
        "TDzZDecompressArchive",
        "TDzLzhDecompressArchive",
        "TDz7zDecompressArchive",
        "TDzCabDecompressArchive",
        "TDzNsisDecompressArchive",
        "TDzLzmaDecompressArchive",
        "TDzLzma86DecompressArchive",
        "TDzPeDecompressArchive",
        "TDzElfDecompressArchive",
        "TDzMachoDecompressArchive",
        "TDzUdfDecompressArchive",
        "TDzXarDecompressArchive",
        "TDzMubDecompressArchive",
        "TDzHfsDecompressArchive",
        "TDzDmgDecompressArchive",
        "TDzCompoundDecompressArchive",
        "TDzWimDecompressArchive",
        "TDzIsoDecompressArchive",
        "TDzChmDecompressArchive",
        "TDzSplitDecompressArchive",
        "TDzRpmDecompressArchive",
        "TDzDebDecompressArchive",
        "TDzCpioDecompressArchive",
        "TDzTarDecompressArchive",
        "TDzGZipDecompressArchive",
        "TDzNtfsDecompressArchive",
        "TDzFatDecompressArchive",
        "TDzMbrDecompressArchive",
        "TDzVhdDecompressArchive",
        "TDzMslzDecompressArchive",
        "TDzFlvDecompressArchive",
        "TDzSwfDecompressArchive",
        "TDzSwfcDecompressArchive",
        "TDzAPMDecompressArchive",
        "TDzPpmdDecompressArchive",
        "TDzTEDecompressArchive",
        "TDzUEFIcDecompressArchive",
        "TDzUEFIsDecompressArchive",
        "TDzSquashFSDecompressArchive",
        "TDzCramFSDecompressArchive",
        "TDzXzDecompressArchive",
        "TDzZstdDecompressArchive",
        "TDzArDecompressArchive",
        "TDzExtDecompressArchive",
        "TDzGptDecompressArchive",
        "TDzApfsDecompressArchive",
        "TDzQcowDecompressArchive",
        "TDzVdiDecompressArchive",
        "TDzVhdxDecompressArchive",
        "TDzVmdkDecompressArchive",
        "TDzRar5DecompressArchive",
        "TDzLpDecompressArchive",
        "TDzSparseDecompressArchive",
        "TDzBase64DecompressArchive",
        "TDzIHexDecompressArchive",
        "TDzCoffDecompressArchive",
        "TDzHxsDecompressArchive",
        "TDzUEFIfDecompressArchive",
        "TDzLzipDecompressArchive",
        "TDzLz4DecompressArchive",
    };
    const auto& Registry = ArchiveFormatRegistry();
    std::vector<std::string> Got;
    for (int32_t I = 0; I < Registry.DecompressClassCount(); ++I)
        Got.push_back(Registry.DecompressClassAt(I)->ClassName());
    // Comparing the whole vectors catches a missing class, an extra one and a swapped pair alike,
    // which the spot checks in the test above would not.
    EXPECT_EQ(Got, Order);
}

// Each class has to land in exactly one list. An update class that was filed as a compressor too
// would make CompressClasses hold two entries and fail the size check.
TEST(FormatRegistry, AddFormatClassFilesUpdateBeforeCompressAndIgnoresOtherClasses)
{
    // A local set of lists that starts empty, so the counts below come from these four calls alone
    // and the shared registry is left as it is.
    TDzCompressionArchiveFormats Formats;
    Formats.AddFormatClass(ClassOf<TDzZipUpdateArchive>());
    Formats.AddFormatClass(ClassOf<TDzXzCompressArchive>());
    Formats.AddFormatClass(ClassOf<TDzTarDecompressArchive>());
    Formats.AddFormatClass(ClassOf<TProbeArchive>());
    // The size is asserted, not just expected, because the next line reads element 0 and an empty
    // list would make that an invalid access.
    ASSERT_EQ(Formats.UpdateClasses.size(), 1u);
    EXPECT_STREQ(Formats.UpdateClasses[0]->ClassName(), "TDzZipUpdateArchive");
    ASSERT_EQ(Formats.CompressClasses.size(), 1u);
    EXPECT_STREQ(Formats.CompressClasses[0]->ClassName(), "TDzXzCompressArchive");
    EXPECT_EQ(Formats.DecompressClassCount(), 1);
}

// Walks the read-only classes by index and applies one of two sets of rules: the last two must
// have no library handler, and the others must each resolve to one. The checks after the loop pin
// single values that the general rules would let drift.
TEST(FormatRegistry, ReadOnlyClassesNameDistinctHandlersOfTheLibrary)
{
    const auto& Registry = ArchiveFormatRegistry();
    // Collects the handler names seen so far. insert().second is false for a name already in the
    // set, so a second class that resolves to the same handler fails at that point.
    std::set<std::string> Handlers;
    for (int32_t Index = 0; Index < Registry.DecompressClassCount(); ++Index) {
        const auto* Class = Registry.DecompressClassAt(Index);
        const sevenzip::GUID Id = Class->HandlerClassId();
        const auto* Entry = sevenzip::FindHandlerByClassId(Id);
        if (Index >= 62) {
            // Read by libarchive alone: no handler, a signature of their own.
            EXPECT_EQ(Entry, nullptr) << Class->ClassName();
            EXPECT_TRUE(Class->HasSecondDecoder()) << Class->ClassName();
            EXPECT_FALSE(Class->SignatureBytes().empty()) << Class->ClassName();
            EXPECT_FALSE(Class->HoldsManyItems()) << Class->ClassName();
            // Skips the rest of the loop body: the ASSERT_NE below would end the whole test on the
            // null entry that is correct for these classes.
            continue;
        }
        ASSERT_NE(Entry, nullptr) << Class->ClassName();
        // Ar and UEFIf are the handlers of the Deb and UEFIs classes, under
        // masks of their own.
        const std::string Name = Class->ClassName();
        // These two are compared with the class whose handler they share and are kept out of the
        // set. Inserting them would report a duplicate, since Deb (25) and UEFIs (41) come before
        // Ar (46) and UEFIf (61).
        if (Name == "TDzArDecompressArchive")
            EXPECT_EQ(Id, ClassOf<TDzDebDecompressArchive>().HandlerClassId());
        else if (Name == "TDzUEFIfDecompressArchive")
            EXPECT_EQ(Id, ClassOf<TDzUEFIsDecompressArchive>().HandlerClassId());
        else
            EXPECT_TRUE(Handlers.insert(Entry->Name).second) << Name << " " << Entry->Name;
        if (Index < 44) {
            // The first classes name their handler by its format byte (the
            // 14th byte in memory order).
            sevenzip::GUID Pattern = sevenzip::HandlerId(0);
            // Data4 starts at byte 8 of a GUID, after fields of 4, 2 and 2 bytes, so Data4[5] is
            // at offset 13, the 14th byte. Copying only that byte into HandlerId(0) and comparing
            // the whole ID proves that no other byte differs from the common pattern.
            Pattern.Data4[5] = Id.Data4[5];
            EXPECT_EQ(Id, Pattern) << Class->ClassName();
        }
        // MatchesFileMask accepts every name for an empty mask, as the FileMask tests show, so a
        // class without a mask of its own would not be narrowed by file name.
        EXPECT_FALSE(Class->ExtensionMask().empty()) << Class->ClassName();
        // The classes expected to hold one item. The comparison below works in both directions: Xz
        // is in the set, so HoldsManyItems must be false, while Zip is not, so it must be true. A
        // new single-item class has to be added here.
        const std::set<std::string> SingleItem = {"TDzLzmaDecompressArchive", "TDzLzma86DecompressArchive",
                                                  "TDzXzDecompressArchive", "TDzZstdDecompressArchive",
                                                  "TDzBase64DecompressArchive"};
        EXPECT_EQ(Class->HoldsManyItems(), SingleItem.count(Class->ClassName()) == 0) << Class->ClassName();
    }
    EXPECT_EQ(ClassOf<TDzZipDecompressArchive>().HandlerClassId(), sevenzip::HandlerId(0x01));
    // The later classes take their identity from the library's table by name.
    EXPECT_EQ(sevenzip::FindHandlerByClassId(ClassOf<TDzZstdDecompressArchive>().HandlerClassId())->Name, "zstd");
    EXPECT_EQ(sevenzip::FindHandlerByClassId(ClassOf<TDzRar5DecompressArchive>().HandlerClassId())->Name, "Rar5");
    // Each pair gives an outer extension and the one that replaces it for the content, with
    // semicolons between pairs. The item tests show the effect: data.tgz holds data.tar.
    EXPECT_EQ(ClassOf<TDzGZipDecompressArchive>().CompoundExtensions(), ".tgz=.tar;.tpz=.tar");
    EXPECT_EQ(ClassOf<TDzXzDecompressArchive>().CompoundExtensions(), ".txz=.tar");
    EXPECT_EQ(ClassOf<TDzXzCompressArchive>().ExtensionMask(), "*.xz;*.txz");
}

// Which classes' items may be spread over threads is a class-level answer:
// only containers that read each item at its own place, and 7z by solid block.
TEST(FormatRegistry, OnlyContainersOfSeparateItemsSpreadThem)
{
    // Lists only the classes that spread their items. A class that starts or stops doing so must
    // be changed here too.
    const std::map<std::string, TItemSpread> Spreading = {
        {"TDzZipDecompressArchive", TItemSpread::EachItem},  {"TDzTarDecompressArchive", TItemSpread::EachItem},
        {"TDzCpioDecompressArchive", TItemSpread::EachItem}, {"TDzIsoDecompressArchive", TItemSpread::EachItem},
        {"TDzUdfDecompressArchive", TItemSpread::EachItem},  {"TDz7zDecompressArchive", TItemSpread::BySolidBlock},
        {"TDzWimDecompressArchive", TItemSpread::EachItem},  {"TDzSquashFSDecompressArchive", TItemSpread::EachItem},
    };
    // A class missing from the map is expected to answer None, so one that claims to spread its
    // items without being listed above fails instead of passing unnoticed.
    for (const TDzArchiveClass* Class : FormatClassesInRegistrationOrder()) {
        const auto Known = Spreading.find(Class->ClassName());
        EXPECT_EQ(Class->ItemSpread(), Known != Spreading.end() ? Known->second : TItemSpread::None)
            << Class->ClassName();
    }
}

namespace {
// Both classes name a handler that the library's table does not have. They differ in the second
// decoder, which only the Rar5 one declares, and that difference decides which of them stays in
// the trial.
DZ_NAMED_FORMAT_CLASS(TDzMissingDecompressArchive, TDzSevenzipDecompressArchive, "Missing archive", "*.missing", "",
                      "NoSuchHandler")
DZ_NAMED_FORMAT_CLASS(TDzMissingRar5DecompressArchive, TDzSevenzipDecompressArchive, "Missing archive", "*.rar5",
                      "", "NoSuchHandler", DZ_SECOND_DECODER(::dz::libarchive::TReadFormat::Rar5, L"NoSuchCodec"))
}  // namespace

// Covers the pruning step and what follows from it: the class is returned to the caller, is gone
// from the list and is no longer a candidate, yet it can still be created directly and then fails
// when its items are read.
TEST(FormatRegistry, AClassWhoseHandlerTheLibraryLacksIsLeftOutOfTheTrial)
{
    TDzCompressionArchiveFormats Formats;
    Formats.AddFormatClass(ClassOf<TDzZipDecompressArchive>());
    Formats.AddFormatClass(ClassOf<TDzMissingDecompressArchive>());
    Formats.AddFormatClass(ClassOf<TDzXzDecompressArchive>());
    // A second decoder reads its format without the library's handler.
    Formats.AddFormatClass(ClassOf<TDzMissingRar5DecompressArchive>());
    const auto LeftOut = Formats.LeaveOutClassesWithoutHandler();
    ASSERT_EQ(LeftOut.size(), 1u);
    EXPECT_STREQ(LeftOut[0]->ClassName(), "TDzMissingDecompressArchive");
    // The classes that stay keep their relative order, even though one was taken out from between
    // Zip and Xz. The trial order therefore survives the pruning.
    EXPECT_EQ(Names(Formats.DecompressClasses),
              (std::vector<std::string>{"TDzZipDecompressArchive", "TDzXzDecompressArchive",
                                        "TDzMissingRar5DecompressArchive"}));
    // The name fits the mask *.missing, so the empty result comes from the removal and not from a
    // mask that failed to match.
    EXPECT_TRUE(Formats.CandidateDecompressClasses("/x/a.missing").empty());
    // Tried all the same, it fails as a class without a handler does.
    auto Archive = ClassOf<TDzMissingDecompressArchive>().Create("/x/a.missing", 0, false);
    // Create returned an object even though the handler is missing, so the error belongs to the
    // reading step. The cast is needed because ReadItemList is called through the decompressing
    // base class.
    auto* Readable = dynamic_cast<TDzDecompressArchive*>(Archive.get());
    ASSERT_NE(Readable, nullptr);
    try {
        Readable->ReadItemList();
        ADD_FAILURE() << "listed without a handler";
    } catch (const EDzCompressionError& Error) {
        EXPECT_STREQ(Error.what(),
                     "Sevenzip: Failed to get in archive interface for class {00000000-0000-0000-0000-000000000000}");
    }
}

// Being listed does not mean that a class can be constructed: Create returns null for these, so
// code that walks the two lists has to check the result before using it.
TEST(FormatRegistry, FiledOnlyClassesConstructNothing)
{
    const auto& Registry = ArchiveFormatRegistry();
    // The braces copy both vectors, but their elements are pointers, so the calls still reach the
    // registered classes.
    for (const auto& List : {Registry.CompressClasses, Registry.UpdateClasses})
        for (const auto* Class : List)
            EXPECT_EQ(Class->Create("x.zip", 0, false), nullptr) << Class->ClassName();
}

// Selection goes by the path text alone, and none of these files is created here. Several classes
// may claim one name, and the result keeps their registration order, which is the order of trial.
TEST(FormatRegistry, CandidatesFollowMasksInRegistrationOrder)
{
    struct Case {
        const char* FileName;
        std::vector<std::string> Expected;
    };
    // disk.img yields nine classes, from Udf at position 14 to Sparse at 56. Only the last
    // extension counts, so x.tar.gz gives GZip and not Tar. A dot in a folder name also counts as
    // a dot: \my.bin\tool gets no candidates, while \bin\tool gets the six of NoDotClasses.
    const std::vector<Case> Cases = {
        {"D:\\x\\Report.DOCX", {"TDzZipDecompressArchive"}},
        {"/home/u/Report.DOCX", {"TDzZipDecompressArchive"}},
        {"/home/u/archive.ZIP", {"TDzZipDecompressArchive"}},
        {"/home/u/Grüße.ZIP", {"TDzZipDecompressArchive"}},
        {"D:\\x\\disk.img",
         {"TDzUdfDecompressArchive", "TDzIsoDecompressArchive", "TDzNtfsDecompressArchive",
          "TDzFatDecompressArchive", "TDzExtDecompressArchive", "TDzGptDecompressArchive", "TDzApfsDecompressArchive",
          "TDzLpDecompressArchive", "TDzSparseDecompressArchive"}},
        {"/data/disk.iso", {"TDzUdfDecompressArchive", "TDzIsoDecompressArchive"}},
        {"D:\\x\\movie.swf", {"TDzSwfDecompressArchive", "TDzSwfcDecompressArchive"}},
        {"D:\\bin\\tool", NoDotClasses},
        {"/usr/bin/tool", NoDotClasses},
        {"D:\\my.bin\\tool", {}},
        {"/opt/my.bin/tool", {}},
        {"D:\\x\\data.xz", {"TDzXzDecompressArchive"}},
        {"/b/x.tar.zst", {"TDzZstdDecompressArchive"}},
        {"/b/x.rar", {"TDzRarDecompressArchive", "TDzRar5DecompressArchive"}},
        {"/b/help.hxs", {"TDzChmDecompressArchive", "TDzHxsDecompressArchive"}},
        {"/b/libc.a", {"TDzArDecompressArchive"}},
        {"/home/u/notes.txt", {}},
        {"D:\\x\\setup.exe", {"TDzPeDecompressArchive"}},
        {"D:\\x\\part.001", {"TDzSplitDecompressArchive"}},
        {"/b/backup.zip", {"TDzZipDecompressArchive"}},
        {"/b/x.tar.gz", {"TDzGZipDecompressArchive"}},
        {"/b/x.tgz", {"TDzGZipDecompressArchive"}},
        {"/b/x.tar", {"TDzTarDecompressArchive"}},
        {"/b/x.7z", {"TDz7zDecompressArchive"}},
        {"/b/x.deb", {"TDzDebDecompressArchive"}},
        {"/b/x.squashfs", {"TDzSquashFSDecompressArchive"}},
    };
    const auto& Registry = ArchiveFormatRegistry();
    for (const auto& C : Cases)
        EXPECT_EQ(Names(Registry.CandidateDecompressClasses(C.FileName)), C.Expected) << C.FileName;
}

// Each row is a name, a mask, the case flag and the result, so a changed matching rule shows up as
// the rows that depend on it.
TEST(FileMask, Matching)
{
    struct Case {
        const char* FileName;
        const char* Mask;
        bool CaseSensitive;
        bool Expected;
    };
    // A name without any dot is tested with one added at its end: "no-dot" becomes "no-dot." and
    // fits "*.*", and in "ab." the last '?' of "?b?" takes the dot. The dot in /my.dir/tool
    // prevents this, so "*." fails there. "*X*X*X*.zip" needs three X and the name has two.
    // Upper-casing keeps ß as one character, so it never equals SS.
    const Case Cases[] = {
        {"a.zip", "*.zip", false, true},
        {"A.ZIP", "*.zip", false, true},
        {"A.ZIP", "*.zip", true, false},
        {"a.zip", "*.zip", true, true},
        {"anything at all", "", false, true},
        {"anything at all", "*", true, true},
        {"no-dot", "*.*", true, true},
        {"/bin/tool", "*.", false, true},
        {"/my.dir/tool", "*.", false, false},
        {"/bin/tool.exe", "*.", false, false},
        {"/a/b/c.zip", "*.zip", false, true},         // '*' runs across folders
        {"C:\\b\\c.zip", "*.zip", false, true},
        {"a.zip.bak", "*.zip", false, false},         // the whole name must match
        {"x.tar.gz", "*.gz", false, true},
        {"a.b", "?.?", false, true},
        {"ab.c", "?.c", false, false},
        {"ä.b", "?.b", false, true},                   // '?' is one character, not one byte
        {"ab", "?b", false, false},                    // tested as "ab."
        {"ab", "?b?", false, true},
        {"aXbXc.zip", "*X*.zip", false, true},
        {"aXbXc.zip", "*X*X*X*.zip", false, false},
        {"Grüße.zip", "GRÜSSE.ZIP", false, false},
        {"grüße.zip", "GRÜßE.ZIP", false, true},       // upper-cased as wide characters
        {"ÉTÉ.ZIP", "été.zip", false, true},
        {"ÉTÉ.ZIP", "été.zip", true, false},
        {"[x].zip", "[x].zip", false, true},           // no character sets
        {"x.zip", "[x].zip", false, false},
    };
    // The case flag is part of the message because some name and mask pairs appear twice and
    // differ in that flag alone.
    for (const auto& C : Cases)
        EXPECT_EQ(MatchesFileMask(C.FileName, C.Mask, C.CaseSensitive), C.Expected)
            << C.FileName << " ~ " << C.Mask << (C.CaseSensitive ? " (case-sensitive)" : "");
}

// A separator ends a piece. Empty pieces before or between separators are kept, but nothing is
// added after the last one: "a;" gives one piece, ";" gives one empty piece, and an empty text
// gives none.
TEST(FileMask, SplittingAtTheSeparator)
{
    struct Case {
        const char* Text;
        std::vector<std::string> Expected;
    };
    const std::vector<Case> Cases = {
        {"a;b", {"a", "b"}},  {"a;;b", {"a", "", "b"}}, {"a;", {"a"}}, {";a", {"", "a"}},
        {"", {}},             {"a", {"a"}},             {";", {""}},   {"*.gz;*.tgz", {"*.gz", "*.tgz"}},
    };
    // The list starts with an old entry and is reused by every case, so SplitAtSeparator has to
    // replace its contents. The empty text shows it best: the list still holds the two pieces of
    // ";a" and must come back empty.
    std::vector<std::string> List = {"left over"};
    for (const auto& C : Cases) {
        SplitAtSeparator(C.Text, ';', List);
        EXPECT_EQ(List, C.Expected) << '"' << C.Text << '"';
    }
}
