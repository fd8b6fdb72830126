// The buffer pixel formats shared by all image code, and the layout attribute keys.
#pragma once

#include <cstdint>

namespace qx {

// Pixel format of an image in memory. Published under the names without the
// "ibpf" prefix ("Mono8"); messages use the enumerator names. 19 is not a
// format; Auto, Raw and LAST have names but no geometry.
enum BufferPixelFormat : int32_t {
  ibpfAuto = -1,
  ibpfRaw = 0,
  ibpfMono8 = 1,
  ibpfMono16 = 2,
  ibpfRGBx888Packed = 3,
  ibpfYUV422Packed = 4,
  ibpfRGBx888Planar = 5,
  ibpfMono10 = 6,
  ibpfMono12 = 7,
  ibpfMono14 = 8,
  ibpfRGB888Packed = 9,
  ibpfYUV444Planar = 10,
  ibpfMono32 = 11,
  ibpfYUV422Planar = 12,
  ibpfRGB101010Packed = 13,
  ibpfRGB121212Packed = 14,
  ibpfRGB141414Packed = 15,
  ibpfRGB161616Packed = 16,
  ibpfYUV422_UYVYPacked = 17,
  ibpfMono12Packed_V2 = 18,
  ibpfYUV422_10Packed = 20,
  ibpfYUV422_UYVY_10Packed = 21,
  ibpfBGR888Packed = 22,
  ibpfBGR101010Packed_V2 = 23,
  ibpfYUV444_UYVPacked = 24,
  ibpfYUV444_UYV_10Packed = 25,
  ibpfYUV444Packed = 26,
  ibpfYUV444_10Packed = 27,
  ibpfLAST = 28,
  ibpfNonStandardMono12Packed_V1 = INT32_MIN, // 0x80000000
};

// Keys of a layout's attribute map.
enum ImageLayoutAttribute : int32_t {
  ilaBayerMosaicParity = 0, // -1 Undefined, 0 Green-red, 1 Red-green, 2 Blue-green, 3 Green-blue
  ilaOffsetX = 1,
  ilaOffsetY = 2,
  ilaWidthTotal = 3,
  ilaHeightTotal = 4,
  ilaScanMode = 5, // 0 area, 1 line scan
};

// Maps a value of the format conversion's destination "PixelFormat" property
// to the buffer pixel format it stands for. Throws qx::EInternalError (-2124)
// for a value that names none. (qx::CFuncObj::ToBufferFormat forwards here.)
BufferPixelFormat ToBufferFormat(int destinationFormat);

} // namespace qx
