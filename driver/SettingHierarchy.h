// The setting hierarchy's shared pieces: the map, its stored names, the walk from "Base" and the checks of setting names.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "foundation/Eqx.h"

namespace qx {

// Setting name -> name of the setting it derives from, ordered by byte-wise
// comparison of the names. Readers give every top-level entry the empty string
// as base; the writer takes the bases from the settings' "BasedOn".
using SettingHierarchyMap = std::map<std::string, std::string>;

// The names the stored hierarchy is written with; module-wide constants built
// when the library is loaded.
struct SettingHierarchyNames {
  static const std::string& RegistryRoot();  // "SOFTWARE\\Velgrin\\Settings\\"
  static const std::string& KeySuffix();     // "_SettingHierarchy"
  static const std::string& Table();         // "HierarchyTable"
  static const std::string& Entry();         // "HierarchyEntry"
  static const std::string& NameAttribute(); // "name"
  static const std::string& Root();          // "Base", the root of every stored tree
};

// Walks the tree below `root` depth first, children in map order: `enter`
// (name, parent name; "" for the root) before a setting's children, `leave`
// (name) after them. When `enter` answers false the branch is skipped and not
// left. A name met a second time is not entered again, so a map in which a
// setting is (through others) its own base ends there; the answer is false
// then, true for a proper tree. Iterative: a deep stored tree cannot exhaust
// the stack. No state, no lock.
bool WalkSettingHierarchy(const SettingHierarchyMap& map, const std::string& root,
                          const std::function<bool(const std::string&, const std::string&)>& enter,
                          const std::function<void(const std::string&)>& leave);

// Longest setting name: one registry key name.
constexpr std::size_t kMaxSettingNameLength = 254;

// Why `name` cannot name a stored setting (it would leave the folder or the
// key it belongs in, or break the stored file), or null when it can: empty,
// longer than kMaxSettingNameLength, a '/' or '\\', "..", a control character,
// or text that is not UTF-8.
const char* SettingNameFault(const std::string& name);

// The name as it can be shown in a log line: control characters and bytes
// above 0x7E as '?', at most 64 characters followed by "...".
std::string PrintableSettingName(const std::string& name);

// A setting name refused by SettingNameFault (code -2029).
class EInvalidSettingName : public EPropertyHandling {
public:
  EInvalidSettingName(const std::string& name, const char* reason);
};

// Throws EInvalidSettingName when SettingNameFault finds a fault.
void CheckSettingName(const std::string& name);

// The file a setting named `name` is stored in when it does not go to the
// registry: the name itself when splitting it at "." gives more than one
// piece, else the name followed by ".xml" (relative to the current folder).
std::string SettingsFilePath(const std::string& name);

} // namespace qx
