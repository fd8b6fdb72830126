// The driver's stored settings: a setting with its hierarchy, system settings, document files and the automatic loading at open.
#include "driver/CDriver.h"

#include <exception>
#include <map>
#include <set>

#include "driver/DeviceBase.h"
#include "driver/SettingHierarchyProcessor.h"
#include "driver/SettingHierarchyProcessorImpl.h"
#include "driver/StoredListAccess.h"
#include "foundation/Eqx.h"

namespace qx {

namespace {

constexpr int kRegistryFlag = 0x1;
constexpr int kLoadFlag = 0x8000;
constexpr int kDocFileFlags = 0xC0;
constexpr int kCantAccessData = -2025;
constexpr int kUnexpected = -2124;
constexpr int kRequestInUse = -2137;

// The entries of a list component, by next sibling until -1 or a component
// that no longer exists.
std::vector<CCompHandle> ListEntries(const CCompHandle& list) {
  std::vector<CCompHandle> entries;
  for (CCompHandle h = list.FirstChild(); h.GetHandle() != -1 && h.IsValid(); h = h.NextSibling()) {
    entries.push_back(h);
  }
  return entries;
}

std::string BasedOn(const CCompHandle& setting) { return CDriver::ListEntry(setting, 0).ReadString(); }

// Drops the entries whose value is in `dead` from a translation table; the rest keep their order.
void RemoveDictEntries(const CCompHandle& property, const std::set<int>& dead) {
  if (property.GetHandle() == -1 || !property.IsValid()) {
    return;
  }
  std::vector<std::pair<std::string, int>> entries;
  property.GetDictEntries(entries);
  property.ClearDict();
  for (const auto& [text, value] : entries) {
    if (dead.count(value) == 0) {
      property.AddDictEntry(text, value);
    }
  }
}

int HeadSaveSettings(CFuncObj* pHead, const CCompHandle& list, const std::string& name, int flags, int scope) {
  if (pHead) {
    return pHead->SaveSettings(list.GetHandle(), name, flags, scope);
  }
  StoreList(list, name, flags, scope);
  return 0;
}

int HeadLoadSettings(CFuncObj* pHead, const CCompHandle& list, const std::string& name, int flags, int scope) {
  if (pHead) {
    return pHead->LoadSettings(list.GetHandle(), name, flags | kLoadFlag, scope);
  }
  LoadStoredList(list, name, flags | kLoadFlag, scope);
  return 0;
}

// Runs `operation`; a qx::Eqx is handed to `report` and its code returned,
// any other exception is logged and answered with -2124, so that nothing
// crosses into the library.
template <class Operation, class Report>
int RunGuarded(LogMsgWriter* pWriter, const char* where, Operation operation, Report report) {
  try {
    return operation();
  } catch (const Eqx& e) {
    report(e);
    return e.GetCode();
  } catch (const std::exception& e) {
    if (pWriter) pWriter->writeError("%s: ERROR!!! Unexpected exception: %s.\n", where, e.what());
    return kUnexpected;
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// A setting with its hierarchy

int CDriver::SaveSettings(const std::string& name, int flags, int scope) {
  static const char* const kWhere = "qx::CDriver::SaveSettings";
  return RunGuarded(
      m_pLogWriter, kWhere,
      [&]() {
        CheckSettingName(name);
        SettingHierarchyMap map;
        if (m_hSettingContainer.GetIntParam(QXP_SEL_CHILD_COUNT) > 1) {
          for (const CCompHandle& setting : ListEntries(m_hSettingContainer)) {
            map.emplace(setting.GetName(), BasedOn(setting));
          }
          // Refused before anything is stored rather than stored without its hierarchy.
          if ((flags & kRegistryFlag) &&
              name.size() + SettingHierarchyNames::KeySuffix().size() > kMaxSettingNameLength) {
            throw EInvalidSettingName(name, "too long for the key of its setting hierarchy");
          }
        }
        const int result = HeadSaveSettings(m_pHeadFuncObj, m_hDriverData, name, flags, scope);
        SettingHierarchyProcessor(m_pLogWriter).store(name, map, flags, scope);
        return result;
      },
      [&](const Eqx& e) {
        if (m_pLogWriter) {
          m_pLogWriter->writeError("%s: ERROR!!! Failed to save settings to %s(%d/%d). Message: %s(%d)\n", kWhere,
                                   PrintableSettingName(name).c_str(), flags, scope, e.GetMessage().c_str(),
                                   e.GetCode());
        }
      });
}

int CDriver::LoadSettings(const std::string& name, int flags, int scope, bool notify) {
  static const char* const kWhere = "qx::CDriver::LoadSettings";
  const auto reportFailure = [&](const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! Failed to load settings from %s(%d/%d). Message: %s(%d)\n", kWhere,
                               PrintableSettingName(name).c_str(), flags, scope, e.GetMessage().c_str(),
                               e.GetCode());
    }
  };
  if (const char* reason = SettingNameFault(name)) {
    const EInvalidSettingName refused(name, reason);
    reportFailure(refused);
    return refused.GetCode();
  }
  // The stored data is checked (it exists and parses) before anything changes.
  const int probe = PropLibCheckStoredSetting(name.c_str(), flags, scope, 1);
  if (probe != 0) {
    return probe;
  }
  bool retry = false;
  const int first = RunGuarded(
      m_pLogWriter, kWhere,
      [&]() {
        SettingHierarchyMap map;
        if (!SettingHierarchyProcessor(m_pLogWriter).query(name, map, flags, scope)) {
          throw EInvalidFileContent(SettingsFilePath(name));
        }
        if (map.size() > 1) {
          ReplaceDerivedSettings(map);
        }
        const int result = HeadLoadSettings(m_pHeadFuncObj, m_hDriverData, name, flags, scope);
        if (notify) {
          NotifyFuncObjectsReady();
        }
        return result;
      },
      [&](const Eqx& e) { retry = e.GetCode() == kCantAccessData; });
  if (!retry) {
    return first;
  }
  // The stored hierarchy or data could not be read: the stored list may be a setting container of its own.
  return RunGuarded(
      m_pLogWriter, kWhere,
      [&]() {
        const int again = PropLibCheckStoredSetting(name.c_str(), flags, scope, 1);
        if (again != 0) {
          return again;
        }
        const int result = HeadLoadSettings(m_pHeadFuncObj, m_hSettingContainer, name, flags, scope);
        if (notify) {
          NotifyFuncObjectsReady();
        }
        return result;
      },
      [&](const Eqx& e) {
        if (e.GetCode() != kCantAccessData) {
          reportFailure(e);
        }
      });
}

void CDriver::ReplaceDerivedSettings(const SettingHierarchyMap& map) {
  static const char* const kWhere = "qx::CDriver::ReplaceDerivedSettings";
  // -------- everything is checked before the first change
  for (const auto& [name, base] : map) {
    if (const char* reason = SettingNameFault(name)) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! The stored setting hierarchy names a setting '%s' that cannot be "
                                 "created: %s.\n",
                                 kWhere, PrintableSettingName(name).c_str(), reason);
      }
      throw EInvalidFileContent("holding the setting hierarchy");
    }
  }
  const std::string& root = SettingHierarchyNames::Root();
  // Every stored tree starts at "Base"; one without it would delete the
  // derived settings and recreate none.
  if (map.count(root) == 0) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! The stored setting hierarchy does not start at %s.\n", kWhere,
                               root.c_str());
    }
    throw EInvalidFileContent("holding the setting hierarchy");
  }
  // The settings below "Base" here and in the stored tree.
  const auto below = [&root](const SettingHierarchyMap& tree) {
    std::vector<std::string> names;
    WalkSettingHierarchy(
        tree, root,
        [&](const std::string& name, const std::string& parent) {
          if (!parent.empty()) names.push_back(name);
          return true;
        },
        [](const std::string&) {});
    return names;
  };
  const std::vector<CCompHandle> settings = ListEntries(m_hSettingContainer);
  SettingHierarchyMap current;
  for (const CCompHandle& setting : settings) {
    current.emplace(setting.GetName(), BasedOn(setting));
  }
  if (current.count(root) == 0) {
    throw EComponentNotFound(root, m_hSettingContainer.GetName());
  }
  // The tree below "Base" is replaced; "Base", the other settings made from
  // the template and the settings derived from those stay.
  const std::vector<std::string> replaced = below(current);
  const std::set<std::string> replacedNames(replaced.begin(), replaced.end());
  std::set<std::string> staying;
  std::map<int, std::string> deleted; // handle -> name
  for (const CCompHandle& setting : settings) {
    const std::string name = setting.GetName();
    if (replacedNames.count(name) != 0) {
      deleted.emplace(setting.GetHandle(), name);
    } else {
      staying.insert(name);
    }
  }
  const std::vector<std::string> created = below(map);
  for (const std::string& name : created) {
    if (staying.count(name) != 0) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! The stored setting hierarchy derives setting '%s', which exists "
                                 "here outside the tree below Base.\n",
                                 kWhere, PrintableSettingName(name).c_str());
      }
      throw EComponentAlreadyRegistered(name);
    }
  }

  // A request queued or in capture reads its setting until it is done, so
  // its setting must not go. The request-list lock keeps new requests from
  // being queued until the controls point at the new settings.
  CCriticalSectionLock requestListLock(m_requestListLock);
  if (!deleted.empty()) {
    for (const auto& pRequest : m_requests) {
      const int state = pRequest->GetState();
      if (state == rsWaiting || state == rsCapturing) {
        const std::string message = "The stored setting hierarchy cannot replace the settings while request " +
                                    std::to_string(pRequest->GetRequestNr()) + " is queued or being captured";
        if (m_pLogWriter) m_pLogWriter->writeError("%s: ERROR!!! %s.\n", kWhere, message.c_str());
        throw ERequest(message, kRequestInUse);
      }
    }
  }

  // -------- the derived settings are replaced by the stored tree
  for (auto it = settings.rbegin(); it != settings.rend(); ++it) {
    if (deleted.count(it->GetHandle()) != 0 && it->IsValid()) {
      it->DeleteList();
    }
  }
  std::set<int> dead;
  for (const auto& entry : deleted) {
    dead.insert(entry.first);
  }
  RemoveDictEntries(m_hRequestCtrlSetting, dead);
  RemoveDictEntries(m_hSettingUsed, dead);
  CreateSettingsFromHierarchy(map, root);

  // The new setting of a deleted one's name, or -1. A new setting may take a
  // deleted one's place and with it its handle, so a stale handle is never
  // kept: it would name another setting now.
  const CCompHandle firstSetting = m_hSettingContainer.FirstChild();
  const auto recreated = [&](const std::string& name) {
    return firstSetting.HasChild(name) ? firstSetting.FindChild(name).GetHandle() : -1;
  };
  // A control that used a deleted setting uses the new one of the same name,
  // else "Base"; the template first, so that controls inheriting its value
  // are right already.
  std::vector<CCompHandle> controlSettings{m_hRequestCtrlSetting};
  for (const CCompHandle& control : ListEntries(m_hRequestCtrlContainer)) {
    controlSettings.push_back(ListEntry(control, 2));
  }
  for (const CCompHandle& entry : controlSettings) {
    if (entry.GetHandle() == -1) {
      continue;
    }
    const auto it = deleted.find(entry.ReadInt());
    if (it != deleted.end()) {
      const int replacement = recreated(it->second);
      entry.WriteInt(replacement != -1 ? replacement : m_hBaseSetting.GetHandle());
    }
  }
  // A request's "SettingUsed" names the new setting of the same name, else no setting (-1).
  for (const auto& pRequest : m_requests) {
    const CCompHandle info = ListEntry(CCompHandle(pRequest->GetListHandle()), 3);
    const CCompHandle used = info.GetHandle() == -1 ? info : ListEntry(info, 2);
    if (used.GetHandle() == -1) {
      continue;
    }
    const auto it = deleted.find(used.ReadInt());
    if (it != deleted.end()) {
      used.WriteInt(recreated(it->second));
    }
  }
}

