// The lookup-table step's arithmetic: table size and range of a mapping, the gamma and the interpolated tables.
#pragma once

#include <vector>

namespace qx {

// A "LUTMapping..." value: input bits in the upper 16 bits, output bits in
// the lower 16 (0xC000C is "12To12"). Depths outside 1..16 count as 16 (a
// mapping no dictionary offers), so a table never passes 65536 entries.
struct TLutMapping {
  explicit TLutMapping(int mapping);
  int size;      // N: 2 to the power of the input depth
  int maxOutput; // M: 2 to the power of the output depth, minus 1
};

// The parameters of a channel's gamma table.
struct TGammaParameters {
  int gammaMode = 0;      // 0 "Standard", 1 "LinearStart"
  double gamma = 1.0;     // "Gamma"
  double alpha = 0.0;     // "GammaAlpha"
  int startThreshold = 12; // "GammaStartThreshold" (LinearStart only)
  bool operator==(const TGammaParameters&) const = default;
};

// Fills `table` with N entries: y(x) = ((x / (N - 1))^(1 / gamma) * (1 + alpha) - alpha) * M, truncated
// toward zero and clamped to 0..M. "LinearStart" replaces the entries below the threshold T by the
// straight line from 0 to y(T) (x * y(T) / T, truncated and clamped); T is taken inside 1..N-1, so that
// no entry outside the table is written. Any other gamma mode leaves the table's values (entries added
// by the resize are 0).
void CalculateGammaTable(const TGammaParameters& parameters, const TLutMapping& mapping, std::vector<int>& table);

// Fills `table` with N entries from the value pairs (inputs[k], outputs[k]), k below the smallest of
// `valueCount` and both arrays' sizes: below the first pair and above the last every input maps to the
// same relative place of the output range (x * M / (N - 1)); between pairs by `interpolation`:
// 0 "Threshold" the output of the pair below (the last output is not used), 1 "Linear" the straight line
// through both pairs (the last segment includes its end), 2 "Cubic" the image primitives' cubic lookup
// (throws qx::EImageProcessing when it refuses the pairs, such as fewer than four); every result is
// truncated and clamped to 0..M, and nothing outside the table or the arrays is touched.
void CalculateInterpolatedTable(int interpolation, const TLutMapping& mapping, const std::vector<int>& inputs,
                                const std::vector<int>& outputs, int valueCount, std::vector<int>& table);

} // namespace qx
