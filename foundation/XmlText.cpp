// Escaping of text that goes into an XML attribute value.
#include "foundation/XmlText.h"

namespace qx {

// Replaces markup characters with entity references, appending to the caller's string; the
// attribute form handles tab and line ends itself and passes each other character through the
// basic form.
void AppendXMLEscaped(std::string& out, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
    case '"': out += "&quot;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    default: out.push_back(*p);
    }
  }
}

std::string XMLEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Reading stops at the first NUL, so characters after an embedded one are not copied.
  AppendXMLEscaped(out, text.c_str());
  return out;
}

void AppendXMLAttributeEscaped(std::string& out, const std::string& text) {
  for (const char c : text) {
    switch (c) {
    case '\t': out += "&#9;"; break;
    case '\n': out += "&#10;"; break;
    case '\r': out += "&#13;"; break;
    default: {
      // The basic form needs a NUL-terminated text, so the character is wrapped in one.
      const char one[2] = {c, '\0'};
      AppendXMLEscaped(out, one);
    }
    }
  }
}

std::string XMLAttributeEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendXMLAttributeEscaped(out, text);
  return out;
}

} // namespace qx
