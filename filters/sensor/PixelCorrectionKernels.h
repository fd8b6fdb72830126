// The pixel-correction kernels: the dark-current subtraction and the flat-field gain on one line, 8- and 16-bit,
// and the stripe-free parallel line walk both filters use.
#pragma once

#include <cstdint>

#include "driver/BufferPixelFormat.h"

namespace qx {

// Throws qx::EImageProcessing ("<name>: ...") unless the lines of `format` samples from `pData`, `pitch` bytes apart,
// start on whole samples (16-bit samples at even addresses).
void CheckWholeSamples(const char* name, const void* pData, int64_t pitch, BufferPixelFormat format);

// sample - correction[x], clamped to 0 .. maximum, for `width` samples.
void SubtractCorrectionLine8u(uint8_t* pLine, const int32_t* pCorrection, int width, int32_t maximum);
void SubtractCorrectionLine16u(uint16_t* pLine, const int32_t* pCorrection, int width, int32_t maximum);
// min(maximum, (sample x gain[x]) >> bits), the product in 64 bits, for `width` samples.
void MultiplyCorrectionLine8u(uint8_t* pLine, const uint32_t* pGain, int width, int bits, uint32_t maximum);
void MultiplyCorrectionLine16u(uint16_t* pLine, const uint32_t* pGain, int width, int bits, uint32_t maximum);

} // namespace qx
