// The Mono12Packed_V2 pair kernels built for x86-64-v3 (AVX2).
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "filters/format/Mono12PackedRows.h"

namespace qx::mono12rows_v3 {
#include "filters/format/Mono12PackedRows.inc"
} // namespace qx::mono12rows_v3
