// SPDX-License-Identifier: LGPL-2.1-or-later
#include "fuzz/fuzz_one_input.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive/compression_item.h"
#include "unpack/unpack_request.h"

namespace dz::fuzz {

namespace fs = std::filesystem;

namespace {
// New formats go at the end: the first byte of every kept input keeps its choice.
const char* const Extensions[] = {".zip",     ".7z",     ".tar",     ".gz",  ".iso", ".cab", ".rar",
                                  ".tar.xz",  ".tar.zst", ".tar.bz2", ".deb", ".rpm", ".cpio", ".cpio.gz"};

// Creates the folder on the first call and returns the same path afterwards. The process id keeps
// fuzzers running side by side out of each other's files.
const fs::path& WorkFolder()
{
    static const fs::path Folder = [] {
        fs::path P = fs::temp_directory_path() / ("dozidevo-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(P);
        return P;
    }();
    return Folder;
}
}  // namespace

// Count must not be null. The table has static storage, so the caller frees nothing.
const char* const* FuzzExtensions(size_t* Count)
{
    *Count = sizeof Extensions / sizeof Extensions[0];
    return Extensions;
}

// The first byte picks the file extension and the rest becomes the archive's content. Ordinary
// failures are returned in the outcome, while a broken rule about progress, links or paths aborts
// so that the fuzzer records the input.
TFuzzOutcome FuzzOneInput(const uint8_t* Data, size_t Size)
{
    TFuzzOutcome Outcome;
    // Guards the read of Data[0]. An input of one byte goes on and yields an empty archive file.
    if (Size < 1)
        return Outcome;
    const fs::path& Work = WorkFolder();
    const fs::path Jail = Work / "jail";
    std::error_code Ignored;
    // Leftovers of an earlier input would be counted as this run's output by the final walk.
    fs::remove_all(Jail, Ignored);
    fs::create_directories(Jail / "target");
    // With 14 extensions, a first byte of 16 gives index 2 and the file input.tar.
    const std::string ArchivePath =
        (Jail / (std::string("input") + Extensions[Data[0] % (sizeof Extensions / sizeof Extensions[0])])).string();
    {
        // The enclosing block closes the stream, so the bytes are on disk before the archive is
        // opened.
        std::ofstream Out(ArchivePath, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Data + 1), static_cast<std::streamsize>(Size - 1));
    }
    // What the run placed in the target: the archive's folder ("input",
    // "input.cpio"), or its lone entry under its own name.
    std::string PlacedName;
    auto Archive = OpenArchiveByTrial(ArchivePath, L"password");
    // When nothing opens, PlacedName stays empty and the final walk then accepts only the archive
    // file and the target folder.
    if (Archive) {
        Outcome.Opened = true;
        Outcome.Items = Archive->ItemCount();
        for (int32_t I = 0; I < Archive->ItemCount(); ++I) {
            TDzCompressionItem* Item = Archive->ItemAt(I);
            (void)Item->PathInArchive();
            (void)Item->IsDirectory();
            try {
                (void)Item->InnerArchiveName();
            } catch (const std::exception&) {
            }
        }
        const std::atomic<bool> Cancel{false};
        int64_t Last = 0;
        const auto CheckProgress = [&Last](int64_t Position, int64_t Maximum) {
            // Positions may repeat but not fall, and a Maximum of 0 sets no upper bound. After 50
            // of 100, another 50 passes, while 40 or 101 aborts.
            if (Position < 0 || Position < Last || (Maximum > 0 && Position > Maximum)) {
                std::fprintf(stderr, "progress report out of order: %lld of %lld after %lld\n",
                             static_cast<long long>(Position), static_cast<long long>(Maximum),
                             static_cast<long long>(Last));
                std::abort();
            }
            Last = Position;
        };
        // The run raises nothing: every failure is in its result.
        const TRunOutcome Result =
            RunExtraction(*Archive, ArchivePath, (Jail / "target").string(), L"password", Cancel, CheckProgress);
        Outcome.ItemsWritten = Result.ItemsWritten;
        for (const TItemFailure& Failure : Result.Failures)
            Outcome.ItemFailures.push_back(Failure.Path + ": " + Failure.Reason);
        Outcome.ArchiveError = Result.ArchiveError;
        Outcome.Error = Result.Error;
        Archive.reset();
        PlacedName = fs::path(Result.Folder).filename().string();
        // No symbolic link of the placed result leads out of it.
        if (!Result.Folder.empty() && fs::is_directory(fs::symlink_status(Result.Folder))) {
            const fs::path Placed = fs::path(Result.Folder).lexically_normal();
            for (const auto& Entry : fs::recursive_directory_iterator(Placed, Ignored)) {
                if (!Entry.is_symlink())
                    continue;
                const fs::path Target = fs::read_symlink(Entry.path(), Ignored);
                // Resolved by text alone, so dangling links are checked too. From a/link, the
                // target ../b gives b and passes, while ../../b gives ../b and aborts.
                const fs::path Resolved = (Entry.path().parent_path() / Target).lexically_normal();
                const fs::path Rel = Resolved.lexically_relative(Placed);
                if (Target.is_absolute() || Rel.empty() || *Rel.begin() == "..") {
                    std::fprintf(stderr, "a link leads out of the placed result: %s -> %s\n", Entry.path().c_str(),
                                 Target.c_str());
                    std::abort();
                }
            }
        }
    }
    // Everything written must lie below the destination folder.
    for (const auto& Entry : fs::recursive_directory_iterator(Jail, Ignored)) {
        const fs::path P = Entry.path();
        if (P == ArchivePath || P == Jail / "target")
            continue;
        const auto Rel = P.lexically_relative(Jail / "target");
        // The first component below target must be the placed name. With PlacedName "input",
        // target/input/a.txt passes, while a file beside target gives a path starting with ".."
        // and aborts.
        if (Rel.empty() || *Rel.begin() == ".." || PlacedName.empty() || Rel.begin()->string() != PlacedName) {
            std::fprintf(stderr, "written outside the destination: %s\n", P.c_str());
            std::abort();
        }
    }
    // Reached only when every check held; after an abort the jail stays on disk.
    fs::remove_all(Jail, Ignored);
    return Outcome;
}

}  // namespace dz::fuzz
