// Fuzz target: the setting hierarchy stored as a tree of registry keys, and the tree stored from what was read.
//
// Input: one key a line, its path below the setting's key with '\' between the names; "=text" at the end of a
// line gives the key the value "Name" (the exact name of a setting whose key name a sibling took). At most
// kMaxKeys lines are used: every key written is a write of the store.
#include <cstdint>
#include <string>
#include <vector>

#include "driver/SettingHierarchyProcessor.h"
#include "foundation/Eqx.h"
#include "platform/os/QxRegistry.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/MemoryScratch.h"
#include "tests/fuzz/SettingHierarchyFuzz.h"

namespace {

constexpr size_t kMaxKeys = 8;
const std::string gSetting = "fuzz";

// Replaces the stored tree of the setting with the keys the input names.
void StoreKeys(const std::string& input) {
  qxos::RegKey root;
  if (qxos::RegKey(qxos::RegRoot::CurrentUser).Create(qx::SettingHierarchyNames::RegistryRoot(), root) != 0)
    __builtin_trap();
  const std::string settingKey = gSetting + qx::SettingHierarchyNames::KeySuffix();
  root.DeleteTree(settingKey);
  qxos::RegKey setting;
  if (root.Create(settingKey, setting) != 0) __builtin_trap();
  size_t start = 0;
  for (size_t keys = 0; start < input.size() && keys < kMaxKeys; ++keys) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    const size_t equals = line.find('=');
    qxos::RegKey key;
    // Paths the store refuses (empty names, names too long) are simply not there.
    if (setting.Create(line.substr(0, equals), key) != 0) continue;
    if (equals != std::string::npos) key.SetString("Name", line.substr(equals + 1));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::fuzz::ScratchFolder(); // the platform root, before the store is used
  StoreKeys(std::string(reinterpret_cast<const char*>(data), size));
  qx::SettingHierarchyProcessor processor(nullptr);
  qx::SettingHierarchyMap map;
  try {
    processor.query(gSetting, map, 1, 1);
  } catch (const qx::Eqx&) {
    __builtin_trap(); // the root and the setting's key exist
  }
  for (const auto& [name, base] : map) {
    if (!base.empty() && map.count(base) == 0) __builtin_trap();
  }
  // Only names a setting can have are ever stored (a loader refuses the others).
  for (const auto& [name, base] : map) {
    if (qx::SettingNameFault(name) != nullptr) return 0;
  }
  // Stored again (names that differ only in case get keys of their own), the tree below "Base" comes back.
  const qx::SettingHierarchyMap reached = qx::fuzz::ReachedFromBase(map);
  qx::SettingHierarchyMap back;
  try {
    processor.store(gSetting, reached, 1, 1);
    processor.query(gSetting, back, 1, 1);
  } catch (const qx::Eqx&) {
    __builtin_trap();
  }
  if (back != reached) __builtin_trap();
  return 0;
}