void CDriver::CreateSettingsFromHierarchy(const SettingHierarchyMap& map, const std::string& baseName) {
  const bool proper = WalkSettingHierarchy(
      map, baseName,
      [this](const std::string& name, const std::string& parent) {
        if (!parent.empty()) {
          CreateSetting(name, parent);
        }
        return true;
      },
      [](const std::string&) {});
  if (!proper && m_pLogWriter) {
    m_pLogWriter->writeWarning("%s: WARNING!!! The setting hierarchy below %s is cyclic; its repeated names were "
                               "skipped.\n",
                               "qx::CDriver::CreateSettingsFromHierarchy", PrintableSettingName(baseName).c_str());
  }
}

int CDriver::SaveSettingsToDefault() {
  return RunGuarded(
      m_pLogWriter, "qx::CDriver::SaveSettingsToDefault",
      [&]() {
        const std::string serial = ReadDeviceString(DeviceBase::dlSerial);
        const std::string family = ReadDeviceString(DeviceBase::dlFamily);
        const int result = SaveSettings(family, kRegistryFlag, 1);
        // The device's own setting would win over the new default at the next
        // open: it goes, but only once the default is safely stored.
        if (result == 0 && serial != family && SettingNameFault(serial) == nullptr) {
          PropLibDeleteStoredSetting(serial.c_str(), 1, 1, 1);
          SettingHierarchyProcessorImpl::deleteHierarchy(serial, m_pLogWriter);
        }
        return result;
      },
      [](const Eqx&) {});
}

