// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/split_stream.h"

#include <algorithm>

#include "platform/dz_error.h"

namespace dz {

namespace {

// Runs Walk, which moves over the volumes, and then puts the current volume
// and the positions back, also when Walk raised; Walk's error is the one
// that propagates.
template <class F>
void WalkVolumesAndRestore(TDzSplitStream& Stream, F&& Walk)
{
    const int32_t SavedIndex = Stream.VolumeIndex;
    const int64_t SavedVolumePosition = Stream.VolumePosition;
    const int64_t SavedPosition = Stream.Position;
    const auto Restore = [&] {
        Stream.SelectVolume(SavedIndex);
        Stream.Position = SavedPosition;
        if (Stream.Volume != nullptr)
            Stream.VolumePosition = Stream.Volume->Seek(SavedVolumePosition, soBeginning);
    };
    try {
        Walk();
    } catch (...) {
        try {
            Restore();
        } catch (...) {
        }
        throw;
    }
    Restore();
}

}  // namespace

TDzSplitStream::TDzSplitStream(bool AAlwaysReposition) : AlwaysReposition(AAlwaysReposition) {}

bool TDzSplitStream::SelectVolume(int32_t Index)
{
    if (Index == -1)
        Index = 0;
    if (Index == VolumeIndex)
        return Volume != nullptr;
    // The volume is asked for before its limit: the archive's providers rely
    // on that order. Nothing changes until both answers are in, so a provider
    // that raises leaves the current volume as it was.
    TStream* Next = FetchVolume(Index);
    const int64_t NextLimit = FetchVolumeSizeLimit(Index);
    if (Next == nullptr)
        return false;
    Next->Seek(0, soBeginning);
    Volume = Next;
    VolumeIndex = Index;
    CurrentSizeLimit = NextLimit;
    VolumePosition = 0;
    return true;
}

int32_t TDzSplitStream::Read(void* Buffer, int32_t Count)
{
    // Volume is set exactly when VolumeIndex names a volume that could be had.
    if (Volume == nullptr && !SelectVolume(VolumeIndex))
        return 0;
    auto* Bytes = static_cast<char*>(Buffer);
    int32_t Total = 0;
    for (;;) {
        if (AlwaysReposition)
            Volume->Seek(VolumePosition, soBeginning);
        const int32_t N = std::max(Volume->Read(Bytes + Total, Count - Total), 0);
        VolumePosition += N;
        Position += N;
        Total += N;
        // A short volume has ended: the rest comes from the next one.
        if (Total >= Count || !SelectVolume(VolumeIndex + 1))
            return Total;
    }
}

int32_t TDzSplitStream::Write(const void* Buffer, int32_t Count)
{
    if (Volume == nullptr && !SelectVolume(VolumeIndex))
        return 0;
    const auto* Bytes = static_cast<const char*>(Buffer);
    int32_t Total = 0;
    for (;;) {
        if (AlwaysReposition)
            Volume->Seek(VolumePosition, soBeginning);
        int64_t Chunk = Count - Total;
        if (CurrentSizeLimit > 0 && VolumePosition + Chunk > CurrentSizeLimit)
            Chunk = std::max<int64_t>(CurrentSizeLimit - VolumePosition, 0);
        const int32_t N = std::max(Volume->Write(Bytes + Total, static_cast<int32_t>(Chunk)), 0);
        VolumePosition += N;
        Position += N;
        Total += N;
        if (Total >= Count || !SelectVolume(VolumeIndex + 1))
            return Total;
    }
}

int64_t TDzSplitStream::Seek(int64_t Offset, uint16_t Origin)
{
    int64_t Target = 0;
    switch (Origin) {
    case soBeginning:
        Target = Offset;
        break;
    case soCurrent:
        Target = Position + Offset;
        break;
    case soEnd:
        Target = GetSize() + Offset;
        break;
    default:
        throw EDzStreamError("Error seeking stream");
    }

    int64_t Delta = Target - Position;
    int64_t Result = Position;
    while (Delta != 0) {
        if (Volume == nullptr && !SelectVolume(VolumeIndex))
            break;
        if (Delta < 0) {
            if (-Delta <= VolumePosition) {
                VolumePosition = Volume->Seek(VolumePosition + Delta, soBeginning);
                Result += Delta;
                Position = Result;
                break;
            }
            // The target lies before this volume: step back to the start of
            // the previous one, whose real size tells where it begins.
            if (VolumeIndex == 0)
                break;
            Delta += VolumePosition;
            Result -= VolumePosition;
            Position = Result;
            Volume->Seek(0, soBeginning);
            VolumePosition = 0;
            if (!SelectVolume(VolumeIndex - 1))
                break;
            const int64_t Size = Volume->GetSize();
            Result -= Size;
            Position = Result;
            Delta += Size;
            continue;
        }

        if (CurrentSizeLimit != 0) {
            if (VolumePosition + Delta >= CurrentSizeLimit) {
                const int64_t Step = CurrentSizeLimit - VolumePosition;
                Delta -= Step;
                Result += Step;
                Position = Result;
                if (!SelectVolume(VolumeIndex + 1)) {
                    // No next volume: stand at the limit, where Position now says.
                    VolumePosition = Volume->Seek(CurrentSizeLimit, soBeginning);
                    break;
                }
                continue;
            }
        } else {
            // Without a limit the volume ends at its real size; a target past
            // it lies in a following volume, when there is one.
            const int64_t Size = Volume->GetSize();
            if (VolumePosition + Delta > Size) {
                const int64_t Step = Size - VolumePosition;
                if (SelectVolume(VolumeIndex + 1)) {
                    Delta -= Step;
                    Result += Step;
                    Position = Result;
                    continue;
                }
                // The last volume: the target stays in it, past its end.
            }
        }
        VolumePosition = Volume->Seek(VolumePosition + Delta, soBeginning);
        Result += Delta;
        Position = Result;
        break;
    }
    return Result;
}

int64_t TDzSplitStream::GetSize()
{
    int64_t Total = 0;
    WalkVolumesAndRestore(*this, [&] {
        // Volume 0 is asked for afresh, and every volume after it in turn.
        VolumeIndex = -1;
        Volume = nullptr;
        while (SelectVolume(VolumeIndex + 1)) {
            const int64_t Size = Volume->GetSize();
            Total += Size;
            // An empty volume ends the sequence.
            if (Size == 0)
                break;
        }
    });
    return Total;
}

void TDzSplitStream::SetSize(int64_t NewSize)
{
    WalkVolumesAndRestore(*this, [&] {
        int64_t Remaining = NewSize;
        for (int32_t Index = 0; SelectVolume(Index); ++Index) {
            // A volume without a limit takes all that remains.
            int64_t Chunk = Remaining;
            if (CurrentSizeLimit > 0 && CurrentSizeLimit < Remaining)
                Chunk = CurrentSizeLimit;
            Volume->SetSize(Chunk);
            Remaining -= Chunk;
            if (Remaining == 0)
                break;
        }
    });
}

TStream* TDzDynamicSplitStream::FetchVolume(int32_t Index)
{
    return VolumeProvider ? VolumeProvider(Index) : nullptr;
}

int64_t TDzDynamicSplitStream::FetchVolumeSizeLimit(int32_t Index)
{
    return SizeLimitProvider ? SizeLimitProvider(Index) : 0;
}

}  // namespace dz
