// SPDX-License-Identifier: LGPL-2.1-or-later
#include "writer/process_umask.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace dz {

// Takes the mask from the status text of the process, or from umask itself when no such line is
// found.
mode_t ProcessUmask()
{
    if (FILE* Status = std::fopen("/proc/self/status", "re")) {
        char Line[256];
        unsigned Mask = 0;
        bool Found = false;
        // The number is octal: "Umask: 0022" is read as 18, which is 022.
        while (!Found && std::fgets(Line, sizeof Line, Status) != nullptr)
            Found = std::sscanf(Line, "Umask: %o", &Mask) == 1;
        std::fclose(Status);
        if (Found)
            return static_cast<mode_t>(Mask & 0777);
    }
    const mode_t Mask = ::umask(022);
    ::umask(Mask);
    return Mask;
}

}  // namespace dz
