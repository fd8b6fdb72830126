// The SDI video standards the GS2960 receiver reports, by their 6-bit VD_STD code.
#pragma once

#include <cstdint>
#include <map>

#include "camera/IVantikorCameraAutoSetSink.h"

namespace qx {

// The 41 known standards (codes 0x00 to 0x3C, with gaps). An entry whose active lines or words per line are 0
// takes them from the receiver's raster registers when it is detected.
const std::map<int, VideoStandardEntry>& VideoStandardTable();

// The VD_STD code in bits 13..8 of "DATA_FORMAT_DS1".
constexpr int VideoStandardCode(uint32_t dataFormatDS1) { return static_cast<int>((dataFormatDS1 >> 8) & 0x3F); }

// What the detection takes from the raster registers: words per active line from "RASTER_STRUC_1", active lines
// from "RASTER_STRUC_4".
constexpr int32_t RasterWordsPerLine(uint32_t rasterStruc1) { return static_cast<int32_t>(rasterStruc1 & 0x3FFF); }
constexpr int32_t RasterActiveLines(uint32_t rasterStruc4) { return static_cast<int32_t>(rasterStruc4 & 0x7FF); }

} // namespace qx
