#include "frontend/unpack_request.h"

#include <cctype>

#include "archive/format_registry.h"
#include "platform/file_system.h"

namespace dz {

namespace {

constexpr const char* LibraryFileName = "7z.so";
constexpr const char* SplitExtension = ".001";
constexpr const char* VolumeNumberMask = ".%.3d";

// The extension of the file-name part (after the last '/'): from its last '.'
// to the end, the dot included; empty when that part has no dot.
std::string FileExtension(const std::string& Path)
{
    const std::string Name = ExtractFileName(Path);
    const size_t Dot = Name.rfind('.');
    return Dot == std::string::npos ? std::string() : Name.substr(Dot);
}

bool EqualIgnoringAsciiCase(const std::string& A, const std::string& B)
{
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(A[I])) != std::tolower(static_cast<unsigned char>(B[I])))
            return false;
    return true;
}

// The volume mask is a printf pattern: a '%' of the path itself must stay a
// plain character.
std::string EscapedForPattern(const std::string& Path)
{
    std::string Out;
    Out.reserve(Path.size());
    for (const char C : Path) {
        Out += C;
        if (C == '%')
            Out += '%';
    }
    return Out;
}

}  // namespace

bool SevenzipLibraryBesideExecutable()
{
    return FileExists(ExecutableFolder() + "/" + LibraryFileName);
}

std::string LibraryMissingText()
{
    return std::string("File needed for extraction not found: ") + '\r' + ExecutableFolder() + "/" + LibraryFileName;
}

bool ArchivePathAcceptable(const std::string& ArchivePath)
{
    return FileExists(ArchivePath);
}

bool TargetFolderAcceptable(const std::string& TargetFolder)
{
    return DirectoryExists(TargetFolder);
}

std::unique_ptr<TDzDecompressArchive> OpenArchiveByTrial(const std::string& ArchivePath, const std::wstring& Password,
                                                         const std::string& NameEncoding)
{
    std::string Name = ArchivePath;
    const bool Split = EqualIgnoringAsciiCase(FileExtension(Name), SplitExtension);
    if (Split)
        Name.resize(Name.size() - std::char_traits<char>::length(SplitExtension));

    const TDzDecompressArchiveClassArray Candidates = ArchiveFormatRegistry().CandidateDecompressClasses(Name);
    if (Split)
        Name = EscapedForPattern(Name) + VolumeNumberMask;

    for (const TDzArchiveClass* Class : Candidates) {
        try {
            std::unique_ptr<TDzCompressionArchive> Created = Class->Create(Name, 0, Split);
            auto* Archive = dynamic_cast<TDzDecompressArchive*>(Created.get());
            if (Archive == nullptr)
                continue;
            std::unique_ptr<TDzDecompressArchive> Candidate(Archive);
            Created.release();
            // Archives whose item list is encrypted need the password to list.
            Candidate->ArchivePassword = Password;
            Candidate->NameEncoding = NameEncoding;
            Candidate->ReadItemList();
            return Candidate;
        } catch (...) {
            // Not this format (or not readable by it): the next class may be.
        }
    }
    return nullptr;
}

std::string ArchiveFolderName(const std::string& ArchivePath)
{
    const std::string Name = ExtractFileName(ArchivePath);
    const std::string Extension = FileExtension(Name);
    if (Extension.empty() || Name == Extension)
        return Name;
    const std::string Stem = Name.substr(0, Name.size() - Extension.size());
    // Such a name would put the items into the target folder or its parent.
    if (Stem.empty() || Stem == "." || Stem == "..")
        return Name;
    return Stem;
}

std::string ExtractionDestination(const std::string& TargetFolder, const std::string& ArchivePath)
{
    return TargetFolder + "/" + ArchiveFolderName(ArchivePath);
}

TScaledProgress ScaleProgress(int64_t Position, int64_t Maximum)
{
    auto UnsignedPosition = static_cast<uint64_t>(Position);
    while (Maximum > 65535) {
        Maximum = static_cast<int64_t>(static_cast<uint64_t>(Maximum) >> 8);
        UnsignedPosition >>= 8;
    }
    return {static_cast<uint32_t>(static_cast<uint64_t>(Maximum)), static_cast<uint32_t>(UnsignedPosition)};
}

std::string RunExtraction(TDzDecompressArchive& Archive, const std::string& ArchivePath,
                          const std::string& TargetFolder, const std::wstring& Password,
                          const std::atomic<bool>& CancelRequested, const TExtractionProgress& OnProgress)
{
    const std::string Destination = ExtractionDestination(TargetFolder, ArchivePath);

    // The handler refers to this call's arguments: it must not outlive it.
    struct TDetachProgress {
        TDzDecompressArchive& Archive;
        ~TDetachProgress() { Archive.ProgressEvent = nullptr; }
    } Detach{Archive};

    Archive.ArchivePassword = Password;
    Archive.ProgressEvent = [&CancelRequested, &OnProgress](TDzCompressionArchive* Sender, int64_t Position,
                                                            int64_t Maximum) {
        if (OnProgress)
            OnProgress(Position, Maximum);
        if (CancelRequested.load())
            Sender->AbortRequested = true;
    };
    Archive.ExtractEverything(Destination, true);
    return Destination;
}

}  // namespace dz
