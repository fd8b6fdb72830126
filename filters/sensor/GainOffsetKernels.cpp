// The gain and offset kernels: building a program and running it over an image's stripes.
#include "filters/sensor/GainOffsetKernels.h"

#include <algorithm>
#include <cmath>

#include "filters/sensor/GainOffsetLines.h"
#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"

namespace qx {

namespace {

// Turns offsets and gains into lane tables and runs them over the lines of an image.
// InitGainOffsetProgram has to come first, because the setters clamp against the typeMax and
// maximum it stores; each setter then fills its lanes, picks a saturation cap and switches its
// pass on only if it would change a sample. The run functions split the image into stripes and
// hand each one to the AVX2 or the baseline line loops. The Bayer entry points do all of this in
// one call.
void ClearOffsets(TOffsetLanes& o, uint32_t typeMax) {
  std::fill(std::begin(o.add), std::end(o.add), 0u);
  std::fill(std::begin(o.sub), std::end(o.sub), 0u);
  o.cap = typeMax;
}

// Fills `o` from a pattern; true when any value is not 0.
bool FillOffsets(const TGainOffsetProgram& program, TOffsetLanes& o, const int* values, int period) {
  bool any = false;
  bool positive = false;
  for (int k = 0; k < kGainOffsetLanes; ++k) {
    // Widened to 64 bits so that negating the lowest int below cannot overflow.
    const int64_t v = values[k % period];
    o.add[k] = v > 0 ? static_cast<uint32_t>(std::min<int64_t>(v, program.typeMax)) : 0u;
    o.sub[k] = v < 0 ? static_cast<uint32_t>(std::min<int64_t>(-v, program.typeMax)) : 0u;
    any = any || v != 0;
    positive = positive || v > 0;
  }
  // Only a pass that adds can push a sample above the maximum. With 12-bit samples in 16 bits, a
  // positive offset caps at 4095, while a purely negative pattern keeps 65535.
  o.cap = positive && program.maximum < program.typeMax ? program.maximum : program.typeMax;
  return any;
}

// The line function is a template argument, so one driver serves both sample sizes. An image
// without data or with an empty side returns before stripes are computed.
template <int Lines(const TGainOffsetProgram&, const TSampleImage&, int, int)>
void RunStriped(const TGainOffsetProgram& program, const TSampleImage& image) {
  if (image.pData == nullptr || image.width <= 0 || image.height <= 0) {
    return;
  }
  const ImageStripeInfo info = CalculateImageStripes(ModuleProcessorCount(), image.width, image.height);
  ForEachImageStripe(info, [&](int first, int lines) { return Lines(program, image, first, lines); });
}

// Both callables do the same work and only the selected one is called. The constant 0 is what the
// line functions pass on as their stripe's result.
template <class F2, class F3>
int RunVariant(F2 v2, F3 v3) {
  if (ip::CurrentVariant() == ip::Variant::Avx2) {
    v3();
  } else {
    v2();
  }
  return 0;
}

int Lines8u(const TGainOffsetProgram& pr, const TSampleImage& im, int first, int lines) {
  return RunVariant([&] { gainoffset_v2::RunLines8u(pr, im, first, lines); },
                    [&] { gainoffset_v3::RunLines8u(pr, im, first, lines); });
}
int Lines16u(const TGainOffsetProgram& pr, const TSampleImage& im, int first, int lines) {
  return RunVariant([&] { gainoffset_v2::RunLines16u(pr, im, first, lines); },
                    [&] { gainoffset_v3::RunLines16u(pr, im, first, lines); });
}

// Builds and runs a gains-only program. An invalid parity already fails for the first line set,
// before any sample is touched.
bool BayerGains(const TSampleImage& image, int parity, const double gains[4], int bytes, uint32_t maximum) {
  TGainOffsetProgram program;
  InitGainOffsetProgram(program, bytes, maximum);
  for (int set = 0; set < 2; ++set) {
    int first = 0;
    int second = 0;
    if (!BayerLinePair(parity, set == 0, first, second)) {
      return false;
    }
    const uint32_t pair[2] = {GainMultiplier(gains[first], program.typeMax),
                              GainMultiplier(gains[second], program.typeMax)};
    // The two channels alternate along the line, so the pair is repeated to make a pattern of
    // four, the pattern length the tail rule is defined for.
    const uint32_t pattern[4] = {pair[0], pair[1], pair[0], pair[1]};
    SetGains(program, set, pattern, 4);
  }
  program.tail = true;
  if (bytes == 1) {
    RunGainOffsetProgram8u(program, image);
  } else {
    RunGainOffsetProgram16u(program, image);
  }
  return true;
}

} // namespace

// Puts every lane at its neutral value (offset 0, multiplier 16) and turns all passes off. A
// maximum above the sample type's range is lowered to it.
void InitGainOffsetProgram(TGainOffsetProgram& program, int bytes, uint32_t maximum) {
  program.typeMax = bytes == 1 ? 0xFFu : 0xFFFFu;
  program.maximum = std::min(maximum, program.typeMax);
  ClearOffsets(program.master, program.typeMax);
  for (int set = 0; set < 2; ++set) {
    ClearOffsets(program.offset[set], program.typeMax);
    std::fill(std::begin(program.gain[set].mul), std::end(program.gain[set].mul), 16u);
    program.gain[set].cap = program.typeMax;
    program.runGain[set] = false;
    program.runOffset[set] = false;
  }
  program.runMaster = false;
  program.tail = false;
}

void SetMasterOffset(TGainOffsetProgram& program, const int* values, int period) {
  program.runMaster = FillOffsets(program, program.master, values, period);
}

void SetChannelOffsets(TGainOffsetProgram& program, int lineSet, const int* values, int period) {
  for (int set = 0; set < 2; ++set) {
    // Line set -1 matches both sets; a set that is not addressed keeps its earlier lanes and flag.
    if (lineSet == -1 || lineSet == set) {
      program.runOffset[set] = FillOffsets(program, program.offset[set], values, period);
    }
  }
}

void SetGains(TGainOffsetProgram& program, int lineSet, const uint32_t* multipliers, int period) {
  for (int set = 0; set < 2; ++set) {
    if (lineSet != -1 && lineSet != set) continue;
    TGainLanes& g = program.gain[set];
    bool any = false;
    bool above = false;
    for (int k = 0; k < kGainOffsetLanes; ++k) {
      // The pattern repeats over all 48 lanes: with period 3, lanes 0, 3, 6 and so on share the
      // first multiplier.
      const uint32_t m = std::min(multipliers[k % period], program.typeMax);
      g.mul[k] = m;
      any = any || m != 16;
      above = above || m > 16;
    }
    // Multipliers up to 16 cannot raise a sample, so the lower cap is needed only if one exceeds
    // 16.
    g.cap = above && program.maximum < program.typeMax ? program.maximum : program.typeMax;
    program.runGain[set] = any;
  }
}

uint32_t GainMultiplier(double gain, uint32_t typeMax) {
  const double m = std::trunc(gain * 16.0);
  // Written as a negated comparison so that NaN, for which every comparison is false, gives 0
  // along with zero and negative gains.
  if (!(m > 0.0)) {
    return 0;
  }
  // Compared before the cast, since converting a double beyond the integer's range is undefined. A
  // gain of 1.99 gives 31.84, hence 31; a gain of 20 gives 320, which becomes 255 for 8-bit
  // samples.
  return m >= double(typeMax) ? typeMax : static_cast<uint32_t>(m);
}

bool BayerLinePair(int parity, bool evenLines, int& first, int& second) {
  // Indexed by parity, then even or odd lines, then position in the line. Parity 0 reads green,
  // red (1, 0) on even lines and blue, green (2, 3) on odd ones.
  static constexpr int kPairs[4][2][2] = {{{1, 0}, {2, 3}}, {{0, 1}, {3, 2}}, {{2, 3}, {1, 0}}, {{3, 2}, {0, 1}}};
  if (parity < 0 || parity > 3) {
    return false;
  }
  first = kPairs[parity][evenLines ? 0 : 1][0];
  second = kPairs[parity][evenLines ? 0 : 1][1];
  return true;
}

void RunGainOffsetProgram8u(const TGainOffsetProgram& program, const TSampleImage& image) {
  RunStriped<Lines8u>(program, image);
}
void RunGainOffsetProgram16u(const TGainOffsetProgram& program, const TSampleImage& image) {
  RunStriped<Lines16u>(program, image);
}
void RunGainOffsetLines8u(const TGainOffsetProgram& program, const TSampleImage& image, int firstLine, int lines) {
  Lines8u(program, image, firstLine, lines);
}
void RunGainOffsetLines16u(const TGainOffsetProgram& program, const TSampleImage& image, int firstLine, int lines) {
  Lines16u(program, image, firstLine, lines);
}

bool ApplyBayerGains8u(const TSampleImage& image, int parity, const double gains[4]) {
  return BayerGains(image, parity, gains, 1, 0xFF);
}
bool ApplyBayerGains16u(const TSampleImage& image, int parity, const double gains[4], uint32_t maximum) {
  return BayerGains(image, parity, gains, 2, maximum);
}

} // namespace qx
