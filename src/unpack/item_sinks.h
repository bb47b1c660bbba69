// SPDX-License-Identifier: LGPL-2.1-or-later
// Where an item's bytes go when not into a file of the destination: nowhere
// (a test decodes and checks every item, writing nothing) or an open
// descriptor (standard output).
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace dz {

// Takes every byte and keeps none.
class TDiscardStream : public TStream {
public:
    void SetSize(int64_t NewSize) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

private:
    int64_t FPosition = 0;
    int64_t FSize = 0;
};

// Writes every byte to a descriptor it does not own, in order; a write that
// fails raises EFileStreamError("Cannot write to file", Shown, errno). It
// cannot go back: a seek elsewhere than where it stands raises too.
class TDescriptorStream : public TStream {
public:
    TDescriptorStream(int Descriptor, const char* Shown) : FDescriptor(Descriptor), FShown(Shown) {}
    void SetSize(int64_t NewSize) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

private:
    int FDescriptor;
    const char* FShown;
    int64_t FPosition = 0;
};

}  // namespace dz
