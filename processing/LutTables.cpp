// The lookup-table step's arithmetic: gamma and interpolated tables of one channel.
#include "processing/LutTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "processing/CFltBase.h"
#include "platform/imgprim/qximgprim.h"

namespace qx {

namespace {

// Builds the tables that turn one channel's input values into output values, either from a gamma
// curve or from value pairs. A mapping word first becomes a table size and a top output value, and
// both builders take their index range and scaling from these two. A depth is at least 1, so the
// size is at least 2 and the divisions by size minus 1 stay valid. The caller owns the table,
// which is resized in place before entries are written.
int Depth(int bits) { return bits >= 1 && bits <= 16 ? bits : 16; }

// A result of double arithmetic as a table entry: truncated toward zero and clamped to 0..max
// (NaN gives 0), without converting a value the integer cannot hold.
int Entry(double y, int max) {
  if (!(y > 0.0)) return 0;
  if (y >= static_cast<double>(max)) return max;
  return static_cast<int>(y);
}

} // namespace

TLutMapping::TLutMapping(int mapping)
    : size(1 << Depth((mapping >> 16) & 0xFFFF)), maxOutput((1 << Depth(mapping & 0xFFFF)) - 1) {}

void CalculateGammaTable(const TGammaParameters& p, const TLutMapping& mapping, std::vector<int>& table) {
  const int n = mapping.size;
  const int m = mapping.maxOutput;
  table.resize(static_cast<size_t>(n));
  const double maxIn = n - 1;
  const double e = 1.0 / p.gamma;
  auto curve = [&](int x) { return (std::pow(x / maxIn, e) * (1.0 + p.alpha) - p.alpha) * m; };
  int first = 0;
  if (p.gammaMode == 1) {
    const int t = std::clamp(p.startThreshold, 1, n - 1);
    // With 8 bits in and out, gamma 2, alpha 0 and T = 64, y(64) is about 127.75 and the slope
    // about 1.996, so entry 32 becomes 63.
    const double slope = curve(t) / t;
    for (int x = 0; x < t; ++x) table[static_cast<size_t>(x)] = Entry(x * slope, m);
    first = t;
  } else if (p.gammaMode != 0) {
    return;
  }
  for (int x = first; x < n; ++x) table[static_cast<size_t>(x)] = Entry(curve(x), m);
}

void CalculateInterpolatedTable(int interpolation, const TLutMapping& mapping, const std::vector<int>& inputs,
                                const std::vector<int>& outputs, int valueCount, std::vector<int>& table) {
  const int n = mapping.size;
  const int m = mapping.maxOutput;
  table.resize(static_cast<size_t>(n));
  const double scale = static_cast<double>(m) / (n - 1);
  // A count of zero or less leaves no pairs, and the closing loop then fills the whole table.
  const int pairs = static_cast<int>(std::min<int64_t>({valueCount, static_cast<int64_t>(inputs.size()),
                                                        static_cast<int64_t>(outputs.size())}));
  // Modes 0 and 1 share this cursor with the loops before and after them, so an input that does
  // not rise above it writes nothing.
  int x = 0;
  auto put = [&](int value) { table[static_cast<size_t>(x++)] = value; };
  if (pairs > 0) {
    while (x < n && x < inputs[0]) put(Entry(x * scale, m));
    switch (interpolation) {
    case 0:
      for (int k = 1; k < pairs; ++k) {
        while (x < n && x < inputs[static_cast<size_t>(k)]) put(std::clamp(outputs[static_cast<size_t>(k - 1)], 0, m));
      }
      break;
    case 1:
      for (int k = 1; k < pairs; ++k) {
        const double in0 = inputs[static_cast<size_t>(k - 1)], in1 = inputs[static_cast<size_t>(k)];
        const double out0 = outputs[static_cast<size_t>(k - 1)], out1 = outputs[static_cast<size_t>(k)];
        // Two pairs at one input make a jump, not a division by zero.
        const double slope = in1 != in0 ? (out1 - out0) / (in1 - in0) : 0.0;
        const double offset = out1 - in1 * slope;
        // The last segment goes one further so that the last input gets its own output; the others
        // leave their end to the next segment.
        const int end = inputs[static_cast<size_t>(k)] + (k == pairs - 1 ? 1 : 0);
        while (x < n && x < end) put(Entry(x * slope + offset, m));
      }
      break;
    case 2: {
      // At most 65536 entries, so the values 0..65535 fit 16 bits.
      std::vector<uint16_t> ramp(static_cast<size_t>(n));
      std::iota(ramp.begin(), ramp.end(), uint16_t{0});
      const int status = ip::LUT_Cubic_16u_C1IR(ramp.data(), 2 * n, ip::Size{n, 1}, outputs.data(), inputs.data(), pairs);
      if (status != ip::StsNoErr) {
        RaiseIPPError("qx::CImageProcFuncLUT::CalculateInterpolatedLUT", status, "(ippiLUT_Cubic_16u_C1IR)");
      }
      // The ramp is unsigned, so only the upper bound needs a clamp. x ends at n, and the closing
      // loop adds nothing.
      for (x = 0; x < n; ++x) table[static_cast<size_t>(x)] = std::min<int>(ramp[static_cast<size_t>(x)], m);
      break;
    }
    // For an unknown mode the closing loop carries on from the cursor, so the table becomes the
    // plain scaling.
    default: break;
    }
  }
  while (x < n) put(Entry(x * scale, m));
}

} // namespace qx
