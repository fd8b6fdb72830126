// The fields of a capture node's per-request data that the camera descriptions fill when a request is prepared.
#pragma once

#include "camera/IVantikorCameraAutoSetSink.h"

namespace qx {

// What a board camera description's Prepare writes for one request. The
// capture node's per-request data class derives from qx::CFuncObj::CFuncObjData
// and from this record (the HD-SDI node's also from TSDIDetectionFields); the
// descriptions reach it from the node's data by a checked cross cast. Plain
// data: written in the thread that prepares the request, read by the node's
// parameter-block writers afterwards. Defaults are those of a fresh request.
struct TCameraRequestFields {
  virtual ~TCameraRequestFields() = default;

  // The captured area (after the user AOI; width a multiple of 4, doubled and
  // the height halved for the tap geometries "1Y2" and "2YE").
  int offsetX = 0;
  int offsetY = 0;
  int width = 640;
  int height = 480;
  // Parameter-block entry 0x20004 (non-zero: interlaced fields) and the
  // value of entry 0x20005 (3 for every description).
  int fieldMode = 0;
  int fieldValue = 0;
  int pixelsPerCycle = 1;
  int bitsPerPixel = 8;
  int scanMode = 0;   // 0 "Area", 1 "Line"
  int dataValid = 0;
  int format = 1;     // "Format" of the description: 1 Mono, 2 Bayer, 3 BayerPacked, 4 RGB, 5 YUV
  int tapGeometryX = 0;
  int tapGeometryY = 0;
  int bayerParity = 2;
  // The active video area before the user AOI (width a multiple of 4).
  int cameraWidth = 640;
  int cameraHeight = 480;
  // The area as finally written.
  int transferWidth = 640;
  int transferHeight = 480;
};

// What the HD-SDI capture node stores for a request before it asks the SDI
// description: the answer of its auto-set sink for the request's channel.
struct TSDIDetectionFields {
  virtual ~TSDIDetectionFields() = default;

  bool formatDetected = false;
  VideoStandardEntry detectedStandard;
  CameraFormatDescriptor detectedFormat;
};

} // namespace qx
