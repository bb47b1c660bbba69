// SPDX-License-Identifier: LGPL-2.1-or-later
// An in-memory stream for tests of the stream layer: it can stand past its
// end like a file, counts its calls and can be told to refuse writes.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/stream.h"

namespace dz::test {

class TMemoryStream : public TStream {
public:
    explicit TMemoryStream(std::string Content = {}, bool* DestroyedFlag = nullptr)
        : Data(std::move(Content)), FDestroyed(DestroyedFlag)
    {
    }
    ~TMemoryStream() override
    {
        if (FDestroyed != nullptr)
            *FDestroyed = true;
    }

    int64_t GetSize() override { return static_cast<int64_t>(Data.size()); }
    void SetSize(int64_t NewSize) override { Data.resize(static_cast<size_t>(NewSize)); }
    int32_t Read(void* Buffer, int32_t Count) override
    {
        ++ReadCalls;
        const int64_t Left = std::max<int64_t>(GetSize() - Pos, 0);
        const auto N = static_cast<int32_t>(std::min<int64_t>(Count, Left));
        if (N > 0)
            std::memcpy(Buffer, Data.data() + Pos, static_cast<size_t>(N));
        Pos += N;
        return N;
    }
    int32_t Write(const void* Buffer, int32_t Count) override
    {
        ++WriteCalls;
        const int32_t N = std::min(Count, WriteBudget);
        if (N <= 0)
            return 0;
        WriteBudget -= N;
        if (Pos + N > GetSize())
            Data.resize(static_cast<size_t>(Pos + N));
        std::memcpy(Data.data() + Pos, Buffer, static_cast<size_t>(N));
        Pos += N;
        return N;
    }
    int64_t Seek(int64_t Offset, uint16_t Origin) override
    {
        const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? Pos : GetSize();
        if (Origin > soEnd || Base + Offset < 0)
            return -1;
        Pos = Base + Offset;
        return Pos;
    }

    std::string Data;
    int64_t Pos = 0;
    int ReadCalls = 0;
    int WriteCalls = 0;
    int32_t WriteBudget = INT32_MAX;  // bytes it will still take

private:
    bool* FDestroyed;
};

}  // namespace dz::test
