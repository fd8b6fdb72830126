// The HD-SDI capture node's detection interface and the records it answers with.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

// One video standard as the receiver detects it: the standard and format
// names, the active window and the SDI rate class. Copied by value; an empty
// entry has two empty texts and all numbers 0.
struct VideoStandardEntry {
  std::string standard;   // "274M(HD)", ...
  std::string formatName; // "1920x1080_fps60_(progressive)", ...
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t activeLines = 0;
  int32_t wordsPerLine = 0;
  int32_t videoStandard = 0; // 11 SD-SDI, 12 HD-SDI, 13 3G-SDI
  int32_t interlaced = 0;    // the field mode of the request
};

// What a camera of the SDI camera family transmits.
struct CameraFormatDescriptor {
  int32_t cameraFormat = 0; // "Format" of the SDI description: 2 Bayer, 5 YUV
  int32_t code = 0;         // 0, 0x20, 0x40 (two lines in one), 0x60, 0x7ffffffe (no camera)
  std::string name;
  bool fromCamera = false;  // a recognised camera: its format, bits and parity replace the description's
  int32_t bayerParity = 0;
  int32_t bitsPerPixel = 0;
  uint16_t horizontalMin = 0;
  uint16_t horizontalMax = 0;
};

// Camera format code of the format that carries two sensor lines in one SDI line.
constexpr int32_t kCameraFormatTwoLinesInOne = 0x40;
// SDI rate class of a 3G-SDI signal.
constexpr int32_t kVideoStandard3G = 13;

// Implemented by the HD-SDI capture node, which keeps the detection results of
// its camera-information thread; the SDI description class asks it when
// "AutoDetectMode" is on. Called from the application's threads and the thread
// that prepares a request; the implementation guards its own table.
class IVantikorCameraAutoSetSink {
public:
  // True with both records filled when the node holds valid information for
  // `channel`; false (records untouched) otherwise. Never throws.
  virtual bool GetAutoDetectedFormat(int channel, VideoStandardEntry& standard, CameraFormatDescriptor& format) = 0;

protected:
  ~IVantikorCameraAutoSetSink() = default;
};

} // namespace qx
