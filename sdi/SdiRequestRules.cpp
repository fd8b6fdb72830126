// The rules of an HD-SDI request: its transfer pixel format and the window its parameter block names.
#include "sdi/SdiRequestRules.h"

#include <algorithm>

#include "driver/BufferPixelFormat.h"

namespace qx {

namespace {

constexpr int kCameraRGB = 4;
constexpr int kCameraYUV = 5;

TSdiTransferChoice Take(int format, bool onePixelPerCycle = false) { return TSdiTransferChoice{format, onePixelPerCycle}; }

// The camera's own form, as without a destination format.
TSdiTransferChoice CameraForm(int cameraFormat, int bits) {
  // This compares the camera format, while the bit depth only picks the variant, so an RGB camera
  // gives RGB888Packed at any depth.
  if (cameraFormat == kCameraRGB) return Take(ibpfRGB888Packed);
  if (cameraFormat == kCameraYUV) {
    return Take(bits == 10 ? ibpfYUV422_10Packed : bits == 12 ? ibpfMono12 : ibpfYUV422Packed);
  }
  return Take(bits == 10 ? ibpfMono10 : bits == 12 ? ibpfMono12 : ibpfMono8);
}

} // namespace

// Settles the cases in order: no real destination, no candidate, then camera format and depth.
TSdiTransferChoice ChooseSdiTransferFormat(int cameraFormat, int bits, int destination,
                                           const std::vector<int>& candidates) {
  // Tested before the candidates, so an empty list still yields a format for these two
  // destinations.
  if (destination == ibpfAuto || destination == ibpfRaw) return CameraForm(cameraFormat, bits);
  if (candidates.empty()) return Take(kNoTransferFormat);
  // Only the front entry is looked at, so the order of the list decides.
  const int first = candidates.front();
  if (cameraFormat == kCameraRGB) return Take(first == ibpfRGBx888Packed ? ibpfRGBx888Packed : ibpfRGB888Packed);
  if (cameraFormat == kCameraYUV) {
    // Mono10 in front, for instance, still gives YUV422Packed here, because only Mono8 is taken as
    // mono samples at this depth.
    if (bits == 8) return first == ibpfMono8 ? Take(ibpfMono8, true) : Take(ibpfYUV422Packed);
    if (bits != 10) return CameraForm(cameraFormat, bits);
    switch (first) {
    case ibpfMono8:
    case ibpfMono10:
    case ibpfMono12: return Take(first, true);
    case ibpfYUV422Packed:
    case ibpfYUV422_10Packed: return Take(ibpfYUV422_10Packed);
    default: return Take(ibpfYUV422Packed);
    }
  }
  if (bits == 10) return Take(first == ibpfMono8 ? ibpfMono8 : ibpfMono10);
  if (bits == 12) {
    // Any other front entry falls back to Mono12.
    const bool kept = first == ibpfNonStandardMono12Packed_V1 || first == ibpfMono8 || first == ibpfMono10;
    return Take(kept ? first : static_cast<int>(ibpfMono12));
  }
  return Take(ibpfMono8);
}

TSdiBlockWindow SdiBlockWindow(int x, int y, int width, int height, bool interlaced, int transferFormat,
                               int pixelsPerCycle) {
  const bool yuv = transferFormat == ibpfYUV422Packed || transferFormat == ibpfYUV422_10Packed;
  // The lower bound of 1 keeps the divisions below from dividing by zero.
  const int columnsPerCycle = yuv ? 1 : std::max(pixelsPerCycle, 1);
  TSdiBlockWindow window;
  window.xStart = x / columnsPerCycle;
  // The end is divided as a sum: x 3 and width 5 at 2 pixels per cycle give 1 to 4, whereas
  // halving the width separately would end at 3.
  window.xEnd = (x + width) / columnsPerCycle;
  window.yStart = interlaced ? y / 2 : y;
  // Start and height are halved separately, so the window holds exactly height / 2 lines: y 3 and
  // height 5 give 1 to 3, whereas halving the sum would end at 4.
  window.yEnd = interlaced ? y / 2 + height / 2 : y + height;
  return window;
}

} // namespace qx
