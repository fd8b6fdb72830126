// PinTimeline: the levels of a group of controller output pins over one period of a pulse program.
#include "rtcontroller/PinTimeline.h"

#include "foundation/Eqx.h"

namespace qx {

void PinTimeline::BuildToggleSteps(uint32_t pinMask, int32_t startLevel, const std::vector<int32_t>& durations) {
  // Positions are 32-bit: check the whole list first, so that a refused list
  // leaves the previous steps in place.
  uint64_t end = 0;
  for (int32_t d : durations) {
    if (d < 0) {
      throw EqxHRTCCompiler("Invalid pulse duration");
    }
    end += static_cast<uint64_t>(d);
  }
  if (end > UINT32_MAX) {
    throw EqxHRTCCompiler("Pulse durations too long");
  }
  std::vector<Step> steps;
  steps.reserve(durations.size() + 1);
  uint32_t state = startLevel > 0 ? pinMask : 0;
  uint32_t position = 0;
  for (int32_t d : durations) {
    steps.push_back({state, position});
    state = pinMask & ~state;
    position += static_cast<uint32_t>(d);
  }
  steps.push_back({state, position});
  m_steps.swap(steps);
  m_pinMask = pinMask;
}

void PinTimeline::Merge(const PinTimeline& other, uint32_t otherMask) {
  const std::vector<Step>& o = other.m_steps;
  const std::vector<Step>& t = m_steps;
  std::vector<Step> merged;
  merged.reserve(o.size() + t.size());
  uint32_t w = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < o.size() && j < t.size()) {
    const Step& p = o[i];
    const Step& q = t[j];
    if (p.position == q.position) {
      w = p.pinWord | q.pinWord;
      merged.push_back({w, p.position});
      ++i;
      ++j;
    } else if (p.position < q.position) {
      w = (w & ~otherMask) | p.pinWord;
      merged.push_back({w, p.position});
      ++i;
    } else {
      w = (w & ~m_pinMask) | q.pinWord;
      merged.push_back({w, q.position});
      ++j;
    }
  }
  for (; i < o.size(); ++i) {
    w = (w & ~otherMask) | o[i].pinWord;
    merged.push_back({w, o[i].position});
  }
  for (; j < t.size(); ++j) {
    w = (w & ~m_pinMask) | t[j].pinWord;
    merged.push_back({w, t[j].position});
  }
  m_steps.swap(merged);
  m_pinMask |= otherMask;
}

} // namespace qx
