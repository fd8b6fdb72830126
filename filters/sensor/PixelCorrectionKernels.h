// The pixel-correction kernels: the dark-current subtraction and the flat-field gain on one line, 8- and 16-bit,
// and the walk over an image's lines in stripes that both filters use.
#pragma once

#include <cstdint>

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
// min(maximum, (sample x gain[x]) >> bits), the product in 64 bits, for `width` samples.
void MultiplyCorrectionLine8u(uint8_t* pLine, const uint32_t* pGain, int width, int bits, uint32_t maximum);
void MultiplyCorrectionLine16u(uint16_t* pLine, const uint32_t* pGain, int width, int bits, uint32_t maximum);

} // namespace qx
