// How the YUV formats lay out their samples: qx::fmt::TYUVFormat and qx::fmt::DescribeYUV.
#pragma once

#include <array>

namespace qx::fmt {

enum class EYUVSampling { Packed422, Planar422, Packed444 };

// One YUV format as the converters read and write it.
struct TYUVFormat {
  EYUVSampling sampling = EYUVSampling::Packed422;
  int depth = 8;        // significant bits of a sample: 8 or 10
  int sampleBytes = 1;  // 1, or 2 for the 10-bit formats (little-endian, the value in the low bits)
  // Packed 4:2:2: the positions of Y0, U, Y1, V in a pair's four samples ({0, 1, 2, 3} Y0 U Y1 V,
  // {1, 0, 3, 2} U Y0 V Y1); packed 4:4:4: of Y, U, V in a pixel's three samples; planar: the planes 0, 1, 2.
  std::array<int, 4> positions{0, 1, 2, 3};
};

// The layout of a YUV format; false for YUV444Planar and every format that is not YUV.
bool DescribeYUV(int format, TYUVFormat& f);
// The same for a format the caller knows to be YUV; any other raises qx::EImageProcessing.
TYUVFormat YUVFormatOf(int format);

}  // namespace qx::fmt
