#include "frontend/parallel_extraction.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "archive/compression_item.h"
#include "archive/format_classes.h"
#include "platform/dz_error.h"
#include "platform/text_conversion.h"

namespace dz {

namespace {

// Batches per thread: enough that a thread held up by one large item does not
// leave the others idle at the end, few enough that each library call has
// items to stream through.
constexpr int64_t BatchesPerThread = 4;
// What an item costs besides its bytes (its file made, its times set), in
// bytes, so that thousands of tiny files weigh as much as they take.
constexpr int64_t ItemCost = 4096;

// The files of the archive in batches of similar weight, in archive order;
// the folders apart. False when the items cannot be spread.
bool PlanBatches(TDzDecompressArchive& Archive, unsigned Threads, std::vector<std::vector<uint32_t>>& Batches,
                 std::vector<uint32_t>& Folders)
{
    std::unordered_set<std::string> Paths;
    std::unordered_set<std::string> Parents;
    std::vector<std::string> FilePaths;
    std::vector<uint32_t> Files;
    int64_t Total = 0;
    for (int32_t I = 0; I < Archive.ItemCount(); ++I) {
        TDzCompressionItem* Item = Archive.ItemAt(I);
        if (Item->IsEncrypted())
            return false;
        const std::string Path = ContainedItemPath(Utf8FromWide(Item->PathInArchive()));
        if (Path.empty() || !Paths.insert(Path).second)
            return false;
        for (auto Slash = Path.find('/'); Slash != std::string::npos; Slash = Path.find('/', Slash + 1))
            Parents.insert(Path.substr(0, Slash));
        if (Item->IsDirectory()) {
            Folders.push_back(static_cast<uint32_t>(I));
        } else {
            Files.push_back(static_cast<uint32_t>(I));
            FilePaths.push_back(Path);
            Total += std::max<int64_t>(Item->UncompressedSize(), 0) + ItemCost;
        }
    }
    // A file (or link) standing where another item needs a folder: which of
    // them fails depends on which comes first.
    for (const std::string& Path : FilePaths)
        if (Parents.count(Path) != 0)
            return false;
    if (Files.size() < 2)
        return false;
    const int64_t Target = std::max<int64_t>(Total / (static_cast<int64_t>(Threads) * BatchesPerThread), 1);
    int64_t Weight = 0;
    for (const uint32_t Index : Files) {
        if (Batches.empty() || Weight >= Target) {
            Batches.emplace_back();
            Weight = 0;
        }
        Batches.back().push_back(Index);
        Weight += std::max<int64_t>(Archive.ItemAt(static_cast<int32_t>(Index))->UncompressedSize(), 0) + ItemCost;
    }
    return true;
}

void MarkOnly(TDzDecompressArchive& Archive, const std::vector<uint32_t>& Indices)
{
    for (int32_t I = 0; I < Archive.ItemCount(); ++I)
        Archive.ItemAt(I)->IsMarked = false;
    for (const uint32_t Index : Indices)
        Archive.ItemAt(static_cast<int32_t>(Index))->IsMarked = true;
}

// The same archive opened once more, for another thread; nullptr when it
// cannot be (the other threads then do its share).
std::unique_ptr<TDzDecompressArchive> OpenAgain(const TDzDecompressArchive& Archive, const std::string& FileName,
                                                const std::string& NameEncoding, const std::wstring& Password)
{
    try {
        std::unique_ptr<TDzCompressionArchive> Created = Archive.ArchiveClass().Create(FileName, 0, false);
        auto* Opened = dynamic_cast<TDzDecompressArchive*>(Created.get());
        if (Opened == nullptr)
            return nullptr;
        std::unique_ptr<TDzDecompressArchive> Copy(Opened);
        Created.release();
        Copy->NameEncoding = NameEncoding;
        Copy->ArchivePassword = Password;
        Copy->ReadItemList();
        if (Copy->ItemCount() != Archive.ItemCount())
            return nullptr;
        return Copy;
    } catch (...) {
        return nullptr;
    }
}

// What the threads share while they run.
class TParallelRun {
public:
    TParallelRun(std::vector<std::vector<uint32_t>> ABatches, int64_t ATotal, const std::atomic<bool>& ACancel,
                 const std::function<void(int64_t, int64_t)>& AOnProgress)
        : Batches(std::move(ABatches)),
          Failures(Batches.size()),
          DoneBy(Batches.size(), nullptr),
          Total(ATotal),
          CancelRequested(ACancel),
          OnProgress(AOnProgress)
    {
    }

    // One thread's work on its archive: batches until none is left or the
    // run stops.
    void Work(TDzDecompressArchive& Archive, const std::string& Destination)
    {
        int64_t Reported = 0;
        Archive.ProgressEvent = [this, &Reported](TDzCompressionArchive* Sender, int64_t Position, int64_t) {
            Report(*Sender, Position, Reported);
        };
        for (;;) {
            const size_t Batch = Next.fetch_add(1);
            if (Batch >= Batches.size() || Stop.load())
                break;
            Reported = 0;
            MarkOnly(Archive, Batches[Batch]);
            try {
                Archive.ExtractMarked(Destination, true);
            } catch (...) {
                Fail(std::current_exception());
            }
            DoneBy[Batch] = &Archive;
            Failures[Batch] = std::move(Archive.ItemFailures);
            if (!Archive.ArchiveDamage.empty()) {
                std::lock_guard Guard(Lock);
                if (Damage.empty())
                    Damage = Archive.ArchiveDamage;
            }
        }
        Archive.ProgressEvent = nullptr;
    }

