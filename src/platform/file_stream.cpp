// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dz_error.h"
#include "platform/translation.h"

namespace dz {

namespace {

// Each operation's sentence whole, with and without the file's name, so that
// a translation may put the name and the reason where its language wants.
struct TFileFailure {
    const char* What;
    const char* Named;
    const char* Unnamed;
};

constexpr TFileFailure FileFailures[] = {
    {"Cannot create file", DZ_TEXT("Cannot create file \"%1\". %2"), DZ_TEXT("Cannot create file. %1")},
    {"Cannot open file", DZ_TEXT("Cannot open file \"%1\". %2"), DZ_TEXT("Cannot open file. %1")},
    {"Cannot write to file", DZ_TEXT("Cannot write to file \"%1\". %2"), DZ_TEXT("Cannot write to file. %1")},
    {"Cannot set the size of file", DZ_TEXT("Cannot set the size of file \"%1\". %2"),
     DZ_TEXT("Cannot set the size of file. %1")},
    {"Cannot create folder", DZ_TEXT("Cannot create folder \"%1\". %2"), DZ_TEXT("Cannot create folder. %1")},
    {"Cannot open folder", DZ_TEXT("Cannot open folder \"%1\". %2"), DZ_TEXT("Cannot open folder. %1")},
    {"Cannot create a folder in", DZ_TEXT("Cannot create a folder in \"%1\". %2"),
     DZ_TEXT("Cannot create a folder in. %1")},
    {"Cannot rename folder", DZ_TEXT("Cannot rename folder \"%1\". %2"), DZ_TEXT("Cannot rename folder. %1")},
    {"Cannot create link", DZ_TEXT("Cannot create link \"%1\". %2"), DZ_TEXT("Cannot create link. %1")},
    {"Cannot remove link", DZ_TEXT("Cannot remove link \"%1\". %2"), DZ_TEXT("Cannot remove link. %1")},
};

}  // namespace

std::string FileFailureText(const std::string& What, const std::string& FileName, const std::string& Reason)
{
    for (const TFileFailure& Failure : FileFailures)
        if (What == Failure.What)
            return FileName.empty() ? Tr(Failure.Unnamed, {Reason}) : Tr(Failure.Named, {FileName, Reason});
    // An operation without a sentence of its own keeps its words.
    return What + (FileName.empty() ? std::string() : " \"" + FileName + "\"") + ". " + Reason;
}

EFileStreamError::EFileStreamError(const std::string& AWhat, const std::string& AFileName, int AErrno)
    : EDzError(FileFailureText(AWhat, AFileName, std::strerror(AErrno))),
      What(AWhat),
      FileName(AFileName),
      Errno(AErrno)
{
}

TFileStream::TFileStream(const std::string& FileName, int Flags, unsigned Mode) : FFileName(FileName)
{
    // Opening a FIFO for reading would wait for a writer forever: open without
    // waiting, then read normally (no writer reads as an empty file).
    const bool ReadOnly = (Flags & O_ACCMODE) == O_RDONLY;
    FHandle = ::open(FileName.c_str(), Flags | O_CLOEXEC | (ReadOnly ? O_NONBLOCK : 0), Mode);
    if (FHandle < 0) {
        const char* Verb = (Flags & O_CREAT) ? "Cannot create file" : "Cannot open file";
        throw EFileStreamError(Verb, FileName, errno);
    }
    if (ReadOnly)
        ::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK);
}

TFileStream::TFileStream(int Handle, const std::string& FileName) : FFileName(FileName), FHandle(Handle) {}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

int64_t TFileStream::GetSize()
{
    struct stat St {};
    if (::fstat(FHandle, &St) != 0)
        return TStream::GetSize();
    return St.st_size;
}

void TFileStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0 || ::ftruncate(FHandle, NewSize) != 0)
        throw EFileStreamError("Cannot set the size of file", FFileName, errno);
}

int32_t TFileStream::Read(void* Buffer, int32_t Count)
{
    int32_t Done = 0;
    auto* Bytes = static_cast<char*>(Buffer);
    while (Done < Count) {
        const ssize_t N = ::read(FHandle, Bytes + Done, static_cast<size_t>(Count - Done));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Done += static_cast<int32_t>(N);
    }
    return Done;
}

size_t TFileStream::ReadAt(int64_t Offset, void* Buffer, size_t Count) const
{
    size_t Done = 0;
    auto* Bytes = static_cast<char*>(Buffer);
    while (Done < Count) {
        const off_t At = static_cast<off_t>(Offset) + static_cast<off_t>(Done);
        const ssize_t N = ::pread(FHandle, Bytes + Done, Count - Done, At);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Done += static_cast<size_t>(N);
    }
    return Done;
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count)
{
    int32_t Done = 0;
    const auto* Bytes = static_cast<const char*>(Buffer);
    while (Done < Count) {
        const ssize_t N = ::write(FHandle, Bytes + Done, static_cast<size_t>(Count - Done));
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            FLastWriteError = errno;
        if (N <= 0)
            break;
        Done += static_cast<int32_t>(N);
    }
    return Done;
}

int64_t TFileStream::CopyFrom(int Source, int64_t Offset, int64_t Count)
{
    // The kernel's copy first, then its splice of one file into another
    // (files on two file systems), then a buffer here. A failure of either
    // kernel way leaves the rest to the buffer, which tells a source that
    // cannot be read from a target that cannot be written.
    enum class TWay : uint8_t { Copy, Splice, Buffer };
    TWay Way = TWay::Copy;
    std::vector<char> Buffer;
    int64_t Done = 0;
    while (Done < Count) {
        const auto Want = static_cast<size_t>(std::min<int64_t>(Count - Done, int64_t{1} << 30));
        off_t From = static_cast<off_t>(Offset + Done);
        ssize_t N = 0;
        if (Way == TWay::Copy) {
            loff_t At = From;
            N = ::copy_file_range(Source, &At, FHandle, nullptr, Want, 0);
        } else if (Way == TWay::Splice) {
            N = ::sendfile(FHandle, Source, &From, Want);
        } else {
            Buffer.resize(std::min<size_t>(Want, size_t{1} << 20));
            N = ::pread(Source, Buffer.data(), Buffer.size(), From);
            if (N < 0 && errno == EINTR)
                continue;
            if (N <= 0)
                break;
            if (Write(Buffer.data(), static_cast<int32_t>(N)) != N)
                return -1;
        }
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0) {
            Way = Way == TWay::Copy ? TWay::Splice : TWay::Buffer;
            continue;
        }
        // The kernel's ways stop short where the source ends; the buffer
        // then finds out whether it ended or failed.
        if (N == 0 && Way != TWay::Buffer) {
            Way = TWay::Buffer;
            continue;
        }
        Done += N;
    }
    return Done;
}

int64_t TFileStream::Seek(int64_t Offset, uint16_t Origin)
{
    int Whence = SEEK_SET;
    if (Origin == soCurrent)
        Whence = SEEK_CUR;
    else if (Origin == soEnd)
        Whence = SEEK_END;
    else if (Origin != soBeginning)
        return -1;
    return ::lseek(FHandle, Offset, Whence);
}

}  // namespace dz
