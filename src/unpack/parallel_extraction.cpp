// SPDX-License-Identifier: LGPL-2.1-or-later
#include "unpack/parallel_extraction.h"

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/compression_item.h"
#include "platform/dz_error.h"
#include "platform/translation.h"

namespace dz {

namespace {

// Batches per thread: enough that a thread held up by one large item does not
// leave the others idle at the end, few enough that each library call has
// items to stream through.
constexpr int64_t BatchesPerThread = 4;
// What an item costs besides its bytes (its file made, its times set), in
// bytes, so that thousands of tiny files weigh as much as they take.
constexpr int64_t ItemCost = 4096;
// Items a batch holds at most (a solid block is never cut): a further thread
// keeps the items of its running batch listed, so archives of many tiny
// files must not give it tens of thousands at once.
constexpr size_t BatchItemsAtMost = 1024;

// The files of the archive in batches of similar weight, in archive order,
// the items of one solid block always in the same batch; the folders apart.
// False when the items cannot be spread.
bool PlanBatches(TDzDecompressArchive& Archive, TItemSpread Spread, unsigned Threads,
                 const std::vector<uint32_t>* Only, std::vector<std::vector<uint32_t>>& Batches,
                 std::vector<uint32_t>& Folders)
{
    std::vector<int64_t> Blocks;
    if (Spread == TItemSpread::BySolidBlock && !Archive.ReadSolidBlocks(Blocks))
        return false;
    // Items read one by one, unless some are kept together (a solid WIM):
    // each thread would decode the same resource again.
    if (Spread == TItemSpread::EachItem && Archive.HoldsSolidItems())
        return false;
    std::unordered_set<std::string> Paths;
    std::unordered_set<std::string> Parents;
    std::vector<std::string> FilePaths;
    // Units that are never cut: one file, or the files of one solid block.
    std::vector<std::vector<uint32_t>> Units;
    std::vector<int64_t> UnitWeights;
    std::unordered_map<int64_t, size_t> UnitOfBlock;
    size_t SolidBlocks = 0;
    int64_t Total = 0;
    const auto Count = static_cast<size_t>(Only != nullptr ? Only->size() : static_cast<size_t>(Archive.ItemCount()));
    for (size_t At = 0; At < Count; ++At) {
        const auto I = static_cast<int32_t>(Only != nullptr ? (*Only)[At] : At);
        TDzCompressionItem* Item = Archive.ItemAt(I);
        if (Item->IsEncrypted())
            return false;
        const std::string Path = ContainedItemPath(Item->PathInArchiveUtf8());
        // The top folder itself ("./" of a tar) comes with the other folders.
        if (Path.empty() && Item->IsDirectory()) {
            Folders.push_back(static_cast<uint32_t>(I));
            continue;
        }
        if (Path.empty() || !Paths.insert(Path).second)
            return false;
        for (auto Slash = Path.find('/'); Slash != std::string::npos; Slash = Path.find('/', Slash + 1))
            Parents.insert(Path.substr(0, Slash));
        if (Item->IsDirectory()) {
            Folders.push_back(static_cast<uint32_t>(I));
            continue;
        }
        // A hard link needs its target written before it.
        if (Item->OutputKind() == TItemOutputKind::HardLink)
            return false;
        FilePaths.push_back(Path);
        const int64_t Weight = std::max<int64_t>(Item->UncompressedSize(), 0) + ItemCost;
        Total += Weight;
        const int64_t Block = Blocks.empty() ? -1 : Blocks[static_cast<size_t>(I)];
        size_t Unit = Units.size();
        if (Block >= 0) {
            const auto [Known, Added] = UnitOfBlock.try_emplace(Block, Units.size());
            Unit = Known->second;
            SolidBlocks += Added ? 1 : 0;
        }
        if (Unit == Units.size()) {
            Units.emplace_back();
            UnitWeights.push_back(0);
        }
        Units[Unit].push_back(static_cast<uint32_t>(I));
        UnitWeights[Unit] += Weight;
    }
    // A file (or link) standing where another item needs a folder: which of
    // them fails depends on which comes first.
    for (const std::string& Path : FilePaths)
        if (Parents.count(Path) != 0)
            return false;
    // One solid block leaves the other threads nothing but empty files.
    if (Units.size() < 2 || (Spread == TItemSpread::BySolidBlock && SolidBlocks < 2))
        return false;
    const int64_t Target = std::max<int64_t>(Total / (static_cast<int64_t>(Threads) * BatchesPerThread), 1);
    int64_t Weight = 0;
    for (size_t U = 0; U < Units.size(); ++U) {
        if (Batches.empty() || Weight >= Target || Batches.back().size() >= BatchItemsAtMost) {
            Batches.emplace_back();
            Weight = 0;
        }
        Batches.back().insert(Batches.back().end(), Units[U].begin(), Units[U].end());
        Weight += UnitWeights[U];
    }
    return true;
}

// What the threads share while they run.
class TParallelRun {
public:
    TParallelRun(std::vector<std::vector<uint32_t>> ABatches, int64_t ATotal, const std::atomic<bool>& ACancel,
                 const std::function<void(int64_t, int64_t)>& AOnProgress)
        : Batches(std::move(ABatches)),
          Failures(Batches.size()),
          StoppedAt(Batches.size(), false),
          Total(ATotal),
          CancelRequested(ACancel),
          OnProgress(AOnProgress)
    {
    }

