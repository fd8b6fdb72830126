// qx::CRequestControlCache: what queueing a request reads of its request control, read again only when it changed.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace qx {

// The values of a request control that a request is queued with.
struct TRequestControlValues {
  int hControl = -1;     // the control: its entry in "Request Controls"
  int mode = 0;          // "Mode"
  int setting = -1;      // "Setting": the list handle of the setting
  int resultQueue = 0;   // "ResultQueue"
  int requestToUse = -1; // "RequestToUse"
};

// The values each request control had when they were last read, with the control's change stamp (selector 15: it
// moves with every change of the control or of a list the control derives from). Queueing a request asks the
// library for that one stamp and reads the values again only when it moved. Owned by the driver; application
// threads call Read concurrently. Each slot has its own lock, never held while the library is called.
class CRequestControlCache {
public:
  // The values of entry `controlNr` of the control container, whose list ID is `containerListId`. Throws the
  // library's exception when the control or one of its values does not exist.
  TRequestControlValues Read(int containerListId, int controlNr);

private:
  struct Slot {
    std::mutex lock;
    int controlNr = -1;
    int64_t stamp = -1;
    TRequestControlValues values;
  };
  static constexpr size_t kSlots = 64;
  std::array<Slot, kSlots> m_slots;
};

} // namespace qx
