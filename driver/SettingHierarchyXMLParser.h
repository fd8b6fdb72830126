// The reader of the "HierarchyTable" block of a settings file: qx::SettingHierarchyXMLParser.
#pragma once

#include <deque>
#include <string>

#include "driver/SettingHierarchy.h"
#include "foundation/CExpatImpl.h"

class LogMsgWriter;

namespace qx {

// Collects the entries of the hierarchy table(s) of one settings file: every
// "HierarchyEntry" with a "name" gives (name -> the innermost open entry's
// name, "" at the top); a name already collected keeps its first base. A second
// or nested table is reported and its element ignored, its entries still
// count. Made for one query by qx::SettingHierarchyProcessor and used by that
// thread only; the log writer is borrowed.
class SettingHierarchyXMLParser : public CExpatImpl<SettingHierarchyXMLParser> {
public:
  explicit SettingHierarchyXMLParser(LogMsgWriter* pWriter) : m_pWriter(pWriter) {}
  ~SettingHierarchyXMLParser() override = default;

  void OnStartElement(const XML_Char* name, const XML_Char** attributes) override;
  void OnEndElement(const XML_Char* name) override;

  const SettingHierarchyMap& GetMap() const { return m_map; }

private:
  bool m_insideTable = false;
  bool m_tableEnded = false;
  std::deque<std::string> m_openEntries;
  SettingHierarchyMap m_map;
  LogMsgWriter* m_pWriter;
};

} // namespace qx
