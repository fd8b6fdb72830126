// The frame grabber's request: "CameraOutputUsed".
#include "driver/ProcHeadFrameGrabber.h"

namespace qx {

ProcHeadFrameGrabber::ProcHeadFrameGrabber(int hRequestList, CDriver* pDriver) : CProcHead(hRequestList, pDriver) {
  m_hCameraOutputUsed = InfoEntry(9);
  if (m_hCameraOutputUsed.GetHandle() == -1) {
    // Reads the missing entry so that the library's error is raised.
    InfoEntry(0).FindChild("CameraOutputUsed");
  }
  m_publishedCameraOutputUsed = m_hCameraOutputUsed.ReadInt();
}

void ProcHeadFrameGrabber::UpdateRequestInfo() {
  CProcHead::UpdateRequestInfo();
  if (m_cameraOutputUsed != m_publishedCameraOutputUsed) {
    m_hCameraOutputUsed.WriteInt(m_cameraOutputUsed, 0);
    m_publishedCameraOutputUsed = m_cameraOutputUsed;
  }
}

} // namespace qx
