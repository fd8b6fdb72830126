// The gain and offset line loops of every instruction-set variant.
#pragma once

#include "filters/sensor/GainOffsetKernels.h"

namespace qx {
namespace gainoffset_v2 {
// x86-64-v2 (SSE4.2).
void RunLines8u(const TGainOffsetProgram& pr, const TSampleImage& im, int first, int lines);
void RunLines16u(const TGainOffsetProgram& pr, const TSampleImage& im, int first, int lines);
} // namespace gainoffset_v2
namespace gainoffset_v3 {
// x86-64-v3 (AVX2).
void RunLines8u(const TGainOffsetProgram& pr, const TSampleImage& im, int first, int lines);
void RunLines16u(const TGainOffsetProgram& pr, const TSampleImage& im, int first, int lines);
} // namespace gainoffset_v3
} // namespace qx
