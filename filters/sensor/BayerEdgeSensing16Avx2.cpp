// The interior of the 16-bit edge sensing built for x86-64-v3 (AVX2).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "filters/sensor/BayerEdgeSensing.h"
#include "filters/sensor/BayerRows.h"

namespace qx::bayer::v3 {
#include "filters/sensor/BayerEdgeSensing16.inc"
} // namespace qx::bayer::v3
