// The pixel-correction kernels: the dark-current subtraction and the flat-field gain on one line, 8- and 16-bit,
// and the walk over an image's lines in stripes that both filters use.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/BufferPixelFormat.h"
#include "platform/imgprim/ImageStripes.h"

namespace qx {

// Throws qx::EImageProcessing ("<name>: ...") unless the lines of `format` samples from `pData`, `pitch` bytes apart,
// start on whole samples (16-bit samples at even addresses).
void CheckWholeSamples(const char* name, const void* pData, int64_t pitch, BufferPixelFormat format);

// Runs perLine(r) for every line r of a width x height image, over the module's stripes (stripes without lines
// skipped). perLine must not throw.
template <class F>
void ForEachLine(int width, int height, F&& perLine) {
  if (width <= 0 || height <= 0) return;
  ForEachImageStripe(CalculateImageStripes(ModuleProcessorCount(), width, height), [&](int first, int lines) {
    for (int r = first; r < first + lines; ++r) perLine(r);
    return 0;
  });
}

// sample - correction[x], clamped to 0 .. maximum, for `width` samples.
void SubtractCorrectionLine8u(uint8_t* pLine, const int32_t* pCorrection, int width, int32_t maximum);
void SubtractCorrectionLine16u(uint16_t* pLine, const int32_t* pCorrection, int width, int32_t maximum);
// The same for a narrow copy of the correction (qx::TNarrowCorrection): sample - correction[x] in saturating lanes.
void SubtractCorrectionLine8u(uint8_t* pLine, const int8_t* pCorrection, int width, int32_t maximum);
void SubtractCorrectionLine8u(uint8_t* pLine, const int16_t* pCorrection, int width, int32_t maximum);
void SubtractCorrectionLine16u(uint16_t* pLine, const int8_t* pCorrection, int width, int32_t maximum);
void SubtractCorrectionLine16u(uint16_t* pLine, const int16_t* pCorrection, int width, int32_t maximum);
// min(maximum, (sample x gain[x]) >> bits), the product in 64 bits, for `width` samples.
void MultiplyCorrectionLine8u(uint8_t* pLine, const uint32_t* pGain, int width, int bits, uint32_t maximum);
void MultiplyCorrectionLine16u(uint16_t* pLine, const uint32_t* pGain, int width, int bits, uint32_t maximum);
// The same for a narrow copy of the gains (qx::TNarrowCorrection), in 16-bit lanes; `bits` 1 .. 16.
void MultiplyCorrectionLine8u(uint8_t* pLine, const uint16_t* pGain, int width, int bits, uint32_t maximum);
void MultiplyCorrectionLine16u(uint16_t* pLine, const uint16_t* pGain, int width, int bits, uint32_t maximum);

// A copy of a correction image in the narrowest type that keeps every correction of samples of 0 .. `maximum`
// exact. Dark-current deviations: clamped to -maximum .. maximum (which changes no result), in 8 bits when they all
// fit (whatever the samples' width: a cold frame's subtraction then reads half the bytes of a 16-bit copy, and a
// 12 MP copy stays in the last-level cache from frame to frame), else in 16 bits when they all fit. Flat-field gains: clamped to maximum x 2^bits (a
// larger gain saturates every sample but 0 already), in 16 bits unsigned when they all fit (8-bit samples always).
// Else none (bits 0: the 32-bit values serve). Lines follow each other without padding. `current` says whether it
// was made from the correction image as it is now: whoever changes that image clears it.
struct TNarrowCorrection {
  int bits = 0; // 8, 16, or 0: no copy
  int width = 0;
  int height = 0;
  int32_t maximum = 0;
  bool current = false;
  std::vector<int8_t> values8;
  std::vector<int16_t> values16;
  std::vector<uint16_t> gains16;

  bool Fits(int w, int h, int32_t m) const { return current && width == w && height == h && maximum == m; }
  const int8_t* Line8(int r) const { return values8.data() + int64_t(r) * width; }
  const int16_t* Line16(int r) const { return values16.data() + int64_t(r) * width; }
  const uint16_t* Gains16(int r) const { return gains16.data() + int64_t(r) * width; }
};

// Makes `copy` from the width x height correction values at `pValues`, lines `pitch` bytes apart, for samples of
// 0 .. `maximum` (its lines in the module's stripes); `copy` is current afterwards.
void BuildNarrowCorrection(const int32_t* pValues, int64_t pitch, int width, int height, int32_t maximum,
                           TNarrowCorrection& copy);
// The same for flat-field gains with `bits` fractional bits for samples of 0 .. 2^bits - 1.
void BuildNarrowGains(const uint32_t* pGains, int64_t pitch, int width, int height, int bits, TNarrowCorrection& copy);

} // namespace qx
