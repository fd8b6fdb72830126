// Reading the elements of the log list.
#include "foundation/CLogFileListParser.h"

#include <cstring>

#include "foundation/XmlText.h"

// Reads and writes the same small XML list: the handler gathers names from parsed elements, and
// Format builds text from which it can read them again.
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

std::string CLogFileListParser::Format(const std::vector<std::string>& entries) {
  std::string text = "<logfiles>\n";
  for (const std::string& entry : entries) {
    const std::size_t at = entry.find_last_of("/\\");
    text += "  <logfile name=\"";
    // Cuts after the last slash of either kind, so "logs/a.qxlog" is written as "a.qxlog";
    // escaping keeps a quote in the name from ending the attribute.
    qx::AppendXMLAttributeEscaped(text, at == std::string::npos ? entry : entry.substr(at + 1));
    text += "\" />\n";
  }
  return text + "</logfiles>";
}
