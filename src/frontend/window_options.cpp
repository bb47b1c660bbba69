// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/window_options.h"

#include "platform/translation.h"

#ifndef DOZIDEVO_VERSION
// The fallback when the build sets no version: WindowVersionText then gives "dozidevo unknown" and
// a line end.
#define DOZIDEVO_VERSION "unknown"
#endif

namespace dz {

TWindowOptions ParseWindowOptions(const std::vector<std::string>& Arguments)
{
    TWindowOptions Options;
    // Flags are only turned on, so repeats and order do not matter and both can be set at once.
    // With "--version -- --help" the scan stops at "--": ShowVersion is true, ShowHelp stays
    // false.
    for (const std::string& Argument : Arguments) {
        // What follows names archives.
        if (Argument == "--" || Argument == "--extract-here")
            break;
        if (Argument == "--help" || Argument == "-h")
            Options.ShowHelp = true;
        else if (Argument == "--version")
            Options.ShowVersion = true;
    }
    return Options;
}

// The line ends and column spaces are part of the pieces, so a changed piece must keep them for
// the output to line up.
std::string WindowHelpText()
{
    // Each paragraph is one text of the catalogs; the option names stay.
    return Tr("Usage: %1 [ARCHIVE]\n"
              "       %1 --extract-here ARCHIVE...\n",
              {"dozidevo"}) +
           Tr("Opens the window that unpacks one archive into a folder named after it.\n") + "\n" +
           Tr("  ARCHIVE        fills the window's archive field, and its folder the target field\n") +
           Tr("      --extract-here ARCHIVE...\n"
              "                 unpacks each archive into the folder that holds it, one after\n"
              "                 another, in a small window with progress and Cancel; a password\n"
              "                 is asked for; a desktop notification tells the result. Ends by\n"
              "                 itself (status 0) when every archive was unpacked; otherwise\n"
              "                 stays to show what failed (status 1 once closed)\n") +
           Tr("  -h, --help     show this help and exit\n") + Tr("      --version  show the version and exit\n") +
           "\n" + Tr("Without a window: %1 --help.\n", {"dozidevo-cli"});
}

std::string WindowVersionText()
{
    // The std::string in front makes each + a string append; two plain character pointers could
    // not be added.
    return std::string("dozidevo ") + DOZIDEVO_VERSION + "\n";
}

}  // namespace dz
