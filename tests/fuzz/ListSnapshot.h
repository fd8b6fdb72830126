// Every value of a list and the lists below it as one text: what a fuzz target compares across a round trip.
#pragma once

#include <string>
#include <vector>

#include "foundation/CCompHandle.h"
#include "platform/proplib/qxPropHandling.h"

namespace qx::fuzz {

// Names and values (as text, every index) of every property below `list`, depth first; no lock, no change.
inline std::string ListSnapshot(const CCompHandle& list) {
  std::string text;
  std::vector<CCompHandle> pending{list.FirstChild()};
  while (!pending.empty()) {
    const CCompHandle c = pending.back();
    pending.pop_back();
    if (c.GetHandle() == CCompHandle::kInvalid || !c.IsValid()) continue;
    pending.push_back(c.NextSibling());
    text += c.GetName();
    if (c.GetType() == ctList) {
      text += "{\n";
      pending.push_back(c.FirstChild());
      continue;
    }
    if ((c.GetType() & ctProperty) != 0) {
      const int count = c.GetIntParam(QXP_SEL_VALUE_COUNT);
      for (int i = 0; i < count; ++i) text += "," + c.ReadAsString(std::string(), i);
    }
    text += "\n";
  }
  return text;
}

} // namespace qx::fuzz
