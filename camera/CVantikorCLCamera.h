// The CameraLink description class of the Vantikor CameraLink boards: qx::CVantikorCLCamera.
#pragma once

#include "camera/CCameraLinkCamera.h"

namespace qx {

// The CameraLink class with the board's additions: the format "BayerPacked",
// 24 bits per pixel at two pixels per cycle, and Prepare, which turns the
// selected description into the capture node's request data and refuses a
// user AOI with tap geometries the board cannot cut (-2142). Created by the
// CameraLink capture node and owned by its container; Prepare runs in the
// thread that prepares a request and writes only the request data it is given.
class CVantikorCLCamera : public CCameraLinkCamera {
public:
  CVantikorCLCamera(LogMsgWriter* pLogWriter, CCameraContainer* pContainer);

  void CreateBase(int hList) override;
  // "Format" when it is 1 to 4, else 0.
  int GetFormat(int hSettingEntry, int hDescriptionEntry) override;
  // 0, -2142 (user AOI with a tap geometry that cannot be cut, or an empty
  // area) or -2122 (the description could not be read). `pData` must be a
  // qx::TCameraRequestFields.
  int Prepare(CFuncObj::CFuncObjData* pData, int hSettingEntry, int hDescriptionEntry) override;
  int UpdateVideoOut(int hEntry) override;
  int GetMaxPixelsPerCycle(int bitsPerPixel) override;
  int GetMaxBitsPerPixel(int pixelsPerCycle) override;
};

} // namespace qx
