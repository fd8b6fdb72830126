// The gain and offset line loops built for x86-64-v3 (AVX2).
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include <immintrin.h>

#include "filters/sensor/GainOffsetLines.h"
#include "platform/imgprim/LinePrefetch.h"

namespace qx::gainoffset_v3 {
#include "filters/sensor/GainOffsetLines.inc"
} // namespace qx::gainoffset_v3
