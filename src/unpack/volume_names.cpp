// SPDX-License-Identifier: LGPL-2.1-or-later
#include "unpack/volume_names.h"

#include <cctype>
#include <regex>

#include "archive/name_helpers.h"
#include "platform/file_system.h"

namespace dz {

namespace {

// Works out names within a multi-volume archive from the text of one name: the first volume of a
// set, and the ".001" numbering of split parts. FirstVolumePath tries three naming schemes in turn
// on the last component of the path and asks the file system whether the name it built exists. The
// other functions are plain string work and never touch the disk.
constexpr const char* FirstPartExtension = ".001";
constexpr const char* PartNumberMask = ".%.3d";

}  // namespace

bool EqualIgnoringAsciiCase(const std::string& A, const std::string& B)
{
    if (A.size() != B.size())
        return false;
    // The casts matter: tolower is undefined for a negative char, which a byte above 127 may be.
    for (size_t I = 0; I < A.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(A[I])) != std::tolower(static_cast<unsigned char>(B[I])))
            return false;
    return true;
}


bool IsFirstNumberedPart(const std::string& Name)
{
    return EqualIgnoringAsciiCase(ExtensionOf(Name), FirstPartExtension);
}

std::string WithoutPartNumber(const std::string& Name)
{
    return IsFirstNumberedPart(Name) ? Name.substr(0, Name.size() - std::char_traits<char>::length(FirstPartExtension))
                                     : Name;
}

std::string NumberedPartMask(const std::string& Whole)
{
    // The mask is a printf pattern: a '%' of the name itself stays a plain character.
    std::string Out;
    Out.reserve(Whole.size() + 8);
    // For "50%.7z" the result is "50%%.7z.%.3d", which printf with 2 turns into "50%.7z.002".
    for (const char C : Whole) {
        Out += C;
        if (C == '%')
            Out += '%';
    }
    return Out + PartNumberMask;
}

std::string FirstVolumePath(const std::string& ArchivePath)
{
    const std::string Folder = ExtractFileDir(ArchivePath);
    const std::string Name = ExtractFileName(ArchivePath);
    // A bare name has no folder, and a "/" put before it would point at the root folder.
    const auto Beside = [&](const std::string& Other) { return Folder.empty() ? Other : Folder + "/" + Other; };
    const auto Existing = [&](const std::string& Other) {
        const std::string Path = Beside(Other);
        return FileExists(Path) ? Path : ArchivePath;
    };
    std::smatch M;
    static const std::regex RarPart(R"(^(.*\.part)(\d+)(\.rar)$)", std::regex::icase);
    static const std::regex NumberedVolume(R"(^(.*)\.([zZrR])(\d{2,})$)");
    static const std::regex NumberedPart(R"(^(.+)\.(\d{3,})$)");
    if (std::regex_match(Name, M, RarPart) && std::stoul(M[2].str()) > 1) {
        const std::string Digits = M[2].str();
        // The number keeps its width: "x.part003.rar" has three digits, so two zeros and a "1"
        // give "x.part001.rar".
        return Existing(M[1].str() + std::string(Digits.size() - 1, '0') + "1" + M[3].str());
    }
    // No number is compared here: in this scheme the first volume ends in .zip or .rar, so even
    // x.r00 is a later one.
    if (std::regex_match(Name, M, NumberedVolume))
        return Existing(M[1].str() + (std::tolower(static_cast<unsigned char>(M[2].str()[0])) == 'z' ? ".zip" : ".rar"));
    if (std::regex_match(Name, M, NumberedPart) && std::stoul(M[2].str()) > 1) {
        const std::string Digits = M[2].str();
        return Existing(M[1].str() + "." + std::string(Digits.size() - 1, '0') + "1");
    }
    return ArchivePath;
}

}  // namespace dz
