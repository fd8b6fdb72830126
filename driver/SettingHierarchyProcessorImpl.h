// The setting hierarchy in the registry store: qx::SettingHierarchyProcessorImpl.
#pragma once

#include <string>

#include "driver/SettingHierarchy.h"

class LogMsgWriter;

namespace qx {

// The registry side of the setting hierarchy: below the key
// "SOFTWARE\\Velgrin\\Settings\\" of the current user (scope not 0) or of
// the machine (scope 0), one key per stored setting (its name followed by
// "_SettingHierarchy") that holds the key "Base", each setting's key lying in
// the key of its base and named after it. Key names compare without case:
// a setting whose name differs from a sibling's only in case gets a key name
// of its own ("<name>~2", ...) with its exact name in the value "Name"; no
// other key carries a value. Operations without state; any thread; no lock of
// the driver (the store serialises its own calls).
class SettingHierarchyProcessorImpl {
public:
  // Deletes the current user's stored tree of `name`: true when it was there and is gone.
  static bool deleteHierarchy(const std::string& name, LogMsgWriter* pWriter);
  // Empties `map` and fills it. A missing root or setting key leaves it empty
  // (warning); another failure raises qx::ECantAccessData (-2025).
  static void query(const std::string& name, SettingHierarchyMap& map, int flags, int scope, LogMsgWriter* pWriter);
  // Replaces the stored tree with the one below "Base" of `map`, volatile
  // with flags bit 2. qx::ECantAccessData (-2025) when the root or the
  // setting's key cannot be created.
  static void store(const std::string& name, const SettingHierarchyMap& map, int flags, int scope,
                    LogMsgWriter* pWriter);
};

} // namespace qx
