// Tree walks (visit, hide) and the four-value reader over published components.
#include "foundation/ComponentWalk.h"

namespace qx {
namespace {

bool Exists(const CCompHandle& h) { return h.IsValid(); }

bool IsList(const CCompHandle& h) { return (h.GetType() & ctList) != 0; }

// Calls `act` on every entry below the list that holds `first`: each entry
// after its own contents.
template <class Act>
void WalkEntries(CCompHandle entry, Act& act) {
  while (Exists(entry)) {
    if (IsList(entry)) WalkEntries(entry.FirstChild(), act);
    act(entry);
    entry = entry.NextSibling();
  }
}

// Calls `act` on `start` and then on everything below it.
template <class Act>
void Walk(const CCompHandle& start, Act& act) {
  if (!Exists(start)) return;
  CCompHandle h = start;
  act(h);
  if (IsList(start)) WalkEntries(start.FirstChild(), act);
}

} // namespace

void ForEachComponent(const CCompHandle& handle, const ComponentVisitor& visitor) {
  auto act = [&visitor](CCompHandle& h) { visitor.function(h, visitor.parameter); };
  Walk(handle, act);
}

void SetHiddenRecursive(const CCompHandle& handle, bool hide) {
  auto act = [hide](CCompHandle& h) { h.SetFlags(hide, cfInvisible); };
  Walk(handle, act);
}

IntQuad ReadIntQuad(const CCompHandle& firstEntry) {
  IntQuad quad{};
  for (int i = 0; i < 4; ++i) quad.v[i] = firstEntry.ChildAt(i).ReadInt(0);
  return quad;
}

} // namespace qx
