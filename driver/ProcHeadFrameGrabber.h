// The frame grabber's request: qx::ProcHeadFrameGrabber, which also reports the camera output used.
#pragma once

#include "driver/CProcHead.h"

namespace qx {

// A request of a frame-grabber driver: a qx::CProcHead that also publishes
// "CameraOutputUsed" (entry 9 of its "Info"). Owned by the driver; the value
// is set by the capture node's thread while it completes the request and
// published by the thread that receives the request in UpdateRequestInfo when it differs from the value
// published last.
class ProcHeadFrameGrabber : public CProcHead {
public:
  ProcHeadFrameGrabber(int hRequestList, CDriver* pDriver);
  void UpdateRequestInfo() override;
  bool HasInfoToPublish() const override {
    return CProcHead::HasInfoToPublish() || m_cameraOutputUsed != m_publishedCameraOutputUsed;
  }
  void SetCameraOutputUsed(int output) { m_cameraOutputUsed = output; }
  int GetCameraOutputUsed() const { return m_cameraOutputUsed; }

private:
  int m_cameraOutputUsed = 0;
  int m_publishedCameraOutputUsed = 0;
  CCompHandle m_hCameraOutputUsed{-1};
};

} // namespace qx
