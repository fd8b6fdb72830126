// The gain and offset kernels: a per-sample program of offset, gain and offset built once per image, and the stripe
// driver that runs it in place over 8- or 16-bit sample lines, patterns of up to four positions and Bayer line sets.
#pragma once

#include <cstdint>

namespace qx {

// Samples in place: `width` samples per line (a pixel of three samples counts three), lines `pitch` bytes apart.
struct TSampleImage {
  uint8_t* pData = nullptr;
  int64_t pitch = 0;
  int width = 0;
  int height = 0;
};

// Lanes of a program: a multiple of every pattern period (1, 3 and 4).
inline constexpr int kGainOffsetLanes = 48;

// One offset pass: `add[k]` is added to (saturating at `cap`) and `sub[k]` taken from (saturating at 0) the
// sample at lane k. The cap is the sample maximum when the pass adds anything and clips, else the type's maximum.
struct TOffsetLanes {
  uint32_t add[kGainOffsetLanes];
  uint32_t sub[kGainOffsetLanes];
  uint32_t cap;
};

// One gain pass: sample x multiplier / 16 rounded half to even and saturated at `cap`; multiplier 16 is 1.0.
struct TGainLanes {
  uint32_t mul[kGainOffsetLanes];
  uint32_t cap;
};

// What every sample of an image goes through, in this order: the master offset, the gain, the channel offset.
// Lane tables are indexed by sample position in the line modulo the lane count; line set 0 serves the even lines
// and set 1 the odd lines (the same for anything but Bayer data). In a pattern of four with a tail (`tail`), the
// last width mod 4 samples of a line take the multiplier of their position and truncate instead of rounding,
// clipped at `maximum` (the scalar rule of a line's tail).
struct TGainOffsetProgram {
  TOffsetLanes master;
  TGainLanes gain[2];
  TOffsetLanes offset[2];
  bool runMaster = false;
  bool runGain[2] = {false, false};
  bool runOffset[2] = {false, false};
  bool tail = false;
  uint32_t maximum = 0; // the samples' largest value
  uint32_t typeMax = 0; // 255 or 65535
};

// The builders. `bytes` is the sample size (1 or 2), `maximum` the samples' largest value (2^bits - 1).
// A fresh program changes nothing.
void InitGainOffsetProgram(TGainOffsetProgram& program, int bytes, uint32_t maximum);
// The master offset: a pattern of `period` values (1 for every sample; 4 leaves the fourth sample of a pixel
// alone with a value 0 there).
void SetMasterOffset(TGainOffsetProgram& program, const int* values, int period);
// A pattern of `period` values (1, 3 or 4) for line set `lineSet` (0, 1, or -1 for both): `values[k]` belongs to
// position k of the pattern. A value 0 changes nothing; at least one positive value makes the add pass clip at the
// maximum (16-bit samples below 16 bits).
void SetChannelOffsets(TGainOffsetProgram& program, int lineSet, const int* values, int period);
// The same for multipliers in sixteenths, saturated to the sample type (0 to 255, or 0 to 65535). The pass runs
// unless every multiplier is 16; it clips at the maximum when any multiplier exceeds 16.
void SetGains(TGainOffsetProgram& program, int lineSet, const uint32_t* multipliers, int period);
// Multiplier of a gain: trunc(gain x 16), saturated to 0 .. `typeMax` (NaN gives 0).
uint32_t GainMultiplier(double gain, uint32_t typeMax);

// The (first, second) channels of a Bayer line set: parity 0 Green-red, 1 Red-green, 2 Blue-green, 3 Green-blue;
// channel 0 red, 1 green of the red lines, 2 blue, 3 green of the blue lines. False for any other parity.
bool BayerLinePair(int parity, bool evenLines, int& first, int& second);

// Runs the program on the image in place, over its stripes (the module's stripe rule) in one parallel loop;
// stripes without lines are skipped. Pure work: nothing fails, nothing is allocated, nothing is thrown.
void RunGainOffsetProgram8u(const TGainOffsetProgram& program, const TSampleImage& image);
void RunGainOffsetProgram16u(const TGainOffsetProgram& program, const TSampleImage& image);
// One thread, the lines [firstLine, firstLine + lines) alone (what a stripe runs).
void RunGainOffsetLines8u(const TGainOffsetProgram& program, const TSampleImage& image, int firstLine, int lines);
void RunGainOffsetLines16u(const TGainOffsetProgram& program, const TSampleImage& image, int firstLine, int lines);

// The gains of a one-channel Bayer image (`image.width` pixels per line): `gains[c]` for channel c as above, each
// line set with its pair repeated, a tail of width mod 4 pixels. The Bayer conversion's gain step calls these.
// False (nothing changed) for a parity outside 0 .. 3.
bool ApplyBayerGains8u(const TSampleImage& image, int parity, const double gains[4]);
bool ApplyBayerGains16u(const TSampleImage& image, int parity, const double gains[4], uint32_t maximum);

} // namespace qx
