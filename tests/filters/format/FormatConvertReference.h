// Test images for the format conversion and the plain reference of every conversion, pixel by pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/filters/sensor/TapSortReference.h"

namespace qxtest {

// A source image of a buffer pixel format whose every sample is a hash of its position, inside the format's
// depth. Single-plane formats (not Mono12Packed_V2) get 4 x `extraPitch` padding bytes (0xEE) on every line;
// RGBx888Planar holds its four planes, Mono12Packed_V2 its packed stream.
TTestImage MakeFormatImage(int format, int width, int height, int extraPitch);

// What a conversion must deliver: the bytes of the image at the destination format's own geometry (default
// pitch and plane offsets, the Mono12Packed_V2 stream) and which of them are defined (bytes the conversion
// leaves as the buffer held them are not: the fourth byte of RGBx888Packed from a three-sample source, the
// fourth plane of RGBx888Planar, the unused half of a packed stream's last byte).
struct TExpectedImage {
  int format = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> defined;
};

// The plain reference: decodes every pixel of `source` (format `sourceFormat`) and encodes it in
// `destinationFormat` by the conversion's formulas: depth changes by shifting (appending zero bits or
// dropping low bits), grey and YUV from 8-bit RGB in Q14 fixed point rounded half up (4:2:2 chroma from the
// pair's summed chroma), grey of 16-bit RGB in Q14 at the source depth, neutral chroma at half the range,
// 16-bit RGB to 10-bit 4:4:4 in double precision truncated and clamped, the packed formats bit by bit. YUV
// sources: luma for mono, sample moves with chroma repeated or averaged for YUV, YUV to RGB by the image
// primitives' Q14 conversion or the double-precision formulas as the route uses them (the file is built
// without contracted multiply-adds, as the converters are). YUV422Planar images hold their three planes.
TExpectedImage ReferenceConversion(const TTestImage& source, int sourceFormat, int destinationFormat);

// True when the delivered image (its data and channel-0 line pitch) matches `expected`; else `difference`
// names the first byte that differs.
bool MatchesExpected(const TExpectedImage& expected, const uint8_t* pActual, int64_t actualPitch,
                     std::string& difference);

}  // namespace qxtest
