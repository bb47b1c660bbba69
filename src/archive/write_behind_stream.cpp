// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/write_behind_stream.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/dz_error.h"

namespace dz {

namespace {

// What the writing thread hands the system at once: the size the codec
// library writes itself (larger pieces, up to 2 MiB, met a slow path of
// this kernel's page cache, measured: several times the system time).
constexpr size_t WriteAtOnce = 128u << 10;
constexpr size_t PipeSize = 8u << 20;
// The writing thread catches up with the decoder all the time: woken for
// every piece, its wake-ups would cost more than they let run at once.
constexpr size_t WakeWriterAt = 2u << 20;

}  // namespace

TWriteBehindStream::TWriteBehindStream(TFileStream& File, int64_t StartAt) : FFile(File), FStartAt(StartAt) {}

TWriteBehindStream::~TWriteBehindStream()
{
    Abandon();
}

void TWriteBehindStream::Start()
{
    FStarted = true;
    FPipe = std::make_unique<TBytePipe>(PipeSize, WakeWriterAt);
    FThread = std::thread([this, Pipe = FPipe.get()] {
        for (;;) {
            bool Failed = false;
            const size_t Used = Pipe->ReadInPlace(WriteAtOnce, [&](const uint8_t* Data, size_t Size) {
                // A file's write takes all or stops at a failure.
                const int32_t Done = FFile.Write(Data, static_cast<int32_t>(Size));
                if (Done < static_cast<int32_t>(Size)) {
                    FError = FFile.LastWriteError() != 0 ? FFile.LastWriteError() : EIO;
                    Failed = true;
                }
                return Done > 0 ? static_cast<size_t>(Done) : size_t{0};
            });
            if (Failed) {
                // The decoder learns it at its next write.
                Pipe->CloseReading();
                return;
            }
            if (Used == 0)
                return;
        }
    });
}

void TWriteBehindStream::Drain() noexcept
{
    if (!FThread.joinable())
        return;
    FPipe->CloseWriting();
    FThread.join();
    FPipe.reset();
}

void TWriteBehindStream::Abandon() noexcept
{
    if (!FThread.joinable())
        return;
    FPipe->CloseReading();
    FThread.join();
    FPipe.reset();
}

int32_t TWriteBehindStream::Write(const void* Buffer, int32_t Count)
{
    if (Count <= 0)
        return 0;
    if (FError.load() != 0)
        return 0;
    if (!FThread.joinable() && FDirect < FStartAt) {
        const int32_t Done = FFile.Write(Buffer, Count);
        FDirect += Done > 0 ? Done : 0;
        FPosition += Done > 0 ? Done : 0;
        return Done;
    }
    if (!FThread.joinable())
        Start();
    if (!FPipe->Write(Buffer, static_cast<size_t>(Count)))
        return 0;
    FPosition += Count;
    return Count;
}

int64_t TWriteBehindStream::Seek(int64_t Offset, uint16_t Origin)
{
    // Asking where the stream is, or moving to where it is, needs no wait.
    if ((Origin == soCurrent && Offset == 0) || (Origin == soBeginning && Offset == FPosition))
        return FPosition;
    Drain();
    const int64_t Reached = FFile.Seek(Offset, Origin);
    if (Reached >= 0)
        FPosition = Reached;
    return Reached;
}

int32_t TWriteBehindStream::Read(void* Buffer, int32_t Count)
{
    Drain();
    const int32_t Done = FFile.Read(Buffer, Count);
    FPosition += Done > 0 ? Done : 0;
    return Done;
}

int64_t TWriteBehindStream::GetSize()
{
    Drain();
    return FFile.GetSize();
}

void TWriteBehindStream::SetSize(int64_t NewSize)
{
    Drain();
    FFile.SetSize(NewSize);
}

void TWriteBehindStream::Settle()
{
    Drain();
    if (FError.load() != 0)
        throw EFileStreamError("Cannot write to file", FFile.FileName(), FError.load());
}

int TWriteBehindStream::LastWriteError() const
{
    if (FError.load() != 0 || FThread.joinable())
        return FError.load();
    return FFile.LastWriteError();
}

int64_t WriteBehindStart()
{
    if (const char* Chosen = std::getenv("DOZIDEVO_WRITE_BEHIND"); Chosen != nullptr && *Chosen != 0)
        return std::strcmp(Chosen, "0") == 0 ? std::numeric_limits<int64_t>::max()
                                             : TWriteBehindStream::DefaultStart;
    // Asked once: every file of a run asks, and a tree holds thousands.
    static const int Cpus = [] {
        cpu_set_t Usable;
        CPU_ZERO(&Usable);
        return ::sched_getaffinity(0, sizeof Usable, &Usable) == 0 ? CPU_COUNT(&Usable) : 1;
    }();
    return Cpus > 2 ? TWriteBehindStream::DefaultStart : std::numeric_limits<int64_t>::max();
}

const TFileStream* WrittenFileOf(const TStream* Stream)
{
    if (const auto* Behind = dynamic_cast<const TWriteBehindStream*>(Stream))
        return &Behind->File();
    return dynamic_cast<const TFileStream*>(Stream);
}

TFileStream* WrittenFileOf(TStream* Stream)
{
    if (auto* Behind = dynamic_cast<TWriteBehindStream*>(Stream))
        return &Behind->File();
    return dynamic_cast<TFileStream*>(Stream);
}

int WriteErrorOf(const TStream* Stream)
{
    if (const auto* Behind = dynamic_cast<const TWriteBehindStream*>(Stream))
        return Behind->LastWriteError();
    const auto* File = dynamic_cast<const TFileStream*>(Stream);
    return File != nullptr ? File->LastWriteError() : 0;
}

}  // namespace dz
