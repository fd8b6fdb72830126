// Helpers of the log writer tests: the log folder of the test's platform root, files, and XML checks.
#pragma once

#include "foundation/DataDirectories.h"
#include "tests/support/PlatformRootScope.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qxtest {

inline std::string LogDir() {
  const std::string dir = qx::GetLogDirectory();
  std::filesystem::create_directories(dir);
  return dir;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the debug-flags file "qxDebugFlags.qxd" with the given DebugWriter elements.
inline void WriteDebugFlags(const std::string& writers) {
  WriteFile(LogDir() + "/qxDebugFlags.qxd", "<?xml version=\"1.0\"?>\n<DebugWriterList>\n" + writers + "</DebugWriterList>\n");
}

// The result of parsing a whole document with expat.
struct ParsedXML {
  bool wellFormed = false;
  std::string error;
  std::vector<std::string> elements;             // element names in document order
  std::vector<std::string> messages;             // msg attribute of every logmsg
  std::vector<std::string> processIds;           // procId attribute of every logmsg
};

inline ParsedXML ParseXML(const std::string& text) {
  ParsedXML result;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &result);
  XML_SetStartElementHandler(parser, [](void* user, const XML_Char* name, const XML_Char** attrs) {
    auto* r = static_cast<ParsedXML*>(user);
    r->elements.push_back(name);
    if (std::string(name) != "logmsg") return;
    for (const XML_Char** a = attrs; *a != nullptr; a += 2) {
      if (std::string(a[0]) == "msg") r->messages.push_back(a[1]);
      if (std::string(a[0]) == "procId") r->processIds.push_back(a[1]);
    }
  });
  result.wellFormed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  if (!result.wellFormed) result.error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return result;
}

inline std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

} // namespace qxtest
