// Putting an entry in place under a name that nothing else holds.
#pragma once

#include <string>

namespace dz {

// Renames FromName (in folder FromFolder) into folder ToFolder as Name, or,
// when anything at all stands there (file, folder, link), as the first free
// of "Name (2)", "Name (3)", ... Nothing existing is replaced or merged into.
// Answers the name used; raises EFileStreamError when the rename fails for
// another reason.
std::string RenameToFreeName(int FromFolder, const std::string& FromName, int ToFolder, const std::string& Name);

}  // namespace dz
