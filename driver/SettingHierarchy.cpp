// The setting hierarchy's shared pieces: stored names, the walk from "Base", setting-name checks and the file path.
#include "driver/SettingHierarchy.h"

#include <set>
#include <vector>

#include "foundation/StringHelpers.h"

namespace qx {

namespace {

// Supplies what the registry and file forms of the setting hierarchy share. The walk turns a flat
// map of setting to base into nested enter and leave calls, from which a writer can produce
// opening and closing elements. Name checking is layered: SettingNameFault finds the reason,
// CheckSettingName throws it, and the exception text shows the name through PrintableSettingName.
// Apart from constants, nothing is kept between calls.
const std::string gRegistryRoot = "SOFTWARE\\Velgrin\\Settings\\";
const std::string gKeySuffix = "_SettingHierarchy";
const std::string gTable = "HierarchyTable";
const std::string gEntry = "HierarchyEntry";
const std::string gNameAttribute = "name";
const std::string gRoot = "Base";

bool IsUtf8(const std::string& text) {
  std::size_t k = 0;
  while (k < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    std::size_t extra = 0;
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      // Lead bytes 0xC0 and 0xC1 are excluded because they could only encode ASCII characters in
      // an overlong form.
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // The bound is tested before the byte is read, so a sequence cut off at the end is refused.
    // For C3 A9 the lead byte asks for one more byte, A9 masked with 0xC0 gives 0x80, and k
    // advances by 2.
    for (std::size_t j = 1; j <= extra; ++j) {
      if (k + j >= text.size() || (static_cast<unsigned char>(text[k + j]) & 0xC0) != 0x80) {
        return false;
      }
    }
    k += extra + 1;
  }
  return true;
}

} // namespace

const std::string& SettingHierarchyNames::RegistryRoot() { return gRegistryRoot; }
const std::string& SettingHierarchyNames::KeySuffix() { return gKeySuffix; }
const std::string& SettingHierarchyNames::Table() { return gTable; }
const std::string& SettingHierarchyNames::Entry() { return gEntry; }
const std::string& SettingHierarchyNames::NameAttribute() { return gNameAttribute; }
const std::string& SettingHierarchyNames::Root() { return gRoot; }

bool WalkSettingHierarchy(const SettingHierarchyMap& map, const std::string& root,
                          const std::function<bool(const std::string&, const std::string&)>& enter,
                          const std::function<void(const std::string&)>& leave) {
  // Children of every base, each list in map order.
  std::map<std::string, std::vector<std::string>> children;
  // Inverts the map. Its keys come in sorted order, so each list of children is sorted as well.
  for (const auto& [name, base] : map) {
    children[base].push_back(name);
  }
  // Static, because childrenOf returns a reference that must outlive the call even for a setting
  // without children.
  static const std::vector<std::string> kNone;
  const auto childrenOf = [&children](const std::string& name) -> const std::vector<std::string>& {
    const auto it = children.find(name);
    return it == children.end() ? kNone : it->second;
  };
  struct TFrame {
    std::string name;
    std::size_t next;
  };
  bool proper = true;
  // Each name is a map key once and so has one base, which means only the root can be met again.
  // With Base derived from A and A from Base, the walk enters Base and A, then finds Base visited
  // and answers false.
  std::set<std::string> visited{root};
  if (!enter(root, std::string())) {
    return proper;
  }
  std::vector<TFrame> stack{{root, 0}};
  while (!stack.empty()) {
    const std::vector<std::string>& kids = childrenOf(stack.back().name);
    if (stack.back().next == kids.size()) {
      leave(stack.back().name);
      stack.pop_back();
      continue;
    }
    // The name is copied and the index advanced before anything is pushed, because growing the
    // stack may move its frames.
    const std::string child = kids[stack.back().next++];
    if (!visited.insert(child).second) {
      proper = false;
      continue;
    }
    if (enter(child, stack.back().name)) {
      stack.push_back({child, 0});
    }
  }
  return proper;
}

const char* SettingNameFault(const std::string& name) {
  if (name.empty()) {
    return "the name is empty";
  }
  // The size counts bytes: 127 two-byte characters just fit, while 128 of them make 256 and are
  // refused.
  if (name.size() > kMaxSettingNameLength) {
    return "the name is longer than 254 characters";
  }
  if (name.find_first_of("/\\") != std::string::npos) {
    return "the name holds a path separator";
  }
  if (name.find("..") != std::string::npos) {
    return "the name holds \"..\"";
  }
  for (const char c : name) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and would be
    // taken for control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      return "the name holds a control character";
    }
  }
  if (!IsUtf8(name)) {
    return "the name is not UTF-8 text";
  }
  return nullptr;
}

std::string PrintableSettingName(const std::string& name) {
  constexpr std::size_t kShown = 64;
  std::string text;
  for (std::size_t k = 0; k < name.size() && k < kShown; ++k) {
    const unsigned char u = static_cast<unsigned char>(name[k]);
    // Works byte by byte, so a two-byte character shows as two question marks.
    text.push_back(u < 0x20 || u > 0x7E ? '?' : name[k]);
  }
  if (name.size() > kShown) {
    text += "...";
  }
  return text;
}

EInvalidSettingName::EInvalidSettingName(const std::string& name, const char* reason)
    : EPropertyHandling("Invalid setting name '" + PrintableSettingName(name) + "': " + reason, -2029) {}

void CheckSettingName(const std::string& name) {
  if (const char* reason = SettingNameFault(name)) {
    throw EInvalidSettingName(name, reason);
  }
}

std::string SettingsFilePath(const std::string& name) {
  std::vector<std::string> pieces;
  // "Cam" becomes "Cam.xml", while "Cam.cfg" splits into two pieces and stays as it is.
  return SplitString(name, ".", pieces) > 1 ? name : name + ".xml";
}

} // namespace qx
