// The tap-sort gathers built for x86-64-v3 (AVX2).
#include <cstring>

#include "filters/sensor/TapSortGather.h"

namespace qx::tapsort_v3 {
#include "filters/sensor/TapSortGather.inc"
} // namespace qx::tapsort_v3
