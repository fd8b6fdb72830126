// Tree walks and small readers over published components.
#pragma once

#include "foundation/CCompHandle.h"

namespace qx {

// Visitor of ForEachComponent: called with each handle and the parameter.
struct ComponentVisitor {
  void (*function)(CCompHandle&, int);
  int parameter;
};

// Visits `handle` and, when it is a list, every component below it; a list's
// entries are visited after their own contents. Nothing happens for -1 or a
// handle the library does not know.
void ForEachComponent(const CCompHandle& handle, const ComponentVisitor& visitor);

// Sets (hide) or clears the invisible flag 0x10 of `handle` and everything below it.
void SetHiddenRecursive(const CCompHandle& handle, bool hide);

// Value 0 of entries 0 to 3 of the list that holds `firstEntry`.
struct IntQuad {
  int v[4];
};
IntQuad ReadIntQuad(const CCompHandle& firstEntry);

} // namespace qx
