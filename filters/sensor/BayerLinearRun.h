// The inner pixels of a linear demosaic row in every instruction-set variant, and the choice among them.
#pragma once

#include <cstdint>

namespace qx::bayer {

// Inner pixels x0 .. x1 - 1 of one output row (blue, green, red at `o` + x x step) from the rows above, at and
// below it; `p0` is the position of the row's even pixels (0 green on a red row, 1 red, 2 blue, 3 green on a blue
// row). The border pixels are the caller's.
using TLinearRun8 = void (*)(const uint8_t* u, const uint8_t* m, const uint8_t* d, int x0, int x1, uint8_t* o);
using TLinearRun16 = void (*)(const uint16_t* u, const uint16_t* m, const uint16_t* d, int x0, int x1, uint16_t* o);

namespace v2 {
// x86-64-v2 (SSE4.2) forms.
TLinearRun8 SelectLinearRun8(int step, int p0);
TLinearRun16 SelectLinearRun16(int p0);
} // namespace v2
namespace v3 {
// x86-64-v3 (AVX2) forms.
TLinearRun8 SelectLinearRun8(int step, int p0);
TLinearRun16 SelectLinearRun16(int p0);
} // namespace v3

// The form for a step (3 or 4) and position in the variant the image primitives use now.
TLinearRun8 SelectLinearRun8(int step, int p0);
TLinearRun16 SelectLinearRun16(int p0);

} // namespace qx::bayer
