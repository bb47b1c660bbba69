// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/item_output.h"

#include <algorithm>

#include "archive/write_behind_stream.h"
#include "platform/disk_stream.h"
#include "platform/file_system.h"
#include "platform/translation.h"
#include "writer/tree_writer.h"
#include "writer/writer_errors.h"

namespace dz {

namespace {

const std::string NoName;

// A link item's data: its target text for the formats that store it so. A
// target longer than the system takes is kept only in part and fails when
// the link is made.
class TLinkData : public TStream {
public:
    void SetSize(int64_t NewSize) override
    {
        if (NewSize >= 0 && static_cast<size_t>(NewSize) < Data.size())
            Data.resize(static_cast<size_t>(NewSize));
    }
    int32_t Read(void* /*Buffer*/, int32_t /*Count*/) override { return 0; }
    int32_t Write(const void* Buffer, int32_t Count) override
    {
        if (Count > 0 && Data.size() < Limit)
            Data.append(static_cast<const char*>(Buffer),
                        std::min(static_cast<size_t>(Count), Limit - Data.size()));
        Position += Count > 0 ? Count : 0;
        return Count;
    }
    int64_t Seek(int64_t Offset, uint16_t Origin) override
    {
        if (Origin == soBeginning)
            Position = Offset;
        else if (Origin == soCurrent)
            Position += Offset;
        else
            Position = static_cast<int64_t>(Data.size()) + Offset;
        return Position;
    }

    static constexpr size_t Limit = 65536;
    std::string Data;
    int64_t Position = 0;
};

class TWriterOutput : public TItemOutput {
public:
    TWriterOutput(TTreeWriter& Writer, std::string Path, TItemOutputKind Kind)
        : FWriter(Writer), FPath(std::move(Path)), FKind(Kind)
    {
    }

    TStream* Open(bool& Made) override
    {
        if (FStream != nullptr || FPath.empty())
            return FStream;
        if (FKind == TItemOutputKind::File) {
            FBehind.reset();
            FFile = FWriter.CreateFile(FPath);
            // A large item is written by a thread of its own while the
            // decoder goes on.
            FBehind = std::make_unique<TWriteBehindStream>(*FFile, WriteBehindStart());
            FStream = FBehind.get();
            Made = true;
        } else {
            FLinkData = std::make_unique<TLinkData>();
            FStream = FLinkData.get();
        }
        return FStream;
    }

    TStream* Current() const override { return FStream; }

    // The file stays open (and its last bytes on their way) until the item
    // is finished or discarded.
    void Release() override { FStream = nullptr; }

    bool Finish(const TItemFinishing& What) override
    {
        FStream = nullptr;
        if (FPath.empty())
            return false;
        const TEntryTimes Times{Timespec(What.Times.Access), Timespec(What.Times.Modification)};
        // What a link item carried as its data: its target, for the formats
        // that store it so.
        std::string Carried;
        if (FLinkData) {
            Carried = std::move(FLinkData->Data);
            FLinkData.reset();
        }
        switch (What.Kind) {
        case TItemOutputKind::Folder:
            FWriter.MakeFolder(FPath, What.Mode, Times);
            return true;
        case TItemOutputKind::SymbolicLink:
            FWriter.MakeSymbolicLink(FPath, What.SymbolicLinkTarget.empty() ? Carried : What.SymbolicLinkTarget,
                                     Times);
            return true;
        case TItemOutputKind::HardLink:
            FWriter.MakeHardLink(FPath, What.HardLinkTarget);
            return true;
        case TItemOutputKind::Special:
            throw EDzItemRefused(Tr(SpecialFileRefusal));
        case TItemOutputKind::File:
            break;
        }
        if (!FFile)
            FFile = FWriter.CreateFile(FPath);  // an empty file comes into being here
        // Every byte on disk before the item counts as written; a write that
        // failed behind the decoder fails the item here.
        if (FBehind) {
            FBehind->Settle();
            FBehind.reset();
        }
        const bool Stamped = FWriter.FinishFile(*FFile, What.Mode, Times);
        FFile.reset();
        return Stamped;
    }

