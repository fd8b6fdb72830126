// The HD-SDI node's look-up structures: the SDI format table, the camera format map and the video input records.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "camera/IVantikorCameraAutoSetSink.h"

namespace qx {

class CDecoderControl;
class CGS2960Receiver;

// One capture mode of a video standard: what the decoder's mode bits select and what the request must ask for.
struct SdiFormatEntry {
  int32_t threeGMode = 0;     // "BIT17_3G_MODE" of the decoder's port register
  int32_t rawMode = 0;        // "BIT16_RAW_MODE"
  int32_t pixelsPerCycle = 2; // 2 or 4
  int32_t bitsPerPixel = 10;  // 10 or 12
  int32_t cameraFormat = 5;   // the SDI description's "Format": 2 Bayer, 5 YUV
};

// The capture modes by the receiver's 6-bit video-standard code; the modes of one code in the order they were
// inserted, so that a search takes the first that fits.
using SdiFormatTable = std::multimap<int32_t, SdiFormatEntry>;
// The camera format descriptors by key: a camera's flags masked with 0x60, or kNoCameraFlags.
using CameraFormatMap = std::map<int32_t, CameraFormatDescriptor>;

// The flags value of a camera that sent none (and the key of the descriptor for "no camera of the family").
constexpr int32_t kNoCameraFlags = 0x7ffffffe;
// The bits of a camera's flags that are its format code.
constexpr int32_t kCameraFormatCodeMask = 0x60;

// The 62 capture modes of the board's 41 codes.
SdiFormatTable MakeSdiFormatTable();
// The five descriptors: no camera, and the format codes 0, 0x20, 0x40 and 0x60.
CameraFormatMap MakeCameraFormatMap();
// The key of a camera's descriptor.
constexpr int32_t CameraFormatKey(int32_t flags) {
  return flags == kNoCameraFlags ? kNoCameraFlags : (flags & kCameraFormatCodeMask);
}

// What is known about one video input: its receiver and decoder (borrowed from the node), the last detection and
// the camera's identity from its ancillary data. Copied by value: the camera-information thread makes a new record
// per poll and hands it to the node, readers take copies.
struct VideoInputInfo {
  CGS2960Receiver* receiver = nullptr;
  CDecoderControl* decoder = nullptr;
  int32_t polled = 0; // 1 once the thread has polled the input
  int32_t videoStandardCode = 0;
  VideoStandardEntry videoStandard;
  // The first mode whose code is not less than the detected code (in the node's table, which never changes once
  // the thread runs); null when there is none.
  const SdiFormatEntry* formatEntry = nullptr;
  bool cameraPresent = false;
  std::string serial;
  std::string firmware;
  uint8_t cameraId = 0;
  int32_t flags = kNoCameraFlags;
  uint8_t bayerParity = 0;
  uint16_t horizontalFirstPixel = 0;
  uint16_t horizontalLastPixel = 0;
};

// The sink's answer for one input (see qx::IVantikorCameraAutoSetSink): false for an input not polled yet, else
// the detected standard and the camera's descriptor from `formats`, its parity and, for the raw formats, the
// window the camera reports. `info` is not changed.
bool AutoDetectedFormat(const VideoInputInfo& info, const CameraFormatMap& formats, VideoStandardEntry& standard,
                        CameraFormatDescriptor& format);

} // namespace qx
