// Test support: a debug-flags file that sends every level of the driver family's log writers to the debugger.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace qxtest {

// Writes "qxDebugFlags.qxd" into the log folder for the module-wide writer "qxVANTIKOR" and the writers of boards
// 0 to boards - 1 ("qxVANTIKOR0", ...): every level, to the debugger output only.
inline void WriteFamilyDebugFlags(const std::string& logDirectory, int boards = 16) {
  std::filesystem::create_directories(logDirectory);
  std::ofstream out(logDirectory + "/qxDebugFlags.qxd");
  out << "<?xml version=\"1.0\"?>\n<DebugWriterList>\n";
  for (int i = -1; i < boards; ++i)
    out << "<DebugWriter name=\"qxVANTIKOR" << (i < 0 ? std::string() : std::to_string(i))
        << "\" flags=\"111111\" outputmask=\"10\" />\n";
  out << "</DebugWriterList>\n";
}

// The number of times `what` occurs in `text`, without overlaps.
inline std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

} // namespace qxtest
