// The files that make one archive of the shared RAR fixtures.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace dz::test {

// The files in Folder of the archive whose first volume is First: itself, or
// every volume of its set (First.partN.rar), in order.
inline std::vector<std::string> RarVolumesOf(const std::filesystem::path& Folder, const std::string& First)
{
    const auto Part = First.find(".part");
    if (Part == std::string::npos)
        return {First};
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
