// The pixel-correction kernels: the variant in use chooses between the line loops of each instruction set.
#include "filters/sensor/PixelCorrectionKernels.h"

#include "driver/CImageLayout2D.h"
#include "foundation/Eqx.h"
#include "platform/imgprim/qximgprim.h"

namespace qx {

#define QX_PIXELCORRECTION_VARIANTS(ret, name, params)                                                                 \
  namespace pixelcorrection_v2 {                                                                                       \
  ret name params;                                                                                                     \
  }                                                                                                                    \
  namespace pixelcorrection_v3 {                                                                                       \
  ret name params;                                                                                                     \
  }
QX_PIXELCORRECTION_VARIANTS(void, SubtractLine8u, (uint8_t*, const int32_t*, int, int32_t))
QX_PIXELCORRECTION_VARIANTS(void, SubtractLine16u, (uint16_t*, const int32_t*, int, int32_t))
QX_PIXELCORRECTION_VARIANTS(void, MultiplyLine8u, (uint8_t*, const uint32_t*, int, int, uint32_t))
QX_PIXELCORRECTION_VARIANTS(void, MultiplyLine16u, (uint16_t*, const uint32_t*, int, int, uint32_t))
#undef QX_PIXELCORRECTION_VARIANTS

void CheckWholeSamples(const char* name, const void* pData, int64_t pitch, BufferPixelFormat format) {
  if (CImageLayout2D::GetChannelBitDepth(format, 0) <= 8) return;
  if ((reinterpret_cast<uintptr_t>(pData) | uintptr_t(pitch)) & 1u) {
    throw EImageProcessing(std::string(name) + ": the lines of 16-bit samples do not start at whole samples");
  }
}

namespace {
bool Avx2() { return ip::CurrentVariant() == ip::Variant::Avx2; }
} // namespace

void SubtractCorrectionLine8u(uint8_t* p, const int32_t* c, int width, int32_t maximum) {
  Avx2() ? pixelcorrection_v3::SubtractLine8u(p, c, width, maximum) : pixelcorrection_v2::SubtractLine8u(p, c, width, maximum);
}
void SubtractCorrectionLine16u(uint16_t* p, const int32_t* c, int width, int32_t maximum) {
  Avx2() ? pixelcorrection_v3::SubtractLine16u(p, c, width, maximum)
         : pixelcorrection_v2::SubtractLine16u(p, c, width, maximum);
}
void MultiplyCorrectionLine8u(uint8_t* p, const uint32_t* g, int width, int bits, uint32_t maximum) {
  Avx2() ? pixelcorrection_v3::MultiplyLine8u(p, g, width, bits, maximum)
         : pixelcorrection_v2::MultiplyLine8u(p, g, width, bits, maximum);
}
void MultiplyCorrectionLine16u(uint16_t* p, const uint32_t* g, int width, int bits, uint32_t maximum) {
  Avx2() ? pixelcorrection_v3::MultiplyLine16u(p, g, width, bits, maximum)
         : pixelcorrection_v2::MultiplyLine16u(p, g, width, bits, maximum);
}

} // namespace qx
