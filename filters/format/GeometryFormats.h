// The formats that the mirror and the watermark filters take, in the order they register them.
#pragma once

#include "driver/BufferPixelFormat.h"

namespace qx {

// Every mono format of up to 16 bits in two bytes, the packed RGB and YUV 4:4:4
// formats, RGBx888Packed and RGBx888Planar, and the YUV 4:2:2 formats.
inline constexpr BufferPixelFormat kGeometryFilterFormats[] = {
    ibpfMono8,           ibpfMono10,           ibpfMono12,           ibpfMono14,
    ibpfMono16,          ibpfBGR888Packed,     ibpfRGB888Packed,     ibpfRGB101010Packed,
    ibpfRGB121212Packed, ibpfRGB141414Packed,  ibpfRGB161616Packed,  ibpfRGBx888Packed,
    ibpfRGBx888Planar,   ibpfYUV422Packed,     ibpfYUV422_10Packed,  ibpfYUV422_UYVYPacked,
    ibpfYUV422_UYVY_10Packed, ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed,
    ibpfYUV444_10Packed, ibpfYUV422Planar,
};

} // namespace qx
