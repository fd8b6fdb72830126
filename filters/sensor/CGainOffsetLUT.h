// The Bayer step's gain and offset tables: qx::CGainOffsetLUT.
#pragma once

#include <cstdint>
#include <vector>

namespace qx {

// Red, green and blue gains and offsets, the three 16-bit look-up tables
// built from them for one sample depth, and the Bayer parity of the frame
// being converted. The Bayer-conversion step owns one and shares it among
// the Bayer filters of all its requests; the chain runs one image at a time,
// so it has no lock. Colour index 0 is red, 1 green, 2 blue.
class CGainOffsetLUT {
public:
  enum TColour : int { red = 0, green = 1, blue = 2 };

  // Gains 1.0, offsets 0.0, tables built for 8 bits.
  CGainOffsetLUT();

  // Records `bits` and rebuilds the three tables: entry i of colour c is
  // trunc(i x gain[c] + offset[c]) clamped to 0 .. 2^bits - 1. A depth
  // outside 1 .. 16 is taken as 16.
  void Build(int bits);

  int GetBits() const { return m_bits; }
  // The largest valid index (2^bits - 1).
  int GetMaxIndex() const { return (1 << m_bits) - 1; }
  const uint16_t* GetTable(int colour) const { return m_tables[colour].data(); }
  double GetGain(int colour) const { return m_gains[colour]; }
  double GetOffset(int colour) const { return m_offsets[colour]; }
  void SetGain(int colour, double gain) { m_gains[colour] = gain; }
  void SetOffset(int colour, double offset) { m_offsets[colour] = offset; }
  // True when all three gains are exactly 1.0 (the unity-gain kernels run).
  bool HasUnityGains() const { return m_gains[0] == 1.0 && m_gains[1] == 1.0 && m_gains[2] == 1.0; }
  int GetParity() const { return m_parity; }
  void SetParity(int parity) { m_parity = parity; }
  uint32_t GetFlags() const { return m_flags; }

private:
  std::vector<uint16_t> m_tables[3];
  int m_bits = 8;
  double m_gains[3] = {1.0, 1.0, 1.0};
  double m_offsets[3] = {0.0, 0.0, 0.0};
  int m_parity = 0;
  uint32_t m_flags = 0;
};

} // namespace qx
