// The board's request: qx::ProcHeadVANTIKOR with the buffer the kernel keeps locked and the two trigger counters.
#pragma once

#include <cstdint>

#include "driver/ProcHeadFrameGrabber.h"

namespace qx {

// A request of the board driver: a frame-grabber request that remembers the buffer the kernel keeps locked for it
// and publishes the two trigger counters (entries 10 and 11 of its "Info"). Owned by the driver. The locked buffer
// is written by the capture node's buffer preparation (worker) and its UnlockRequest (application thread, while
// the request is being configured, so never at the same time); the counters by the acquisition thread while it
// completes the request, and published by the thread that receives it in UpdateRequestInfo.
class ProcHeadVANTIKOR : public ProcHeadFrameGrabber {
public:
  // Positions of the trigger counters in the request's "Info".
  static constexpr int kInfoTriggerCounterAcquisitionStart = 10;
  static constexpr int kInfoTriggerCounterFrameStart = 11;

  ProcHeadVANTIKOR(int hRequestList, CDriver* pDriver);
  void UpdateRequestInfo() override;
  // The trigger counters are written with every completion.
  bool HasInfoToPublish() const override { return true; }

  const void* m_pLockedBuffer = nullptr;
  uint64_t m_lockedImageSize = 0;
  bool m_ownBufferInUse = false;
  int64_t m_triggerCounterAcquisitionStart = 0;
  int64_t m_triggerCounterFrameStart = 0;

private:
  CCompHandle m_hTriggerCounterAcquisitionStart{-1};
  CCompHandle m_hTriggerCounterFrameStart{-1};
};

} // namespace qx
