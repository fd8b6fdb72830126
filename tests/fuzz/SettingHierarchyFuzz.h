// What the fuzz targets of the setting hierarchy expect back from a stored tree.
#pragma once

#include <string>

#include "driver/SettingHierarchy.h"

namespace qx::fuzz {

// The tree a writer stores of `map`: every setting reached from "Base", below the setting it was reached from.
inline SettingHierarchyMap ReachedFromBase(const SettingHierarchyMap& map) {
  SettingHierarchyMap reached;
  WalkSettingHierarchy(
      map, SettingHierarchyNames::Root(),
      [&](const std::string& name, const std::string& parent) { return reached.emplace(name, parent).second; },
      [](const std::string&) {});
  return reached;
}

} // namespace qx::fuzz
