// The setting hierarchy in the registry store: reading, writing and deleting a setting's tree of keys.
#include "driver/SettingHierarchyProcessorImpl.h"

#include <algorithm>
#include <vector>

#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/SystemHelpers.h"
#include "platform/os/QxRegistry.h"

namespace qx {

namespace {

qxos::RegRoot RootOf(int scope) { return scope == 0 ? qxos::RegRoot::LocalMachine : qxos::RegRoot::CurrentUser; }

std::string SettingKeyName(const std::string& name) { return name + SettingHierarchyNames::KeySuffix(); }

bool IsMissing(uint32_t error) { return error == qxos::kErrorFileNotFound || error == qxos::kErrorPathNotFound; }

// Registry keys compare without case, setting names with case: a setting
// whose key name a sibling already took (differing only in case) gets a key
// name of its own, and its exact name in the key's value "Name". Every other
// key carries no value and is named after its setting.
const char* const kNameValue = "Name";
constexpr int kMaxKeyNameTries = 1000;

std::string DistinctKeyName(const std::string& name, int n) {
  const std::string suffix = "~" + std::to_string(n);
  return name.substr(0, std::min(name.size(), qxos::kMaxKeyNameLength - suffix.size())) + suffix;
}

// Creates the key of setting `name` below `parent`: 0 or the store's error.
uint32_t CreateSettingKey(const qxos::RegKey& parent, const std::string& name, bool isVolatile, qxos::RegKey& key) {
  std::string keyName = name;
  for (int n = 2; n <= kMaxKeyNameTries; ++n) {
    bool created = false;
    const uint32_t error = parent.Create(keyName, key, isVolatile, &created);
    if (error != qxos::kErrorSuccess) {
      return error;
    }
    if (created) {
      return keyName == name ? qxos::kErrorSuccess : key.SetString(kNameValue, name);
    }
    keyName = DistinctKeyName(name, n);
  }
  return qxos::kErrorAlreadyExists;
}

// The setting a key stands for: its "Name" value, else the key's own name.
std::string SettingNameOf(const qxos::RegKey& key, const std::string& keyName) {
  std::string name;
  return key.QueryString(kNameValue, name) == qxos::kErrorSuccess ? name : keyName;
}

// Every key below `key`, depth first: (subkey name -> the name of the key it lies in; "" below `key`).
void ReadKeyTree(const qxos::RegKey& key, SettingHierarchyMap& map) {
  struct TFrame {
    qxos::RegKey key;
    std::string name;
    uint32_t next;
  };
  std::vector<TFrame> stack{{key, std::string(), 0}};
  while (!stack.empty()) {
    std::string subName;
    if (stack.back().key.EnumKey(stack.back().next++, subName) != qxos::kErrorSuccess) {
      stack.pop_back();
      continue;
    }
    qxos::RegKey sub;
    if (stack.back().key.Open(subName, sub) != qxos::kErrorSuccess) {
      continue;
    }
    const std::string name = SettingNameOf(sub, subName);
    map.emplace(name, stack.back().name);
    stack.push_back({sub, name, 0});
  }
}

} // namespace

bool SettingHierarchyProcessorImpl::deleteHierarchy(const std::string& name, LogMsgWriter* pWriter) {
  const std::string& rootPath = SettingHierarchyNames::RegistryRoot();
  qxos::RegKey root;
  if (qxos::RegKey(qxos::RegRoot::CurrentUser).Open(rootPath, root) != qxos::kErrorSuccess) {
    if (pWriter) {
      pWriter->writeWarning("%s: WARNING!!! Couldn't open root key (%s).\n",
                            "qx::SettingHierarchyProcessorImpl::deleteHierarchy", rootPath.c_str());
    }
    return false;
  }
  return root.DeleteTree(SettingKeyName(name)) == qxos::kErrorSuccess;
}

void SettingHierarchyProcessorImpl::query(const std::string& name, SettingHierarchyMap& map, int, int scope,
                                          LogMsgWriter* pWriter) {
  static const char* const kWhere = "qx::SettingHierarchyProcessorImpl::query";
  map.clear();
  const std::string& rootPath = SettingHierarchyNames::RegistryRoot();
  const std::string keyName = SettingKeyName(name);
  qxos::RegKey root;
  uint32_t error = qxos::RegKey(RootOf(scope)).Open(rootPath, root);
  if (error != qxos::kErrorSuccess) {
    // No hierarchy was ever stored here: the same as no hierarchy for this setting.
    if (IsMissing(error)) {
      if (pWriter) {
        pWriter->writeWarning("%s: Could not open key %s%s. System message: %s.\n", kWhere, rootPath.c_str(),
                              keyName.c_str(), GetSystemErrorText(error).c_str());
      }
      return;
    }
    if (pWriter) pWriter->writeError("%s: ERROR!!! Could not open root key (%s).\n", kWhere, rootPath.c_str());
    throw ECantAccessData(rootPath);
  }
  qxos::RegKey settingKey;
  error = root.Open(keyName, settingKey);
  if (error != qxos::kErrorSuccess) {
    if (IsMissing(error)) {
      if (pWriter) {
        pWriter->writeWarning("%s: Could not open key %s%s. System message: %s.\n", kWhere, rootPath.c_str(),
                              keyName.c_str(), GetSystemErrorText(error).c_str());
      }
      return;
    }
    if (pWriter) {
      pWriter->writeError("%s: ERROR!!! Could not open key %s%s. System message: %s\n", kWhere, rootPath.c_str(),
                          keyName.c_str(), GetSystemErrorText(error).c_str());
    }
    throw ECantAccessData(rootPath + keyName);
  }
  ReadKeyTree(settingKey, map);
}

void SettingHierarchyProcessorImpl::store(const std::string& name, const SettingHierarchyMap& map, int flags,
                                          int scope, LogMsgWriter* pWriter) {
  const std::string& rootPath = SettingHierarchyNames::RegistryRoot();
  const std::string keyName = SettingKeyName(name);
  const bool isVolatile = (flags & 4) != 0;
  qxos::RegKey root;
  if (qxos::RegKey(RootOf(scope)).Create(rootPath, root, false) != qxos::kErrorSuccess) {
    if (pWriter) {
      pWriter->writeError("%s: ERROR!!! Couldn't create root key (%s).\n", "qx::SettingHierarchyProcessorImpl::store",
                          rootPath.c_str());
    }
    throw ECantAccessData(rootPath);
  }
  root.DeleteTree(keyName);
  qxos::RegKey settingKey;
  if (root.Create(keyName, settingKey, isVolatile) != qxos::kErrorSuccess) {
    throw ECantAccessData(rootPath + keyName);
  }
  // The open keys of the branch being written: the setting's key, then one per level.
  std::vector<qxos::RegKey> open{settingKey};
  WalkSettingHierarchy(
      map, SettingHierarchyNames::Root(),
      [&](const std::string& entry, const std::string&) {
        qxos::RegKey key;
        if (CreateSettingKey(open.back(), entry, isVolatile, key) != qxos::kErrorSuccess) {
          if (pWriter) {
            pWriter->writeError("%s: ERROR!!! Could not create key %s while processing setting hierarchy.\n",
                                "qx::SettingHierarchyProcessorImpl::doStore", entry.c_str());
          }
          return false;
        }
        open.push_back(key);
        return true;
      },
      [&](const std::string&) { open.pop_back(); });
}

} // namespace qx