// ---------------------------------------------------------------------------------------------------------------
// System settings and document files

int CDriver::SaveSystem(const std::string& name) {
  const std::string stored = name + "_SYS";
  return RunGuarded(
      m_pLogWriter, "qx::CDriver::SaveSystem",
      [&]() {
        CheckSettingName(stored);
        StoreList(m_hSystem, stored, kRegistryFlag, 1);
        return 0;
      },
      [&](const Eqx& e) {
        if (m_pLogWriter) {
          m_pLogWriter->writeError("%s: ERROR!!! Failed to save system settings to %s (%s/%d)\n",
                                   "qx::CDriver::SaveSystem", PrintableSettingName(stored).c_str(),
                                   e.GetMessage().c_str(), e.GetCode());
        }
      });
}

int CDriver::SaveDocFile(const std::string& fileName) {
  return RunGuarded(
      m_pLogWriter, "qx::CDriver::SaveDocFile",
      [&]() {
        StoreList(m_hInvisibleRoot, fileName, kDocFileFlags, 0);
        return 0;
      },
      [&](const Eqx& e) {
        if (m_pLogWriter) {
          m_pLogWriter->writeError("%s: ERROR!!! Failed to store doc file to %s(%s/%d)!\n", "qx::CDriver::SaveDocFile",
                                   fileName.c_str(), e.GetMessage().c_str(), e.GetCode());
        }
      });
}

