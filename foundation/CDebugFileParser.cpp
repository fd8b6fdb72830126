// Reading the elements of the debug-flags file.
#include "foundation/CDebugFileParser.h"

#include "foundation/StringHelpers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

// Turns the attributes of one element at a time into the settings of a single log writer. Expat
// hands each start tag to OnStartElement, which gathers the attributes, notes log files of format
// 2 and then fills the public fields if the element names this writer. The caller reads those
// fields after the parse and can tell from configured whether an element matched.
CDebugFileParser::CDebugFileParser(const std::string& name) : writerName(name) {}

uint32_t CDebugFileParser::parseBinaryMask(const std::string& digits) {
  uint32_t mask = 0;
  const std::size_t n = digits.size();
  // Counts from the right-hand end, so "110" sets bits 1 and 2 and gives 6. A 33rd digit wraps
  // round to bit 0.
  for (std::size_t i = 0; i < n; ++i)
    if (digits[n - 1 - i] == '1') mask |= 1u << (i % 32);
  return mask;
}

int32_t CDebugFileParser::parseFileFormat(const std::string& value) {
  std::string lower = value;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "text") return 1;
  if (lower == "qxlog") return 2;
  return 0;
}

void CDebugFileParser::OnStartElement(const XML_Char* name, const XML_Char** attributes) {
  if (std::strcmp(name, "DebugWriterList") == 0) return;
  if (std::strcmp(name, "DebugWriter") != 0) {
    ReportUnrecognizedTag("CDebugFileParser::OnStartElement", name);
    return;
  }
  std::map<std::string, std::string> attrs;
  for (const XML_Char** a = attributes; a != nullptr && a[0] != nullptr; a += 2) attrs[a[0]] = a[1] != nullptr ? a[1] : "";
  auto find = [&attrs](const char* key) -> const std::string* {
    const auto it = attrs.find(key);
    return it == attrs.end() ? nullptr : &it->second;
  };

  const std::string* format = find("fileFormat");
  const int32_t thisFormat = format != nullptr ? parseFileFormat(*format) : 0;
  const std::string* file = find("outputfile");
  // Done before the writer's name is compared, so files of other writers are collected too,
  // duplicates included.
  if (file != nullptr && thisFormat == 2) qxlogFiles.push_back(*file);

  const std::string* writer = find("name");
  const std::string* flagDigits = find("flags");
  if (writer == nullptr || qx::CompareNoCase(*writer, writerName) != 0 || flagDigits == nullptr) return;

  configured = true;
  flags = parseBinaryMask(*flagDigits);
  const std::string* mask = find("outputmask");
  outputMask = mask != nullptr ? parseBinaryMask(*mask) : 2u;
  // Bit 2 needs a file name: without one, a mask of "110" (6) drops to 2.
  if (file == nullptr)
    outputMask &= ~4u;
  else
    outputFile = *file;
  const std::string* clear = find("clearFile");
  clearFile = clear != nullptr ? std::strtol(clear->c_str(), nullptr, 10) != 0 : true;
  fileFormat = thisFormat;
  if (const std::string* sheet = find("stylesheet")) styleSheet = *sheet;
}
