// SPDX-License-Identifier: LGPL-2.1-or-later
// Putting an entry in place under a name that nothing else holds, and names
// that the file system takes.
#pragma once

#include <cstddef>
#include <string>

namespace dz {

// The longest name, in bytes, that the file system of Folder takes; NAME_MAX
// where it does not say.
size_t NameLimit(int Folder);
// The same for the folder at Path (which need not exist yet: NAME_MAX then).
size_t NameLimitAt(const std::string& Path);

// Name followed by Suffix in at most Limit bytes: Name is cut at its end, at
// a character boundary (UTF-8), as far as needed. Unchanged when the whole
// fits, or when Suffix alone leaves no room for a character.
std::string NameWithin(const std::string& Name, const std::string& Suffix, size_t Limit);
// Name in at most Limit bytes, its extension (from its last '.', not a
// leading one) kept whole while that leaves room for a character before it.
std::string NameWithinKeepingExtension(const std::string& Name, size_t Limit);

// Renames FromName (in folder FromFolder) into folder ToFolder as Name, or,
// when anything at all stands there (file, folder, link), as the first free
// of "Name (2)", "Name (3)", ... Nothing existing is replaced or merged into.
// Every name tried fits ToFolder's file system: Name is cut (NameWithin) so
// that it and its " (N)" do. Answers the name used; raises EFileStreamError
// when the rename fails for another reason.
std::string RenameToFreeName(int FromFolder, const std::string& FromName, int ToFolder, const std::string& Name);

}  // namespace dz
