// The reader of the "HierarchyTable" block of a settings file.
#include "driver/SettingHierarchyXMLParser.h"

#include <map>

#include "foundation/LogMsgWriter.h"

namespace qx {

namespace {
// Expat callbacks turn nested entry elements into a map from an entry's name to the name of the
// entry that encloses it. OnStartElement records a named entry and pushes its name on a stack;
// OnEndElement pops it, so the top of the stack is the base of the entry that opens next.
constexpr const char* kWhere = "qx::SettingHierarchyXMLParser::OnStartElement";
} // namespace

void SettingHierarchyXMLParser::OnStartElement(const XML_Char* name, const XML_Char** attributes) {
  const std::string element(name);
  if (element == SettingHierarchyNames::Table()) {
    // m_insideTable is not reset when a table ends, so a later table start lands in the else
    // branch, where m_tableEnded tells a second table from a nested one.
    if (!m_insideTable) {
      m_insideTable = true;
    } else if (m_pWriter) {
      if (m_tableEnded) {
        m_pWriter->writeError("%s(%d): ERROR!!! more than one hierarchy tables detected.\n", kWhere, 88);
      } else {
        m_pWriter->writeError("%s(%d): ERROR!!! Nested hierarchy table detected.\n", kWhere, 92);
      }
    }
    return;
  }
  if (element != SettingHierarchyNames::Entry()) {
    return;
  }
  std::map<std::string, std::string> values;
  for (const XML_Char** p = attributes; p && p[0] && p[1]; p += 2) {
    values.emplace(p[0], p[1]);
  }
  const auto it = values.find(SettingHierarchyNames::NameAttribute());
  if (it == values.end()) {
    if (m_pWriter) {
      m_pWriter->writeError("%s(%d): ERROR: %s element without a name attribute detected.\n", kWhere, 117,
                            SettingHierarchyNames::Entry().c_str());
    }
    return;
  }
  // Entry B inside entry A gives (A, "") and then (B, "A").
  m_map.emplace(it->second, m_openEntries.empty() ? std::string() : m_openEntries.back());
  m_openEntries.push_back(it->second);
}

void SettingHierarchyXMLParser::OnEndElement(const XML_Char* name) {
  const std::string element(name);
  if (element == SettingHierarchyNames::Table()) {
    m_tableEnded = true;
  } else if (element == SettingHierarchyNames::Entry() && !m_openEntries.empty()) {
    m_openEntries.pop_back();
  }
}

} // namespace qx
