// The frame-grabber layer of the driver core: qx::CGrabberDriver.
#pragma once

#include "driver/CDriver.h"

namespace qx {

// What every frame grabber adds to the driver core: the two
// "CameraDescriptions" lists, requests that report the camera output used,
// and the frame grabber's recommended lists. No thread, queue or lock of its
// own; the same threads as qx::CDriver.
class CGrabberDriver : public CDriver {
public:
  explicit CGrabberDriver(DeviceBase* pDevice);

  std::unique_ptr<CProcHead> CreateProcHead(int hRequestList) override;
  void GetStoredListNames(std::vector<std::string>& names) override;
  // Lets the board create its device-specific setting lists. Base: nothing.
  virtual void CreateDeviceSetting(int hDeviceSpecificData);

  // Switches "VideoChannel" on by default and adds "CameraOutputUsed" to the
  // request template's "Info" and to the request-information items.
  void AddCameraOutputUsedInfo(int hRequestTemplate, TRequestInfoItems& items);

  CCompHandle GetCameraDescriptions() const { return m_hCameraDescriptions; }
  CCompHandle GetInvisibleCameraDescriptions() const { return m_hInvisibleCameraDescriptions; }

protected:
  CCompHandle m_hCameraDescriptions;
  CCompHandle m_hInvisibleCameraDescriptions;
};

} // namespace qx
