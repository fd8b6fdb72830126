// The request-control values of queueing, kept with each control's change stamp.
#include "driver/CRequestControlCache.h"

#include "driver/CDriver.h"
#include "foundation/CCompHandle.h"
#include "foundation/Eqx.h"

namespace qx {

namespace {

// Positions of a request control's entries.
constexpr int kControlMode = 0;
constexpr int kControlSetting = 2;
constexpr int kControlResultQueue = 3;
constexpr int kControlRequestToUse = 4;
// Selector 15: the library's change stamp of a component.
constexpr int kChangeStamp = 15;

} // namespace

TRequestControlValues CRequestControlCache::Read(int containerListId, int controlNr) {
  const CCompHandle control((containerListId << 16) | (controlNr & 0xFFFF));
  int64_t stamp = -1;
  try {
    stamp = control.GetParam(kChangeStamp).v.l;
  } catch (const Eqx&) {
    // No such control: the reads below report it as queueing always has.
  }
  Slot& slot = m_slots[static_cast<size_t>(controlNr) % kSlots];
  if (stamp != -1 && controlNr >= 0) {
    std::lock_guard<std::mutex> lock(slot.lock);
    if (slot.controlNr == controlNr && slot.stamp == stamp) {
      return slot.values;
    }
  }
  // Read in the order the request is configured in: "RequestToUse" and "Mode" first.
  const CCompHandle entry = control.IsValid() ? control : CCompHandle(-1);
  TRequestControlValues values;
  values.hControl = entry.GetHandle();
  values.requestToUse = CDriver::ListEntry(entry, kControlRequestToUse).ReadInt();
  values.mode = CDriver::ListEntry(entry, kControlMode).ReadInt();
  values.setting = CDriver::ListEntry(entry, kControlSetting).ReadInt();
  values.resultQueue = CDriver::ListEntry(entry, kControlResultQueue).ReadInt();
  if (stamp != -1 && controlNr >= 0) {
    // A change since the stamp was read only makes the next queueing read the values again.
    std::lock_guard<std::mutex> lock(slot.lock);
    slot.controlNr = controlNr;
    slot.stamp = stamp;
    slot.values = values;
  }
  return values;
}

} // namespace qx