    // One thread's work: batches until none is left or the run stops. On
    // First itself, or on Partial (a sibling of First, opened), which lists
    // the items of its batch alone and hands each one's outcome and place
    // over to First's item when the batch is done.
    void Work(TDzDecompressArchive& First, TDzDecompressArchive* Partial, const std::string& Destination)
    {
        TDzDecompressArchive& Archive = Partial != nullptr ? *Partial : First;
        int64_t Reported = 0;
        Archive.ProgressEvent = [this, &Reported](TDzCompressionArchive* Sender, int64_t Position, int64_t) {
            Report(*Sender, Position, Reported);
        };
        for (;;) {
            const size_t Batch = Next.fetch_add(1);
            if (Batch >= Batches.size() || Stop.load())
                break;
            Reported = 0;
            const std::vector<uint32_t>& Indices = Batches[Batch];
            try {
                if (Partial != nullptr)
                    Partial->ListSomeItems(Indices, First);
                Archive.ExtractIndices(Destination, true, Indices);
            } catch (...) {
                Fail(std::current_exception(), Batch);
            }
            // Batches are disjoint: no other thread uses these items of First.
            if (Partial != nullptr)
                for (const uint32_t Index : Indices) {
                    auto& Theirs = Partial->Items[Index];
                    if (!Theirs)
                        continue;
                    TDzCompressionItem* Ours = First.ItemAt(static_cast<int32_t>(Index));
                    Ours->OperationOutcome = Theirs->OperationOutcome;
                    Ours->PathInDestination = std::move(Theirs->PathInDestination);
                    Theirs.reset();
                }
            Failures[Batch] = std::move(Archive.ItemFailures);
            if (!Archive.ArchiveDamage.empty()) {
                std::lock_guard Guard(Lock);
                if (Damage.empty())
                    Damage = Archive.ArchiveDamage;
            }
        }
        Archive.ProgressEvent = nullptr;
    }

    // Batch ended the run with Error. A password error wins; otherwise the
    // error of the earliest batch in archive order, where one thread would
    // have stopped.
    void Fail(std::exception_ptr Error, size_t Batch)
    {
        {
            std::lock_guard Guard(Lock);
            bool Password = false;
            try {
                std::rethrow_exception(Error);
            } catch (const EDzPasswordError&) {
                Password = true;
            } catch (const EDzRunStoppedAtItem&) {
                StoppedAt[Batch] = true;
            } catch (...) {
            }
            if (!FirstError || (Password && !FirstErrorIsPassword) ||
                (!FirstErrorIsPassword && !Password && Batch < FirstErrorBatch)) {
                FirstError = Error;
                FirstErrorIsPassword = Password;
                FirstErrorBatch = Batch;
            }
        }
        Stop = true;
    }

