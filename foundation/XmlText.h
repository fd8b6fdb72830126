// Escaping of text that goes into an XML attribute value.
#pragma once

#include <string>

namespace qx {

// Appends `text` with '"', '<', '>' and '&' written as entity references.
void AppendXMLEscaped(std::string& out, const char* text);
std::string XMLEscaped(const std::string& text);

// As XMLEscaped, and tab, line feed and carriage return written as character
// references, which a reader gives back as they were (written as they are, a
// reader turns them into blanks): for names that must come back exactly.
void AppendXMLAttributeEscaped(std::string& out, const std::string& text);
std::string XMLAttributeEscaped(const std::string& text);

} // namespace qx
