// PinTimeline: the levels of a group of controller output pins over one period of a pulse program.
#pragma once

#include <cstdint>
#include <vector>

namespace qx {

// A sorted list of steps, each giving the levels of the timeline's pins from a
// position (microseconds from the start of the period) onwards. The capture node
// keeps one per digital output, merges those of one controller and hands the
// merged steps to CHRTController::BuildPeriodicPulseTrain. A plain value record:
// no lock; used by the thread that rebuilds the pulse programs.
class PinTimeline {
public:
  struct Step {
    uint32_t pinWord;  // bit k = pin k high
    uint32_t position; // microseconds from the start of the period
    bool operator==(const Step&) const = default;
  };

  PinTimeline() = default;

  // Replaces the steps and the mask: the pins of `pinMask` start high when
  // `startLevel` > 0 and all toggle after each duration. Durations that are
  // negative, or whose sum leaves 32 bits, are refused (qx::EqxHRTCCompiler)
  // before anything changes.
  void BuildToggleSteps(uint32_t pinMask, int32_t startLevel, const std::vector<int32_t>& durations);
  // Merges the steps of `other`, whose pins are `otherMask`, into this timeline
  // and ORs the mask into this one; `other` is not changed.
  void Merge(const PinTimeline& other, uint32_t otherMask);

  // Removes every step; the mask stays.
  void Clear() { m_steps.clear(); }

  const std::vector<Step>& GetSteps() const { return m_steps; }
  uint32_t GetPinMask() const { return m_pinMask; }
  int GetControllerIndex() const { return m_controllerIndex; }
  void SetControllerIndex(int index) { m_controllerIndex = index; }

private:
  std::vector<Step> m_steps;
  uint32_t m_pinMask = 0;
  int m_controllerIndex = 0;
};

} // namespace qx
