// One channel's lookup table as the lookup-table filter applies it: qx::CLutChannel and the table modes.
#pragma once

#include <cstdint>
#include <vector>

namespace qx {

// "LUTMode" values: how a table maps the samples.
enum TLutMode : int {
  lmInterpolated = 0, // value pairs (levels, values) with an interpolation between them
  lmGamma = 1,        // one value per sample value, computed from a gamma curve
  lmDirect = 2,       // one value per sample value, given by the application
};

// "LUTInterpolationMode" values (interpolated mode only).
enum TLutInterpolation : int {
  liThreshold = 0, // a step: the value of the pair at or below the sample
  liLinear = 1,
  liCubic = 2,
};

// One channel's table, made ready once for the lookups of every request
// that uses it: the result for every sample value of an 8-bit and of a
// 16-bit image. Immutable after construction, so requests of any thread
// share it through a pointer to const.
//
// Gamma and direct modes: a sample v below the number of values becomes
// values[v]. Interpolated mode: a sample in [levels[k], levels[k+1]) is
// interpolated between pairs k and k+1 (by the image primitives' lookup
// tables), a sample equal to the last level takes the last value; the pair
// count is that of the shorter array. Every other sample stays as it is.
// Results saturate to 0..255 and 0..65535.
class CLutChannel {
public:
  // Never throws for a bad table: GetStatus tells what the filter raises.
  CLutChannel(int mode, int interpolation, std::vector<int> values, std::vector<int> levels);

  // 0, or the image primitives' status for a table they refuse (too few
  // pairs for the interpolation, an unknown interpolation).
  int GetStatus() const { return m_status; }
  // A table without values maps nothing; the filter refuses it.
  bool IsEmpty() const { return m_values.empty(); }
  // True when the channel was made from the same table (levels count in the
  // interpolated mode only).
  bool Matches(int mode, int interpolation, const std::vector<int>& values, const std::vector<int>& levels) const;

  int GetMode() const { return m_mode; }
  const std::vector<int>& GetValues() const { return m_values; }
  const std::vector<int>& GetLevels() const { return m_levels; }
  // 257 results of the 8-bit lookup through IdentityLevels8 (the last one
  // repeats the result of 255, so that 255 is inside the levels).
  const int* Palette8() const { return m_palette8.data(); }
  // 65536 results, one per 16-bit sample value.
  const uint16_t* Palette16() const { return m_palette16.data(); }

  // The levels 0..256 of the 8-bit lookup: one segment per sample value.
  static const int* IdentityLevels8();
  static constexpr int kLevels8 = 257;

private:
  void BuildDirect();
  void BuildInterpolated();

  int m_mode;
  int m_interpolation;
  std::vector<int> m_values;
  std::vector<int> m_levels;
  std::vector<int> m_palette8;
  std::vector<uint16_t> m_palette16;
  int m_status = 0;
};

} // namespace qx
