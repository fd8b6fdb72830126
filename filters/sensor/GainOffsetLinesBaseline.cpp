// The gain and offset line loops built for x86-64-v2 (SSE4.2).
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "filters/sensor/GainOffsetLines.h"
#include "platform/imgprim/LinePrefetch.h"

namespace qx::gainoffset_v2 {
#include "filters/sensor/GainOffsetLines.inc"
} // namespace qx::gainoffset_v2
