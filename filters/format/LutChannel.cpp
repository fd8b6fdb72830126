// One channel's lookup table: the results for every 8-bit and 16-bit sample value, made once.
#include "filters/format/LutChannel.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "platform/imgprim/qximgprim.h"

namespace qx {

namespace {

int Clamp(int64_t v, int max) { return static_cast<int>(std::clamp<int64_t>(v, 0, max)); }

// True when a sample equal to `v` lies in one of the segments [levels[k], levels[k+1]).
bool InsideSegments(const int* levels, int count, int v) {
  for (int k = 0; k + 1 < count; ++k) {
    if (levels[k] <= v && v < levels[k + 1]) return true;
  }
  return false;
}

} // namespace

const int* CLutChannel::IdentityLevels8() {
  // Built once, before any thread can see it (a function-local static).
  static const std::array<int, kLevels8> levels = [] {
    std::array<int, kLevels8> a{};
    std::iota(a.begin(), a.end(), 0);
    return a;
  }();
  return levels.data();
}

CLutChannel::CLutChannel(int mode, int interpolation, std::vector<int> values, std::vector<int> levels)
    : m_mode(mode), m_interpolation(interpolation), m_values(std::move(values)), m_palette8(kLevels8),
      m_palette16(65536) {
  // Levels are kept for the interpolated mode only; in the other modes GetLevels stays empty and
  // Matches ignores the levels it is given.
  if (mode == lmInterpolated) {
    m_levels = std::move(levels);
  }
  // Both palettes start as the identity, so a sample that the table does not cover keeps its
  // value, and a table without values leaves them so.
  std::iota(m_palette8.begin(), m_palette8.end(), 0);
  std::iota(m_palette16.begin(), m_palette16.end(), uint16_t{0});
  if (!m_values.empty()) {
    if (mode == lmInterpolated) {
      BuildInterpolated();
    } else {
      BuildDirect();
    }
  }
  // Must follow the build, which may change entry 255 and never writes entry 256.
  m_palette8[256] = m_palette8[255];
}

bool CLutChannel::Matches(int mode, int interpolation, const std::vector<int>& values,
                          const std::vector<int>& levels) const {
  if (mode != m_mode || values != m_values) return false;
  return mode != lmInterpolated || (interpolation == m_interpolation && levels == m_levels);
}

void CLutChannel::BuildDirect() {
  const size_t n = m_values.size();
  // The same value saturates separately for each depth: values[10] = 300 gives 255 in the 8-bit
  // palette and 300 in the 16-bit one; a negative value gives 0 in both.
  for (size_t v = 0; v < std::min<size_t>(n, 256); ++v) m_palette8[v] = Clamp(m_values[v], 255);
  for (size_t v = 0; v < std::min<size_t>(n, 65536); ++v) m_palette16[v] = static_cast<uint16_t>(Clamp(m_values[v], 65535));
}

void CLutChannel::BuildInterpolated() {
  const int count = static_cast<int>(std::min(m_values.size(), m_levels.size()));
  const int* values = m_values.data();
  const int* levels = m_levels.data();
  // The primitives map an image in place, so a one-line image holding every sample value once
  // turns into the table itself. The 8-bit ramp needs its own bytes because m_palette8 holds ints;
  // the 16-bit one is mapped directly in m_palette16.
  std::array<uint8_t, 256> ramp8{};
  std::iota(ramp8.begin(), ramp8.end(), uint8_t{0});
  uint16_t* ramp16 = m_palette16.data();
  const ip::Size row8{256, 1};
  const ip::Size row16{65536, 1};
  // Starting from an error makes an unknown interpolation, which calls no primitive, end in the
  // failure branch below.
  int s8 = ip::StsBadArgErr;
  int s16 = ip::StsBadArgErr;
  switch (m_interpolation) {
  case liThreshold:
    s8 = ip::LUT_8u_C1IR(ramp8.data(), 256, row8, values, levels, count);
    s16 = ip::LUT_16u_C1IR(ramp16, 2 * 65536, row16, values, levels, count);
    break;
  case liLinear:
    s8 = ip::LUT_Linear_8u_C1IR(ramp8.data(), 256, row8, values, levels, count);
    s16 = ip::LUT_Linear_16u_C1IR(ramp16, 2 * 65536, row16, values, levels, count);
    break;
  case liCubic:
    s8 = ip::LUT_Cubic_8u_C1IR(ramp8.data(), 256, row8, values, levels, count);
    s16 = ip::LUT_Cubic_16u_C1IR(ramp16, 2 * 65536, row16, values, levels, count);
    break;
  default: break;
  }
  if (s8 != ip::StsNoErr || s16 != ip::StsNoErr) {
    m_status = s8 != ip::StsNoErr ? s8 : s16;
    // The 16-bit lookup may already have rewritten its palette, while m_palette8 is still the
    // identity because ramp8 is copied only at the end.
    std::iota(m_palette16.begin(), m_palette16.end(), uint16_t{0});
    return;
  }
  // The primitives' segments end before the last level: the last pair maps its own level.
  const int last = levels[count - 1];
  // With levels {0, 100, 200}, sample 200 takes values[2] here. With unordered levels such as {0,
  // 300, 100}, 100 already lies in the first segment and keeps its interpolated result.
  if (!InsideSegments(levels, count, last)) {
    // The range checks keep the index inside each ramp: a last level of 1000 is set in the 16-bit
    // table only.
    if (last >= 0 && last <= 255) ramp8[last] = static_cast<uint8_t>(Clamp(values[count - 1], 255));
    if (last >= 0 && last <= 65535) ramp16[last] = static_cast<uint16_t>(Clamp(values[count - 1], 65535));
  }
  std::copy(ramp8.begin(), ramp8.end(), m_palette8.begin());
}

} // namespace qx
