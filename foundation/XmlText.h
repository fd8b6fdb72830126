// Escaping of text that goes into an XML attribute value.
#pragma once

#include <string>

namespace qx {

// Appends `text` with '"', '<', '>' and '&' written as entity references.
void AppendXMLEscaped(std::string& out, const char* text);
std::string XMLEscaped(const std::string& text);

} // namespace qx