    bool Discard() override
    {
        FBehind.reset();
        const bool Removed = FFile && FFile->Remove();
        FStream = nullptr;
        FFile.reset();
        FLinkData.reset();
        return Removed;
    }

private:
    static std::optional<timespec> Timespec(std::optional<TFileTime> Time)
    {
        return Time ? std::optional<timespec>(FileTimeToTimespec(*Time)) : std::nullopt;
    }

    TTreeWriter& FWriter;
    std::string FPath;
    TItemOutputKind FKind;
    TStream* FStream = nullptr;
    // Kept after the stream is released, so that a failed item's file can
    // still be removed.
    std::unique_ptr<TWrittenFile> FFile;
    // Declared after the file, so that it stops writing before the file closes.
    std::unique_ptr<TWriteBehindStream> FBehind;
    std::unique_ptr<TLinkData> FLinkData;
};

class TNamedFileOutput : public TItemOutput {
public:
    TNamedFileOutput(std::string FileName, StreamAccessMode Mode) : FName(std::move(FileName)), FMode(Mode) {}
    ~TNamedFileOutput() override { Release(); }
    TNamedFileOutput(const TNamedFileOutput&) = delete;
    TNamedFileOutput& operator=(const TNamedFileOutput&) = delete;

    TStream* Open(bool& Made) override
    {
        if (FStream == nullptr) {
            FStream.reset(OpenDiskStream(FName, FMode));
            Made = FStream != nullptr && FMode == StreamAccessMode::CreateNew;
        }
        return FStream.get();
    }

    TStream* Current() const override { return FStream.get(); }
    void Release() override { FStream.reset(); }

    bool Finish(const TItemFinishing& What) override
    {
        Release();
        return StampFileTimes(FName, What.Times.Creation, What.Times.Access, What.Times.Modification);
    }

    bool Discard() override
    {
        Release();
        return FileExists(FName) && DeleteFileAt(FName);
    }

    const std::string& FileName() const override { return FName; }

private:
    std::string FName;
    StreamAccessMode FMode;
    std::unique_ptr<TStream> FStream;
};

class TGivenStreamOutput : public TItemOutput {
public:
    TGivenStreamOutput(TStream* Stream, const bool& Owned) : FStream(Stream), FOwned(Owned) {}

    TStream* Open(bool& /*Made*/) override { return FStream; }
    TStream* Current() const override { return FStream; }
    void Release() override
    {
        if (FOwned) {
            delete FStream;
            FStream = nullptr;
        }
    }
    bool Finish(const TItemFinishing& /*What*/) override
    {
        Release();
        return false;
    }
    bool Discard() override { return false; }
    bool KeepsWhatItTook() const override { return true; }

private:
    TStream* FStream;
    const bool& FOwned;
};

}  // namespace

TItemOutputTimes TItemOutputTimes::Of(std::optional<TFileTime> Creation, std::optional<TFileTime> Access,
                                      std::optional<TFileTime> Modification)
{
    return {Creation ? Creation : (Modification ? Modification : Access), Access,
            Modification ? Modification : (Creation ? Creation : Access)};
}

const std::string& TItemOutput::FileName() const
{
    return NoName;
}

std::unique_ptr<TItemOutput> WriterOutput(TTreeWriter& Writer, std::string Path, TItemOutputKind Kind)
{
    return std::make_unique<TWriterOutput>(Writer, std::move(Path), Kind);
}

std::unique_ptr<TItemOutput> NamedFileOutput(std::string FileName, StreamAccessMode Mode)
{
    return std::make_unique<TNamedFileOutput>(std::move(FileName), Mode);
}

std::unique_ptr<TItemOutput> GivenStreamOutput(TStream* Stream, const bool& Owned)
{
    return std::make_unique<TGivenStreamOutput>(Stream, Owned);
}

}  // namespace dz