    std::vector<std::vector<uint32_t>> Batches;
    // Per batch, written only by the thread that took it, read after all
    // threads have ended.
    std::vector<std::vector<TItemFailure>> Failures;
    std::string Damage;
    // Per batch: whether it ended the run at one of its items (a full disk):
    // the item it stopped at is the last of its failures.
    std::vector<bool> StoppedAt;
    std::exception_ptr FirstError;
    bool FirstErrorIsPassword = false;
    size_t FirstErrorBatch = 0;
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
                       const std::function<void(int64_t Position, int64_t Maximum)>& OnProgress, unsigned* Used,
                       const std::vector<uint32_t>* Only, std::string* Declined, std::vector<std::string>* Unopened)
{
    const TItemSpread Spread = Archive.ArchiveClass().ItemSpread();
    if (Threads < 2 || Spread == TItemSpread::None)
        return false;
    // Only an archive that can be opened again has its items spread: one
    // read from a stream answers as its class does, but is read once.
    // What keeps the run on one thread before it starts is kept with the
    // reasons of threads that could not open the archive again.
    const auto KeepReason = [Unopened](std::string Reason) {
        if (Unopened != nullptr)
            Unopened->push_back(std::move(Reason));
    };
    std::unique_ptr<TDzDecompressArchive> FirstSibling;
    try {
        FirstSibling = Archive.NewSibling();
    } catch (const std::exception& Error) {
        KeepReason(Error.what());
    }
    if (!FirstSibling)
        return false;
    std::vector<std::vector<uint32_t>> Batches;
    std::vector<uint32_t> Folders;
    try {
        if (!PlanBatches(Archive, Spread, Threads, Only, Batches, Folders))
            return false;
    } catch (const std::exception& Error) {
        // The one-thread road meets the same fault and names it.
        KeepReason(Tr("The solid blocks could not be read: %1", {Error.what()}));
        return false;
    }
    // A caller's handler that expects its calls one at a time, in archive
    // order, keeps the run on one thread.
    const char* Why = Archive.ItemExtractEvent && !Archive.ItemExtractEventOnAnyThread ? TextOneThreadForItemHandler
                      : Archive.RatioEvent                                              ? TextOneThreadForRatioHandler
                                                                                        : nullptr;
    if (Why != nullptr) {
        if (Declined != nullptr)
            *Declined = Why;
        return false;
    }
    // The planning's copies of every path are free again, but in this
    // thread's heap, which the further threads do not allocate from: its
    // free pages go back to the system before their handlers list the
    // archive again.
    ::malloc_trim(0);
    int64_t Total = 0;
    for (const auto& Batch : Batches)
        for (const uint32_t I : Batch)
            Total += std::max<int64_t>(Archive.ItemAt(static_cast<int32_t>(I))->UncompressedSize(), 0);
    const unsigned Workers = static_cast<unsigned>(std::min<size_t>(Threads, Batches.size()));

    // The caller's handler comes back for the folders and afterwards.
    const TDzProgressEvent CallersProgress = Archive.ProgressEvent;
    TParallelRun Run(std::move(Batches), Total, CancelRequested, OnProgress);
    // Made here, before any thread reads the archive; opened each in its own
    // thread. One that cannot be leaves its share to the others.
    std::vector<std::unique_ptr<TDzDecompressArchive>> Siblings(Workers - 1);
    // Why each further thread that could not open the archive again did not.
    std::vector<std::string> NotOpened(Workers - 1);
    for (size_t S = 0; S < Siblings.size(); ++S) {
        std::unique_ptr<TDzDecompressArchive>& Sibling = Siblings[S];
        try {
            Sibling = FirstSibling ? std::move(FirstSibling) : Archive.NewSibling();
            if (!Sibling)
                NotOpened[S] = Tr("Not made again by its class");
        } catch (const std::exception& Error) {
            NotOpened[S] = Error.what();
        } catch (...) {
            NotOpened[S] = Tr("Unknown error");
        }
        // Each thread reports through the run, never to the caller's handler.
        if (Sibling)
            Sibling->ProgressEvent = nullptr;
    }
    {
        const int64_t ItemCount = Archive.ItemCount();
        std::vector<std::jthread> Others;
        for (unsigned W = 1; W < Workers; ++W)
            Others.emplace_back([&, W] {
                std::unique_ptr<TDzDecompressArchive>& Sibling = Siblings[W - 1];
                try {
                    if (Sibling && Sibling->OpenWithoutListing() != ItemCount) {
                        Sibling.reset();
                        NotOpened[W - 1] = Tr("Opened again with another number of items");
                    }
                } catch (const std::exception& Error) {
                    Sibling.reset();
                    NotOpened[W - 1] = Error.what();
                } catch (...) {
                    Sibling.reset();
                    NotOpened[W - 1] = Tr("Unknown error");
                }
                if (Sibling)
                    Run.Work(Archive, Sibling.get(), Destination);
            });
        Run.Work(Archive, nullptr, Destination);
    }
    Archive.ProgressEvent = CallersProgress;
    if (Used != nullptr)
        *Used = 1 + static_cast<unsigned>(std::count_if(Siblings.begin(), Siblings.end(),
                                                        [](const auto& Sibling) { return Sibling != nullptr; }));
    if (Unopened != nullptr)
        for (std::string& Reason : NotOpened)
            if (!Reason.empty())
                Unopened->push_back(std::move(Reason));

    // Every failure in archive order. Where several threads met the same
    // run-ending failure at once, the run ended at the first of them, as one
    // thread's would: the later ones only lost items it never reached (their
    // files are gone).
    std::vector<TItemFailure> Failures;
    bool Stopped = false;
    for (size_t Batch = 0; Batch < Run.Failures.size(); ++Batch) {
        std::vector<TItemFailure>& Listed = Run.Failures[Batch];
        if (Stopped && Run.StoppedAt[Batch] && !Listed.empty())
            Listed.pop_back();
        Stopped = Stopped || Run.StoppedAt[Batch];
        for (TItemFailure& Failure : Listed)
            Failures.push_back(std::move(Failure));
    }
    Archive.AbortRequested = Run.Cancelled.load();
    if (!Run.FirstError && !Run.Cancelled.load() && !Folders.empty()) {
        // The bar stays where the files left it.
        Archive.ProgressEvent = [&CancelRequested](TDzCompressionArchive* Sender, int64_t, int64_t) {
            if (CancelRequested.load())
                Sender->AbortRequested = true;
        };
        try {
            Archive.ExtractIndices(Destination, true, Folders);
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
