// Image primitives the filters call: types, status codes, the variant switch and every primitive.
#pragma once

#include <cstdint>

namespace qx::ip {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using s16 = std::int16_t;

// Result of every primitive. Checked in this order: null pointers, then region size, then steps.
using Status = int;
inline constexpr Status StsNoErr = 0;
inline constexpr Status StsBadArgErr = -5;   // axis, channel order, interpolation, level count, factor out of range
inline constexpr Status StsSizeErr = -6;     // region width or height not positive (or odd where pairs are needed)
inline constexpr Status StsNullPtrErr = -8;  // an image, plane, table or buffer pointer is null
inline constexpr Status StsStepErr = -14;    // a line step shorter than the region's row, or not a whole sample

// A region of interest: width in pixels (not bytes), height in lines.
struct Size {
    int width;
    int height;
};

// A rectangle of an image: origin and size in pixels and lines.
struct Rect {
    int x;
    int y;
    int width;
    int height;
};

// Mirror axes: AxisHorizontal reverses the lines (top-down), AxisVertical the columns (left-right).
inline constexpr int AxisHorizontal = 0;
inline constexpr int AxisVertical = 1;
inline constexpr int AxisBoth = 2;

// Resize interpolation codes.
inline constexpr int InterNearest = 1;
inline constexpr int InterLinear = 2;
inline constexpr int InterCubic = 4;

// Instruction-set variants of the fast primitives.
enum class Variant : int {
    Baseline = 0,  // x86-64-v2 (SSE4.2)
    Avx2 = 1,      // x86-64-v3 (AVX2)
};

// Picks the widest variant the processor supports (what the enumerator calls each time it is created);
// returns the variant chosen.
Variant SelectCpuVariant();
// Forces a variant (tests and benchmarks); a variant the processor lacks falls back to Baseline.
Variant SelectCpuVariant(Variant wanted);
// The variant the primitives use now.
Variant CurrentVariant();

// The 64-byte aligned allocation for work buffers (the resize primitives' pBuffer); Free(nullptr) is a no-op.
u8* Malloc_8u(int length);
void Free(void* p);

// Work-buffer size of the ResizeSqrPixel primitives for the given regions, channel count (1, 3 or 4;
// planar images count their planes) and interpolation.
Status ResizeGetBufSize(Rect srcRoi, Rect dstRoi, int nChannel, int interpolation, int* pSize);

}  // namespace qx::ip

#include "platform/imgprim/PrimitiveList.h"

namespace qx::ip {
// The fast primitives: what the filters call.
#define QXIP_DECLARE(name, params, args, call) Status name params;
QXIP_PRIMITIVES(QXIP_DECLARE)
#undef QXIP_DECLARE
}  // namespace qx::ip

namespace qx::ip::ref {
// Plain reference implementations, the measure the fast ones are tested against.
#define QXIP_DECLARE(name, params, args, call) Status name params;
QXIP_PRIMITIVES(QXIP_DECLARE)
#undef QXIP_DECLARE
}  // namespace qx::ip::ref
