// The gain and offset tables of the Bayer step: building them from gains and offsets.
#include "filters/sensor/CGainOffsetLUT.h"

#include <cmath>

namespace qx {

CGainOffsetLUT::CGainOffsetLUT() { Build(8); }

void CGainOffsetLUT::Build(int bits) {
  if (bits < 1 || bits > 16) {
    bits = 16;
  }
  m_bits = bits;
  const size_t size = size_t{1} << bits;
  const double maximum = static_cast<double>(size - 1);
  for (int c = 0; c < 3; ++c) {
    std::vector<uint16_t>& table = m_tables[c];
    if (table.size() != size) {
      table.assign(size, 0);
    }
    for (size_t i = 0; i < size; ++i) {
      const double v = std::trunc(static_cast<double>(i) * m_gains[c] + m_offsets[c]);
      // NaN (from a NaN gain) lands on 0 like every value below the range.
      table[i] = static_cast<uint16_t>(!(v > 0.0) ? 0.0 : (v > maximum ? maximum : v));
    }
  }
}

} // namespace qx
