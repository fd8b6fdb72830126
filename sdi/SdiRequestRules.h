// The rules of an HD-SDI request: its transfer pixel format and the window its parameter block names.
#pragma once

#include <cstdint>
#include <vector>

namespace qx {

// The transfer format of an HD-SDI request whose setting leaves "PixelFormat" at "Auto".
struct TSdiTransferChoice {
  // The transfer pixel format; kNoTransferFormat when none can be chosen.
  int32_t format = 0;
  // The board then takes one pixel per clock cycle (a 4:2:2 camera's samples taken as mono).
  bool onePixelPerCycle = false;
};

// No pixel format that the board delivers leads to the destination format.
inline constexpr int32_t kNoTransferFormat = -1;

// With the destination format "Auto" (-1) or "Raw" (0) the camera's own form: camera format 4 (RGB) RGB888Packed;
// 5 (YUV) YUV422_10Packed for 10 bits, Mono12 for 12 and YUV422Packed otherwise; any other Mono10 for 10 bits,
// Mono12 for 12 and Mono8 otherwise. With another destination the first of `candidates` (the formats the
// processing chain can convert to the destination, narrowed to the board's) decides; without a candidate nothing
// can be chosen. A YUV camera of a depth the candidates have no rule for takes its own form as without a
// destination. Pure; any thread.
TSdiTransferChoice ChooseSdiTransferFormat(int cameraFormat, int bitsPerPixel, int destinationFormat,
                                           const std::vector<int>& candidates);

// The window of a request as its parameter block names it (entries 0x20000 to 0x20003): columns in clock cycles of
// `pixelsPerCycle` pixels, in pixels for the 4:2:2 transfer formats; lines of one field when interlaced (both fields
// then hold height / 2 lines, an odd last line is not transferred). Divisions truncate toward zero.
struct TSdiBlockWindow {
  int32_t xStart = 0, xEnd = 0, yStart = 0, yEnd = 0;
  bool operator==(const TSdiBlockWindow&) const = default;
};
TSdiBlockWindow SdiBlockWindow(int x, int y, int width, int height, bool interlaced, int transferFormat,
                               int pixelsPerCycle);

} // namespace qx
