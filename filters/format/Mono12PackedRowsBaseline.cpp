// The Mono12Packed_V2 pair kernels built for x86-64-v2.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "filters/format/Mono12PackedRows.h"

namespace qx::mono12rows_v2 {
#include "filters/format/Mono12PackedRows.inc"
} // namespace qx::mono12rows_v2
