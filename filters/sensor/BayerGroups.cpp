// The colour groups of one-channel Bayer data: group means without overflow or a division by an empty group.
#include "filters/sensor/BayerGroups.h"

namespace qx {

void BayerGroupMeans(const uint8_t* pValues, int64_t pitch, int width, int height, int parity, uint32_t means[3]) {
  uint64_t sums[3] = {0, 0, 0};
  uint64_t counts[3] = {0, 0, 0};
  for (int y = 0; y < height; ++y) {
    // The pitch counts bytes, so the row offset is added to the byte pointer before the cast to
    // 32-bit values.
    const auto* line = reinterpret_cast<const uint32_t*>(pValues + y * pitch);
    for (int x = 0; x < width; ++x) {
      const int g = BayerGroup(BayerClass(parity, x, y));
      // The 64-bit sums hold 2^32 pixels of the largest 32-bit value without wrapping.
      sums[g] += line[x];
      ++counts[g];
    }
  }
  // The quotient is at most the group's largest value, so narrowing it loses nothing.
  for (int g = 0; g < 3; ++g) means[g] = counts[g] ? uint32_t(sums[g] / counts[g]) : 0;
}

uint32_t ImageMean(const uint8_t* pValues, int64_t pitch, int width, int height) {
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(pValues + y * pitch);
    for (int x = 0; x < width; ++x) sum += line[x];
  }
  // A negative size counts as 0, since converting it directly to unsigned would give a huge count.
  const uint64_t count = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0);
  return count ? uint32_t(sum / count) : 0;
}

} // namespace qx
