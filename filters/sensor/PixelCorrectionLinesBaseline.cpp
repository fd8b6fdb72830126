// The pixel-correction line loops built for x86-64-v2 (SSE4.2).
#include <algorithm>
#include <cstdint>

#include "platform/imgprim/LinePrefetch.h"

namespace qx::pixelcorrection_v2 {
#include "filters/sensor/PixelCorrectionLines.inc"
} // namespace qx::pixelcorrection_v2
