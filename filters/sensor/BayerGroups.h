// The colour groups of one-channel Bayer data used by the sensor corrections' calibrations.
#pragma once

#include <cstdint>

namespace qx {

// The class of the pixel at (x, y) for parity p (0 Green-red, 1 Red-green, 2 Blue-green, 3 Green-blue): p XOR
// (x AND 1) XOR 2 (y AND 1), which is 1 for red, 2 for blue and 0 or 3 for green.
inline int BayerClass(int parity, int x, int y) { return parity ^ (x & 1) ^ ((y & 1) << 1); }
// The colour group of a class: 0 red, 1 green, 2 blue.
inline int BayerGroup(int bayerClass) { return bayerClass == 1 ? 0 : (bayerClass == 2 ? 2 : 1); }

// Integer means floor(sum / count) of the three colour groups of a width x height image of 32-bit values (lines
// `pitch` bytes apart); a group without pixels has the mean 0.
void BayerGroupMeans(const uint8_t* pValues, int64_t pitch, int width, int height, int parity, uint32_t means[3]);
// The integer mean of every value of the image; 0 without pixels.
uint32_t ImageMean(const uint8_t* pValues, int64_t pitch, int width, int height);

} // namespace qx
