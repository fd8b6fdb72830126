// Wildcard file listing and system error texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// Names (without folder) of the files and folders that match the last component of pattern ('*', '?', without
// regard to case), sorted; empty when nothing matches.
std::vector<std::string> FindMatchingFiles(const std::string& pattern);

// The text of a system error code without '\n' and '\r'; empty for an unknown code.
std::string GetSystemErrorText(uint32_t code);

} // namespace qx
