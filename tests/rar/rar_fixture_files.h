// SPDX-License-Identifier: LGPL-2.1-or-later
// The files that make one archive of the RAR fixtures.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace dz::test {

// Whether File is a volume of a RAR archive: "*.rar", or a later volume of a
// set named in the old way ("*.r00", "*.r01", ...).
inline bool IsRarVolumeFile(const std::filesystem::path& File)
{
    const std::string Extension = File.extension().string();
    return Extension == ".rar" || (Extension.size() == 4 && Extension[1] == 'r' && std::isdigit(Extension[2]) != 0 &&
                                   std::isdigit(Extension[3]) != 0);
}

// The files in Folder of the archive whose first volume is First: itself, or
// every volume of its set (x.partN.rar, or x.rar then x.r00, x.r01, ...), in
// order.
inline std::vector<std::string> RarVolumesOf(const std::filesystem::path& Folder, const std::string& First)
{
    const auto Part = First.find(".part");
    if (Part == std::string::npos) {
        // "x.rar" followed by "x.r00", "x.r01", ... where they exist.
        std::vector<std::string> Volumes{First};
        const std::string Stem = First.substr(0, First.size() - 4);
        for (int N = 0; N < 100; ++N) {
            const std::string Next = Stem + (N < 10 ? ".r0" : ".r") + std::to_string(N);
            if (!std::filesystem::exists(Folder / Next))
                break;
            Volumes.push_back(Next);
        }
        return Volumes;
    }
    std::vector<std::string> Volumes;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder)) {
        const std::string Name = Entry.path().filename().string();
        if (Name.compare(0, Part + 5, First, 0, Part + 5) == 0 && Entry.path().extension() == ".rar")
            Volumes.push_back(Name);
    }
    std::sort(Volumes.begin(), Volumes.end());
    return Volumes;
}

}  // namespace dz::test
