// The linear demosaic's inner loop built for x86-64-v3 (AVX2).
#include <type_traits>

#include "filters/sensor/BayerLinearRun.h"

namespace qx::bayer::v3 {
#include "filters/sensor/BayerLinearRun.inc"
} // namespace qx::bayer::v3
