// SPDX-License-Identifier: LGPL-2.1-or-later
// The window program's own command line: an archive to fill in, or the
// options that print and end (--help, --version) before any window or
// display is needed.
#pragma once

#include <string>
#include <vector>

namespace dz {

struct TWindowOptions {
    bool ShowHelp = false;
    bool ShowVersion = false;
};

// Looks at argv[1..] for the options that end the program at once; anything
// else (an archive, the toolkit's own options) is left to the window. "--"
// ends the options.
TWindowOptions ParseWindowOptions(const std::vector<std::string>& Arguments);

std::string WindowHelpText();
std::string WindowVersionText();

}  // namespace dz