    void Fail(std::exception_ptr Error)
    {
        {
            std::lock_guard Guard(Lock);
            bool Password = false;
            try {
                std::rethrow_exception(Error);
            } catch (const EDzPasswordError&) {
                Password = true;
            } catch (...) {
            }
            if (!FirstError || (Password && !FirstErrorIsPassword)) {
                FirstError = Error;
                FirstErrorIsPassword = Password;
            }
        }
        Stop = true;
    }

    std::vector<std::vector<uint32_t>> Batches;
    // Per batch, written only by the thread that took it, read after all
    // threads have ended.
    std::vector<std::vector<TItemFailure>> Failures;
    std::vector<TDzDecompressArchive*> DoneBy;
    std::string Damage;
    std::exception_ptr FirstError;
    bool FirstErrorIsPassword = false;
    std::atomic<bool> Cancelled{false};

private:
    void Report(TDzCompressionArchive& Sender, int64_t Position, int64_t& Reported)
    {
        if (Position > Reported) {
            const int64_t Sum = Done.fetch_add(Position - Reported) + (Position - Reported);
            Reported = Position;
            if (OnProgress) {
                std::lock_guard Guard(ProgressLock);
                OnProgress(std::min(Sum, Total), Total);
            }
        }
        if (CancelRequested.load()) {
            Cancelled = true;
            Stop = true;
        }
        if (Stop.load())
            Sender.AbortRequested = true;
    }

    std::atomic<size_t> Next{0};
    std::atomic<bool> Stop{false};
    std::atomic<int64_t> Done{0};
    const int64_t Total;
    const std::atomic<bool>& CancelRequested;
    const std::function<void(int64_t, int64_t)>& OnProgress;
    std::mutex Lock;
    std::mutex ProgressLock;
};

}  // namespace

bool ExtractInParallel(TDzDecompressArchive& Archive, const std::string& Destination, unsigned Threads,
                       const std::atomic<bool>& CancelRequested,
                       const std::function<void(int64_t Position, int64_t Maximum)>& OnProgress)
{
    if (Threads < 2 || dynamic_cast<TDzZipDecompressArchive*>(&Archive) == nullptr || Archive.VolumeCount() != 1 ||
        !Archive.VolumeNameMask.empty())
        return false;
    std::vector<std::vector<uint32_t>> Batches;
    std::vector<uint32_t> Folders;
    if (!PlanBatches(Archive, Threads, Batches, Folders))
        return false;
    int64_t Total = 0;
    for (int32_t I = 0; I < Archive.ItemCount(); ++I)
        Total += std::max<int64_t>(Archive.ItemAt(I)->UncompressedSize(), 0);
    const unsigned Workers = static_cast<unsigned>(std::min<size_t>(Threads, Batches.size()));

    // The caller's handler comes back for the folders and afterwards.
    const TDzProgressEvent CallersProgress = Archive.ProgressEvent;
    TParallelRun Run(std::move(Batches), Total, CancelRequested, OnProgress);
    std::vector<std::unique_ptr<TDzDecompressArchive>> Copies(Workers - 1);
    {
        const std::string FileName = Archive.VolumeAt(0)->FileName;
        std::vector<std::jthread> Others;
        for (unsigned W = 1; W < Workers; ++W)
            Others.emplace_back([&, W] {
                Copies[W - 1] = OpenAgain(Archive, FileName, Archive.NameEncoding, Archive.ArchivePassword);
                if (!Copies[W - 1])
                    return;
                Copies[W - 1]->ContinueAfterItemFailure = Archive.ContinueAfterItemFailure;
                Copies[W - 1]->DestinationHandle = Archive.DestinationHandle;
                Run.Work(*Copies[W - 1], Destination);
            });
        Run.Work(Archive, Destination);
    }
    Archive.ProgressEvent = CallersProgress;

    // The outcomes of the items the other threads wrote, and every failure
    // in archive order.
    std::vector<TItemFailure> Failures;
    for (size_t B = 0; B < Run.Batches.size(); ++B) {
        if (Run.DoneBy[B] != nullptr && Run.DoneBy[B] != &Archive)
            for (const uint32_t Index : Run.Batches[B])
                Archive.ItemAt(static_cast<int32_t>(Index))->OperationOutcome =
                    Run.DoneBy[B]->ItemAt(static_cast<int32_t>(Index))->OperationOutcome;
        for (TItemFailure& Failure : Run.Failures[B])
            Failures.push_back(std::move(Failure));
    }
    Archive.AbortRequested = Run.Cancelled.load();
    if (!Run.FirstError && !Run.Cancelled.load() && !Folders.empty()) {
        // The bar stays where the files left it.
        Archive.ProgressEvent = [&CancelRequested](TDzCompressionArchive* Sender, int64_t, int64_t) {
            if (CancelRequested.load())
                Sender->AbortRequested = true;
        };
        MarkOnly(Archive, Folders);
        try {
            Archive.ExtractMarked(Destination, true);
        } catch (...) {
            Run.FirstError = std::current_exception();
        }
        for (TItemFailure& Failure : Archive.ItemFailures)
            Failures.push_back(std::move(Failure));
        if (Run.Damage.empty())
            Run.Damage = Archive.ArchiveDamage;
        Archive.ProgressEvent = CallersProgress;
    }
    Archive.ItemFailures = std::move(Failures);
    Archive.ArchiveDamage = Run.Damage;
    if (Run.FirstError)
        std::rethrow_exception(Run.FirstError);
    return true;
}

}  // namespace dz
