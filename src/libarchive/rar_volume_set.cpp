// SPDX-License-Identifier: LGPL-2.1-or-later
#include "libarchive/rar_volume_set.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

#include "libarchive/rar_headers.h"

namespace dz::libarchive {

namespace {

// Symbolic links are followed, so a link to a regular file counts. A failed stat, whatever the
// cause, reads as a missing volume.
bool IsRegularFile(const std::string& Name)
{
    struct stat St {};
    return ::stat(Name.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool IsDigit(char C)
{
    return std::isdigit(static_cast<unsigned char>(C)) != 0;
}

bool EqualIgnoringCase(const std::string& A, const std::string& B)
{
    // The sizes must be compared first: std::equal reads as many characters of B as A has.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
           });
}

// Volume k (0 = first) of a set, and the index of the named file in it.
struct TNaming {
    // May return an empty string for an index the scheme has no name for, so callers check before
    // using it.
    std::function<std::string(int)> Name;
    int NamedIndex = 0;
};

// "<stem>.part<digits>.rar": volume k is number k + 1 written with as many digits.
bool PartNaming(const std::string& File, TNaming& Naming)
{
    const size_t Dot = File.rfind('.');
    if (Dot == std::string::npos || !EqualIgnoringCase(File.substr(Dot), ".rar"))
        return false;
    size_t DigitsStart = Dot;
    while (DigitsStart > 0 && IsDigit(File[DigitsStart - 1]))
        --DigitsStart;
    const size_t Width = Dot - DigitsStart;
    // Nine digits at most keep std::stoi within int, and the check for five characters before the
    // digits keeps the substr start from wrapping below zero.
    if (Width == 0 || Width > 9 || DigitsStart < 5 || !EqualIgnoringCase(File.substr(DigitsStart - 5, 5), ".part"))
        return false;
    const std::string Stem = File.substr(0, DigitsStart);
    const std::string Extension = File.substr(Dot);
    // For "x.part03.rar", Width is 2 and NamedIndex is 2. Number 0 gives -1, which the return
    // below turns down, although Naming is already filled by then.
    Naming.NamedIndex = std::stoi(File.substr(DigitsStart, Width)) - 1;
    Naming.Name = [Stem, Extension, Width](int Index) {
        char Number[16];
        // Width is a minimum, so a one-digit set goes on from part9 to part10.
        std::snprintf(Number, sizeof Number, "%0*d", static_cast<int>(Width), Index + 1);
        return Stem + Number + Extension;
    };
    return Naming.NamedIndex >= 0;
}

// "<stem>.rar", then "<stem>.r00" ... "<stem>.r99", "<stem>.s00", ...; the
// letters keep the case of the named file's extension.
bool OldNaming(const std::string& File, TNaming& Naming)
{
    const size_t Dot = File.rfind('.');
    // A slash after the last dot means the dot belongs to a directory name. The size of 4
    // guarantees the three extension characters indexed below.
    if (Dot == std::string::npos || File.size() - Dot != 4 || File.find('/', Dot) != std::string::npos)
        return false;
    const std::string Extension = File.substr(Dot + 1);
    const bool Upper = std::isupper(static_cast<unsigned char>(Extension[0])) != 0;
    if (EqualIgnoringCase(Extension, "rar")) {
        Naming.NamedIndex = 0;
    } else if (std::isalpha(static_cast<unsigned char>(Extension[0])) && IsDigit(Extension[1]) &&
               IsDigit(Extension[2])) {
        const int Letter = std::tolower(static_cast<unsigned char>(Extension[0])) - 'r';
        if (Letter < 0)
            return false;
        // "x.s05" has Letter 1, giving 1 + 100 + 5 = 106; the lambda below turns 106 back into
        // letter 's' and number 05.
        Naming.NamedIndex = 1 + Letter * 100 + (Extension[1] - '0') * 10 + (Extension[2] - '0');
    } else {
        return false;
    }
    const std::string Stem = File.substr(0, Dot + 1);
    Naming.Name = [Stem, Upper](int Index) {
        if (Index == 0)
            return Stem + (Upper ? "RAR" : "rar");
        const int Letter = (Index - 1) / 100;
        // Index 900 is "z99"; from 901 on there is no letter left, and the empty name ends the
        // search.
        if ('r' + Letter > 'z')
            return std::string();
        char Suffix[8];
        std::snprintf(Suffix, sizeof Suffix, "%c%02d", Upper ? std::toupper('r' + Letter) : 'r' + Letter,
                      (Index - 1) % 100);
        return Stem + Suffix;
    };
    return true;
}

}  // namespace

TRarVolumeSet FindRarVolumeSet(const std::string& NamedFile)
{
    TRarVolumeSet Set;
    const TRarVolumeFacts Named = ReadRarVolumeFacts(NamedFile);
    TNaming Naming;
    // The header tells the scheme; a set renamed to the other scheme is
    // still found by its names.
    const bool Numbered = Named.IsRar && Named.IsVolume &&
                          ((Named.NewNumbering && PartNaming(NamedFile, Naming)) || OldNaming(NamedFile, Naming));
    // Naming.Name is certain to be set only when a scheme matched, and calling an empty
    // std::function throws.
    if (!Numbered) {
        Set.Files.push_back(NamedFile);
        return Set;
    }
    // From the first volume up to the first one missing.
    int Index = 0;
    for (;; ++Index) {
        const std::string File = Naming.Name(Index);
        if (File.empty() || !IsRegularFile(File))
            break;
        Set.Files.push_back(File);
    }
    // The gap lies at or before the named volume, so Files holds only the volumes ahead of it and
    // may be empty. Past this check it has at least one entry, which back() below relies on.
    if (Index <= Naming.NamedIndex) {
        Set.MissingVolume = Naming.Name(Index);
        return Set;
    }
    // The last volume found says whether more were written.
    if (ReadRarVolumeFacts(Set.Files.back()).MoreVolumesFollow) {
        Set.MissingVolume = Naming.Name(Index);
        // An empty MissingVolume would mean a complete set, so when the scheme has run out of
        // names the last volume found stands in.
        if (Set.MissingVolume.empty())
            Set.MissingVolume = Set.Files.back();
    }
    return Set;
}

}  // namespace dz::libarchive
