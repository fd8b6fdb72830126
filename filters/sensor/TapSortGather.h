// The tap-sort gathers of every instruction-set variant, and the choice among them.
#pragma once

#include "filters/sensor/TapSortKernels.h"

namespace qx {

namespace tapsort_v2 {
// x86-64-v2 (SSE4.2) forms.
TGatherUnits SelectGather(int unitBytes, int stride, int direction);
} // namespace tapsort_v2
namespace tapsort_v3 {
// x86-64-v3 (AVX2) forms.
TGatherUnits SelectGather(int unitBytes, int stride, int direction);
} // namespace tapsort_v3

// The gather of `unitBytes`-byte units (1 to 4) read every `stride` units
// (2, 3, 4 or 8) and written in `direction` (+1 or -1), in the variant the
// image primitives use now; null for any other combination.
TGatherUnits SelectTapSortGather(int unitBytes, int stride, int direction);

} // namespace qx
