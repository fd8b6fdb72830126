// Listing the files of a folder that match a wildcard pattern.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qxos {

// pattern is a path whose last component may hold '*' (any run of characters) and '?' (one character), matched
// without regard to case ("/data/CameraFiles/*.XML"). Returns the names (without folder) of every file and folder
// that matches, sorted by name; "." and ".." are never listed. Empty when the folder does not exist or nothing
// matches. Folders are separated by '/'.
std::vector<std::string> FindFiles(std::string_view pattern);

// The matching rule of FindFiles for one name.
bool MatchWildcardNoCase(std::string_view pattern, std::string_view name);

} // namespace qxos
