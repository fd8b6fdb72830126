// Reading the elements of the log list.
#include "foundation/CLogFileListParser.h"


#include <cstring>

void CLogFileListParser::OnStartElement(const XML_Char* name, const XML_Char** attributes) {
  if (std::strcmp(name, "logfiles") == 0) return;
  if (std::strcmp(name, "logfile") != 0) {
    ReportUnrecognizedTag("CLogFileListParser::OnStartElement", name);
    return;
  }
  for (const XML_Char** a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
    if (std::strcmp(a[0], "name") == 0) {
      names.emplace_back(a[1] != nullptr ? a[1] : "");
      return;
    }
  }
}
