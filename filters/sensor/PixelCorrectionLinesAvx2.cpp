// The pixel-correction line loops built for x86-64-v3 (AVX2).
#include <algorithm>
#include <cstdint>

#include "platform/imgprim/LinePrefetch.h"

namespace qx::pixelcorrection_v3 {
#include "filters/sensor/PixelCorrectionLines.inc"
} // namespace qx::pixelcorrection_v3
