// Reading and writing a setting's hierarchy in its settings file or in the registry store: qx::SettingHierarchyProcessor.
#pragma once

#include <string>

#include "driver/SettingHierarchy.h"

class LogMsgWriter;

namespace qx {

// Built by its caller around the log writer (borrowed) for one operation.
// Flags bit 0 selects the registry store (qx::SettingHierarchyProcessorImpl),
// otherwise the settings file the property library has written for the
// setting. Called in the application thread of a settings operation or in the
// thread that opens the board; takes no lock.
class SettingHierarchyProcessor {
public:
  explicit SettingHierarchyProcessor(LogMsgWriter* pWriter) : m_pWriter(pWriter) {}

  // Empties `map` and fills it from the stored hierarchy of `name`. Raises
  // qx::ECantAccessData (-2025) when the source cannot be opened. False when
  // the file's XML is malformed (the entries before the fault are in `map`).
  bool query(const std::string& name, SettingHierarchyMap& map, int flags, int scope);
  // Stores the tree below "Base" of `map` (nothing when the map is empty):
  // the registry tree, or the "HierarchyTable" block inserted into the
  // settings file in front of its stored list. Only the registry side raises
  // (-2025); file errors are logged and leave the file as it was.
  void store(const std::string& name, const SettingHierarchyMap& map, int flags, int scope);

  // The "HierarchyTable" block of the tree below "Base" (names escaped).
  static std::string BuildBlock(const SettingHierarchyMap& map);

private:
  bool QueryFile(const std::string& name, SettingHierarchyMap& map);
  void StoreFile(const std::string& name, const SettingHierarchyMap& map);

  LogMsgWriter* m_pWriter;
};

} // namespace qx
