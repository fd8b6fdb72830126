// The board's request: publishing the trigger counters.
#include "board/ProcHeadVANTIKOR.h"

namespace qx {

ProcHeadVANTIKOR::ProcHeadVANTIKOR(int hRequestList, CDriver* pDriver) : ProcHeadFrameGrabber(hRequestList, pDriver) {
  m_hTriggerCounterAcquisitionStart = InfoEntry(kInfoTriggerCounterAcquisitionStart);
  m_hTriggerCounterFrameStart = InfoEntry(kInfoTriggerCounterFrameStart);
}

void ProcHeadVANTIKOR::UpdateRequestInfo() {
  ProcHeadFrameGrabber::UpdateRequestInfo();
  // A handle of -1 means that this request's "Info" has no such entry, and the counter is then
  // skipped. Each handle is tested on its own, so one absent entry does not keep the other counter
  // from being published.
  if (m_hTriggerCounterAcquisitionStart.GetHandle() != -1)
    m_hTriggerCounterAcquisitionStart.WriteInt64(m_triggerCounterAcquisitionStart);
  if (m_hTriggerCounterFrameStart.GetHandle() != -1) m_hTriggerCounterFrameStart.WriteInt64(m_triggerCounterFrameStart);
}

} // namespace qx
