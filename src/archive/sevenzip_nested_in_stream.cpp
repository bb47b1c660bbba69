// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/sevenzip_nested_in_stream.h"

#include "platform/dz_error.h"
#include "sevenzip/sevenzip_result.h"

namespace dz {

using namespace sevenzip;

namespace {

// Lets code written against our stream class read from a library input stream: Read and Seek go
// straight through to the held interface, and the result code of each passes CheckSevenzipResult
// before a count or position is returned. The calls that would change the stream all end in the
// one exception thrown here.
[[noreturn]] void RaiseReadOnly()
{
    throw EDzCompressionError("write is not an supported operation.");
}

}  // namespace

TDzSevenzipNestedInStream::TDzSevenzipNestedInStream(IInStream* Stream) : FStream(Stream) {}

int32_t TDzSevenzipNestedInStream::Read(void* Buffer, int32_t Count)
{
    uint32_t Processed = 0;
    // A negative Count cast to unsigned would become a huge request (-1 gives 4294967295), so it
    // asks for 0 bytes.
    CheckSevenzipResult(FStream->Read(Buffer, Count < 0 ? 0 : static_cast<uint32_t>(Count), &Processed));
    return static_cast<int32_t>(Processed);
}

int64_t TDzSevenzipNestedInStream::Seek(int64_t Offset, uint16_t Origin)
{
    uint64_t NewPosition = 0;
    CheckSevenzipResult(FStream->Seek(Offset, Origin, &NewPosition));
    return static_cast<int64_t>(NewPosition);
}

int32_t TDzSevenzipNestedInStream::Write(const void* /*Buffer*/, int32_t /*Count*/)
{
    RaiseReadOnly();
}

void TDzSevenzipNestedInStream::SetSize(int64_t /*NewSize*/)
{
    RaiseReadOnly();
}

void TDzSevenzipNestedInStream::SetSize32(int32_t /*NewSize*/)
{
    RaiseReadOnly();
}

}  // namespace dz