int CDriver::LoadDocFile(const std::string& fileName) {
  return RunGuarded(
      m_pLogWriter, "qx::CDriver::LoadDocFile",
      [&]() {
        LoadStoredList(m_hInvisibleRoot, fileName, kDocFileFlags, 0);
        return 0;
      },
      [&](const Eqx& e) {
        if (e.GetCode() != kCantAccessData && m_pLogWriter) {
          m_pLogWriter->writeError("%s: ERROR!!! Failed to load doc file from %s(%s/%d)!\n",
                                   "qx::CDriver::LoadDocFile", fileName.c_str(), e.GetMessage().c_str(), e.GetCode());
        }
      });
}

// ---------------------------------------------------------------------------------------------------------------
// Automatic loading at open

void CDriver::AutoLoadSettings() {
  static const char* const kWhere = "qx::CDriver::AutoLoadSettings";
  std::string loaded = "none";
  try {
    if (ReadDeviceInt(DeviceBase::dlLoadSettings) != 0) {
      if (m_pLogWriter) m_pLogWriter->writeImportantInformation("%s: No settings restored. Using Driver default.\n", kWhere);
    } else {
      struct TStage {
        const char* label;
        int position;
      };
      static const TStage kStages[] = {
          {"Device", DeviceBase::dlSerial}, {"Product", DeviceBase::dlProduct}, {"Product family", DeviceBase::dlFamily}};
      bool found = false;
      for (const TStage& stage : kStages) {
        const std::string name = ReadDeviceString(stage.position);
        if (AutoLoadSettingsStage(name, stage.label)) {
          loaded = name;
          found = true;
          break;
        }
      }
      if (!found) {
        if (AutoLoadSettingsStage("Default", "Default")) {
          loaded = "Default";
        } else if (m_pLogWriter) {
          m_pLogWriter->writeImportantInformation("%s: No settings found. Using Driver default.\n", kWhere);
        }
      }
    }
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! Failed to read the device's settings to load: %s(%d)\n", kWhere,
                               e.GetMessage().c_str(), e.GetCode());
    }
  }
  ListEntry(m_hInfo, 4).WriteString(loaded);
}

bool CDriver::AutoLoadSettingsStage(const std::string& name, const char* label) {
  static const char* const kWhere = "qx::CDriver::AutoLoadSettingsStage";
  static const struct {
    int scope;
    const char* line;
  } kScopes[] = {{1, "%s: %s specific setting with user scope restored(%s).\n"},
                 {0, "%s: %s specific setting with system wide scope restored(%s).\n"}};
  for (const auto& scope : kScopes) {
    if (LoadSettings(name, kRegistryFlag, scope.scope, false) == 0) {
      if (m_pLogWriter) m_pLogWriter->writeImportantInformation(scope.line, kWhere, label, name.c_str());
      return true;
    }
  }
  return false;
}

} // namespace qx
