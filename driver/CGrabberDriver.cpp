// The frame-grabber layer of the driver core: camera-description lists and "CameraOutputUsed".
#include "driver/CGrabberDriver.h"

#include <algorithm>

#include "driver/ProcHeadFrameGrabber.h"

namespace qx {

// Extends the driver core with what frame grabbers share. The constructor creates two
// "CameraDescriptions" lists, one under the driver data and one under the invisible root, before
// it asks for the recommended UI lists. The overrides supply frame-grabber request objects and
// extend the names of stored lists.
CGrabberDriver::CGrabberDriver(DeviceBase* pDevice) : CDriver(pDevice) {
  static const char* const kDoc = "This list contains a record for each camera description that has been selected at "
                                  "least once by the property 'type' in one of the capture settings";
  m_hCameraDescriptions = m_hDriverData.CreateList("CameraDescriptions", 0, 0x83, 7);
  m_hCameraDescriptions.SetStringParam(48, "Camera Descriptions").SetDocString(kDoc);
  m_hInvisibleCameraDescriptions = m_hInvisibleRoot.CreateList("CameraDescriptions", 0, 3, -1);
  m_hInvisibleCameraDescriptions.SetStringParam(48, "Camera Descriptions").SetDocString(kDoc);
  CreateRecommendedListsForUIs();
}

std::unique_ptr<CProcHead> CGrabberDriver::CreateProcHead(int hRequestList) {
  return std::make_unique<ProcHeadFrameGrabber>(hRequestList, this);
}

void CGrabberDriver::GetStoredListNames(std::vector<std::string>& names) {
  // Without an "Info" entry, find returns the end and the four names are appended instead. For
  // {"A", "Info"} the result is A, the four names, Info, DeviceSpecificData.
  auto it = std::find(names.begin(), names.end(), "Info");
  names.insert(it, {"CameraDescriptions", "EventSubSystem", "IOSubSystem", "ImagingSubsystem/ImageMemoryManager"});
  names.push_back("DeviceSpecificData");
}

void CGrabberDriver::CreateDeviceSetting(int) {}

void CGrabberDriver::AddCameraOutputUsedInfo(int hRequestTemplate, TRequestInfoItems& items) {
  items.at(7).switchDefault = 1;
  const CCompHandle info = ListEntry(CCompHandle(hRequestTemplate), 3);
  info.CreateProperty("CameraOutputUsed", vtInt, 0x15, 1, "", 9)
      .WriteInt(0)
      .SetDocString("The camera output used to transmit the image to the capture device");
  // Key 9 equals the position given to the property above; keep the two in step.
  items[9] = TRequestInfoItem{"CameraOutputUsed", 7, 1, nullptr};
}

} // namespace qx
