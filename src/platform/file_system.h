// SPDX-License-Identifier: LGPL-2.1-or-later
// File and folder queries and changes on the local file system.
#pragma once

#include <string>

namespace dz {

// True when the path exists and is not a folder.
bool FileExists(const std::string& Path);
bool DirectoryExists(const std::string& Path);

// Makes every missing folder of Path, outermost first (mode 0777, the umask
// applies); an existing folder is no error. Raises EDzFileUtilsError
// "Unable to create directory" for an empty path; otherwise answers whether
// the folder exists afterwards, with errno telling why when it does not.
bool ForceDirectories(const std::string& Path);

// Deletes a file (never a folder); true on success.
bool DeleteFileAt(const std::string& Path);

// The folder that holds the running executable, without a trailing '/'.
std::string ExecutableFolder();

// The text before the last '/' (the root keeps its '/'); empty without a '/'.
std::string ExtractFileDir(const std::string& Path);
// The text after the last '/'.
std::string ExtractFileName(const std::string& Path);

}  // namespace dz
