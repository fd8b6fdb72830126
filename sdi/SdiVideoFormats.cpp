// The SDI format table, the camera format map and the sink's answer for one video input.
#include "sdi/SdiVideoFormats.h"

#include <utility>
#include <vector>

namespace qx {

namespace {

// The kinds of capture mode: {3G mode, raw mode, pixels per cycle, bits per pixel, camera format}.
constexpr SdiFormatEntry Y2{0, 0, 2, 10, 5};
constexpr SdiFormatEntry B2{0, 0, 2, 10, 2};
// The one kind with raw mode set, and the one with 12 bits.
constexpr SdiFormatEntry B12{0, 1, 2, 12, 2};
constexpr SdiFormatEntry Y4G{1, 0, 4, 10, 5};
constexpr SdiFormatEntry B4G{1, 0, 4, 10, 2};
// Four pixels per cycle without 3G mode; only code 60 uses it.
constexpr SdiFormatEntry Y4{0, 0, 4, 10, 5};

} // namespace

SdiFormatTable MakeSdiFormatTable() {
  // In the order the modes are inserted; the repeated modes of codes 43 and 45 change no search (each takes the
  // first match).
  const std::pair<int32_t, std::vector<SdiFormatEntry>> rows[] = {
      {43, {Y4G, B12, B4G, B4G, Y4G}},
      {45, {Y4G, B12, B4G, B4G, Y4G}},
      {42, {Y4G}},
      {44, {Y4G}},
      {32, {Y4G}},
      {36, {Y4G}},
      {38, {Y4G}},
      {48, {Y4G}},
      {40, {Y4G}},
      {21, {Y2}},
      {20, {Y2}},
      {10, {Y2}},
      {12, {Y2}},
      {11, {Y2, B2, B12}},
      {13, {Y2, B2, B12}},
      {16, {Y2, B2, B12}},
      {17, {Y2}},
      {14, {Y2}},
      {15, {Y2}},
      {18, {Y2}},
      {19, {Y2}},
      {2, {Y2, B12}},
      {3, {Y2}},
      {4, {Y2, B2, B12}},
      {5, {Y2}},
      {6, {Y2, B12}},
      {7, {Y2}},
      {8, {Y2, B12}},
      {9, {Y2}},
      {0, {Y2, B2, B12}},
      {1, {Y2}},
      {22, {Y2}},
      {23, {Y2}},
      {25, {Y2}},
      {27, {Y2}},
      {24, {Y2}},
      {26, {Y2}},
      {29, {Y2}},
      {30, {Y2}},
      {60, {Y4}},
      {31, {Y2}},
  };
  SdiFormatTable table;
  for (const auto& [code, entries] : rows) {
    // A multimap puts a new element behind those with an equal key, so each row's order survives:
    // code 11 is searched as Y2, B2, B12. The order of the rows themselves has no effect.
    for (const SdiFormatEntry& entry : entries) table.emplace(code, entry);
  }
  return table;
}

// Each descriptor repeats its key as its second value, and the keys cover every result of
// CameraFormatKey.
CameraFormatMap MakeCameraFormatMap() {
  CameraFormatMap map;
  map[kNoCameraFlags] = {5, kNoCameraFlags, "Unknown", false, 1, 10, 0, 4096};
  map[0] = {2, 0, "Raw", true, 1, 10, 0, 4096};
  map[0x20] = {5, 0x20, "YUV", true, 1, 10, 0, 4096};
  map[kCameraFormatTwoLinesInOne] = {2, kCameraFormatTwoLinesInOne, "Raw", true, 1, 10, 0, 4096};
  map[0x60] = {2, 0x60, "Raw", true, 1, 12, 0, 4096};
  return map;
}

// Works on local copies and writes both outputs only at the end, so a false return leaves them as
// they were.
bool AutoDetectedFormat(const VideoInputInfo& info, const CameraFormatMap& formats, VideoStandardEntry& standard,
                        CameraFormatDescriptor& format) {
  if (info.polled == 0) return false;
  // The marker for missing flags needs its own key: masked with 0x60 it would give 0x60 and pick
  // that raw descriptor. Without a camera the flags are not consulted.
  const int32_t key = info.cameraPresent ? CameraFormatKey(info.flags) : kNoCameraFlags;
  const auto found = formats.find(key);
  // With the map from MakeCameraFormatMap the lookup finds an entry; the default descriptor covers
  // a map that lacks the key.
  CameraFormatDescriptor descriptor = found != formats.end() ? found->second : CameraFormatDescriptor{};
  VideoStandardEntry detected = info.videoStandard;
  if (info.cameraPresent) descriptor.bayerParity = info.bayerParity;
  if (info.cameraPresent && descriptor.fromCamera) {
    const uint16_t first = info.horizontalFirstPixel;
    const uint16_t last = info.horizontalLastPixel;
    if (descriptor.code == 0) {
      // Both ends must lie within the descriptor's limits, the upper one excluded, and in rising
      // order; otherwise the width and offset of the standard stay.
      if (first < last && descriptor.horizontalMin <= first && first < descriptor.horizontalMax &&
          descriptor.horizontalMin < last && last < descriptor.horizontalMax) {
        // The last pixel is exclusive: 320 and 1600 give 1280 words from offset 320.
        detected.wordsPerLine = last - first;
        detected.offsetX = first;
      }
    } else if (descriptor.code == kCameraFormatTwoLinesInOne) {
      // Doubles the detected width, so 1920 becomes 3840. This changes the local copy, so repeated
      // calls with the same record do not double it again.
      detected.wordsPerLine *= 2;
    }
  }
  standard = std::move(detected);
  format = std::move(descriptor);
  return true;
}

} // namespace qx
