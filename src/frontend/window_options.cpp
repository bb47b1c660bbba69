// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/window_options.h"

#ifndef DOZIDEVO_VERSION
#define DOZIDEVO_VERSION "unknown"
#endif

namespace dz {

TWindowOptions ParseWindowOptions(const std::vector<std::string>& Arguments)
{
    TWindowOptions Options;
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

std::string WindowHelpText()
{
    return "Usage: dozidevo [ARCHIVE]\n"
           "       dozidevo --extract-here ARCHIVE...\n"
           "Opens the window that unpacks one archive into a folder named after it.\n"
           "\n"
           "  ARCHIVE        fills the window's archive field, and its folder the target field\n"
           "      --extract-here ARCHIVE...\n"
           "                 unpacks each archive into the folder that holds it, one after\n"
           "                 another, in a small window with progress and Cancel; a password\n"
           "                 is asked for; a desktop notification tells the result. Ends by\n"
           "                 itself (status 0) when every archive was unpacked; otherwise\n"
           "                 stays to show what failed (status 1 once closed)\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Without a window: dozidevo-cli --help.\n";
}

std::string WindowVersionText()
{
    return std::string("dozidevo ") + DOZIDEVO_VERSION + "\n";
}

}  // namespace dz
