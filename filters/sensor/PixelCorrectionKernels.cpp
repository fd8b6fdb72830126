// The pixel-correction kernels: the variant in use chooses between the line loops of each instruction set.
#include "filters/sensor/PixelCorrectionKernels.h"

#include <algorithm>

#include "driver/CImageLayout2D.h"
#include "foundation/Eqx.h"
#include "platform/imgprim/qximgprim.h"

namespace qx {

// Forwards each line operation to the AVX2 or the baseline build of the same loop and prepares
// narrow copies of correction images for those loops. A builder first scans the whole image for
// its clamped range, then picks the narrowest element type that holds it, sizes the buffers and
// fills them line by line over the stripes. The copy's bits field tells the caller which overload
// to use: the 8-bit or 16-bit copy, or the original 32-bit values when it is 0. This macro
// declares one function in both variant namespaces, so their signatures cannot drift apart.
#define QX_PIXELCORRECTION_VARIANTS(ret, name, params)                                                                 \
  namespace pixelcorrection_v2 {                                                                                       \
  ret name params;                                                                                                     \
  }                                                                                                                    \
  namespace pixelcorrection_v3 {                                                                                       \
  ret name params;                                                                                                     \
  }
// The narrow loops share one name per sample size and are told apart by the type of the correction
// pointer, int8_t or int16_t.
QX_PIXELCORRECTION_VARIANTS(void, SubtractLine8u, (uint8_t*, const int32_t*, int, int32_t))
QX_PIXELCORRECTION_VARIANTS(void, SubtractLine16u, (uint16_t*, const int32_t*, int, int32_t))
QX_PIXELCORRECTION_VARIANTS(void, SubtractNarrowLine8u, (uint8_t*, const int8_t*, int, int32_t))
QX_PIXELCORRECTION_VARIANTS(void, SubtractNarrowLine8u, (uint8_t*, const int16_t*, int, int32_t))
QX_PIXELCORRECTION_VARIANTS(void, SubtractNarrowLine16u, (uint16_t*, const int8_t*, int, int32_t))
QX_PIXELCORRECTION_VARIANTS(void, SubtractNarrowLine16u, (uint16_t*, const int16_t*, int, int32_t))
QX_PIXELCORRECTION_VARIANTS(void, MultiplyNarrowLine8u, (uint8_t*, const uint16_t*, int, int, uint32_t))
QX_PIXELCORRECTION_VARIANTS(void, MultiplyNarrowLine16u, (uint16_t*, const uint16_t*, int, int, uint32_t))
QX_PIXELCORRECTION_VARIANTS(void, MultiplyLine8u, (uint8_t*, const uint32_t*, int, int, uint32_t))
QX_PIXELCORRECTION_VARIANTS(void, MultiplyLine16u, (uint16_t*, const uint32_t*, int, int, uint32_t))
#undef QX_PIXELCORRECTION_VARIANTS

void CheckWholeSamples(const char* name, const void* pData, int64_t pitch, BufferPixelFormat format) {
  // Samples of up to 8 bits occupy single bytes and can start at any address. Only channel 0 is
  // asked for its depth.
  if (CImageLayout2D::GetChannelBitDepth(format, 0) <= 8) return;
  // The OR has its lowest bit set if the address or the pitch is odd. An odd pitch matters even
  // with an even start, because the second line would then begin in the middle of a sample.
  if ((reinterpret_cast<uintptr_t>(pData) | uintptr_t(pitch)) & 1u) {
    throw EImageProcessing(std::string(name) + ": the lines of 16-bit samples do not start at whole samples");
  }
}

namespace {
// Asked again on every line call, so a line follows the variant selected at that moment.
bool Avx2() { return ip::CurrentVariant() == ip::Variant::Avx2; }
} // namespace

void SubtractCorrectionLine8u(uint8_t* p, const int32_t* c, int width, int32_t maximum) {
  Avx2() ? pixelcorrection_v3::SubtractLine8u(p, c, width, maximum) : pixelcorrection_v2::SubtractLine8u(p, c, width, maximum);
}
void SubtractCorrectionLine16u(uint16_t* p, const int32_t* c, int width, int32_t maximum) {
  Avx2() ? pixelcorrection_v3::SubtractLine16u(p, c, width, maximum)
         : pixelcorrection_v2::SubtractLine16u(p, c, width, maximum);
}
// Overload resolution on the correction's element type selects the narrow loop, so a caller only
// passes the line pointer of the copy that TNarrowCorrection.bits names.
void SubtractCorrectionLine8u(uint8_t* p, const int8_t* c, int width, int32_t maximum) {
  Avx2() ? pixelcorrection_v3::SubtractNarrowLine8u(p, c, width, maximum)
         : pixelcorrection_v2::SubtractNarrowLine8u(p, c, width, maximum);
}
void SubtractCorrectionLine8u(uint8_t* p, const int16_t* c, int width, int32_t maximum) {
  Avx2() ? pixelcorrection_v3::SubtractNarrowLine8u(p, c, width, maximum)
         : pixelcorrection_v2::SubtractNarrowLine8u(p, c, width, maximum);
}
void SubtractCorrectionLine16u(uint16_t* p, const int8_t* c, int width, int32_t maximum) {
  Avx2() ? pixelcorrection_v3::SubtractNarrowLine16u(p, c, width, maximum)
         : pixelcorrection_v2::SubtractNarrowLine16u(p, c, width, maximum);
}
void SubtractCorrectionLine16u(uint16_t* p, const int16_t* c, int width, int32_t maximum) {
  Avx2() ? pixelcorrection_v3::SubtractNarrowLine16u(p, c, width, maximum)
         : pixelcorrection_v2::SubtractNarrowLine16u(p, c, width, maximum);
}
void MultiplyCorrectionLine8u(uint8_t* p, const uint32_t* g, int width, int bits, uint32_t maximum) {
  Avx2() ? pixelcorrection_v3::MultiplyLine8u(p, g, width, bits, maximum)
         : pixelcorrection_v2::MultiplyLine8u(p, g, width, bits, maximum);
}
void MultiplyCorrectionLine16u(uint16_t* p, const uint32_t* g, int width, int bits, uint32_t maximum) {
  Avx2() ? pixelcorrection_v3::MultiplyLine16u(p, g, width, bits, maximum)
         : pixelcorrection_v2::MultiplyLine16u(p, g, width, bits, maximum);
}

// Takes a line of gains16, valid only while the copy's bits field is 16.
void MultiplyCorrectionLine8u(uint8_t* p, const uint16_t* g, int width, int bits, uint32_t maximum) {
  Avx2() ? pixelcorrection_v3::MultiplyNarrowLine8u(p, g, width, bits, maximum)
         : pixelcorrection_v2::MultiplyNarrowLine8u(p, g, width, bits, maximum);
}
void MultiplyCorrectionLine16u(uint16_t* p, const uint16_t* g, int width, int bits, uint32_t maximum) {
  Avx2() ? pixelcorrection_v3::MultiplyNarrowLine16u(p, g, width, bits, maximum)
         : pixelcorrection_v2::MultiplyNarrowLine16u(p, g, width, bits, maximum);
}

// Works in two passes, because the element type depends on the extremes of the whole image. The
// values are only read; the copy's buffers are resized and refilled.
void BuildNarrowCorrection(const int32_t* pValues, int64_t pitch, int width, int height, int32_t maximum,
                           TNarrowCorrection& copy) {
  const auto line = [&](int r) {
    // The pitch counts bytes, so the offset is applied to a byte pointer before casting back.
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(pValues) + int64_t(r) * pitch);
  };
  // Starting at 0 keeps the range valid for an empty image, which ends up with 8 bits and no
  // values.
  int32_t low = 0, high = 0;
  for (int r = 0; r < height; ++r) {
    const int32_t* v = line(r);
    for (int x = 0; x < width; ++x) {
      low = std::min(low, v[x]);
      high = std::max(high, v[x]);
    }
  }
  // A correction at or beyond the maximum already drives every sample to 0 or to the maximum, so
  // clamping loses nothing and lets outliers fit. For 8-bit samples a value of 70000 becomes 255,
  // which needs 16 bits; for 16-bit samples it becomes 65535, which fits neither type and gives 0.
  low = std::max(low, -maximum);
  high = std::min(high, maximum);
  const bool fit8 = low >= INT8_MIN && high <= INT8_MAX;
  copy.bits = fit8 ? 8 : (low >= INT16_MIN && high <= INT16_MAX ? 16 : 0);
  copy.width = width;
  copy.height = height;
  copy.maximum = maximum;
  // Set even if no narrow type fits. Fits() then returns true and the scan need not be repeated,
  // but bits must still be tested before a line is read.
  copy.current = true;
  // Each side is converted to size_t before multiplying, so a large image does not overflow int,
  // and a negative side counts as 0.
  const size_t n = copy.bits == 0 ? 0 : size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  // The vector not in use is emptied, so values of an earlier build cannot linger. All sizing
  // happens before the stripes run, because the per-line function must not throw.
  copy.values8.resize(copy.bits == 8 ? n : 0);
  copy.values16.resize(copy.bits == 16 ? n : 0);
  copy.gains16.clear();
  if (n == 0) return;
  ForEachLine(width, height, [&](int r) {
    const int32_t* v = line(r);
    if (copy.bits == 8) {
      // Lines are packed at width elements apart, so each stripe writes its own range and needs no
      // lock.
      int8_t* out = copy.values8.data() + int64_t(r) * width;
      for (int x = 0; x < width; ++x) out[x] = int8_t(std::clamp(v[x], -maximum, maximum));
    } else {
      int16_t* out = copy.values16.data() + int64_t(r) * width;
      for (int x = 0; x < width; ++x) out[x] = int16_t(std::clamp(v[x], -maximum, maximum));
    }
  });
}

// Follows the scheme of BuildNarrowCorrection with unsigned gains, for which 16 bits is the only
// narrow form.
void BuildNarrowGains(const uint32_t* pGains, int64_t pitch, int width, int height, int bits, TNarrowCorrection& copy) {
  const auto line = [&](int r) {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pGains) + int64_t(r) * pitch);
  };
  const uint32_t maximum = (1u << bits) - 1u;
  // At this limit a sample of 1 already reaches the maximum after the shift. With 8 bits it is 255
  // x 256 = 65280, which fits 16 bits; with 12 bits it is 16773120, so a gain of 16.0, stored as
  // 65536, rules out the narrow copy. The 64-bit product is capped to stay within uint32_t.
  const uint32_t limit = uint32_t(std::min<uint64_t>(uint64_t(maximum) << bits, UINT32_MAX));
  uint32_t high = 0;
  for (int r = 0; r < height; ++r) {
    const uint32_t* g = line(r);
    for (int x = 0; x < width; ++x) high = std::max(high, std::min(g[x], limit));
  }
  copy.bits = high <= UINT16_MAX ? 16 : 0;
  copy.width = width;
  copy.height = height;
  // Derived from bits, so Fits() has to be asked with 2^bits - 1 to match this copy.
  copy.maximum = int32_t(maximum);
  copy.current = true;
  copy.values8.clear();
  copy.values16.clear();
  const size_t n = copy.bits == 0 ? 0 : size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  copy.gains16.resize(n);
  if (n == 0) return;
  ForEachLine(width, height, [&](int r) {
    const uint32_t* g = line(r);
    uint16_t* out = copy.gains16.data() + int64_t(r) * width;
    // The same clamp as in the scan; without it a gain above the limit could lose its high bits in
    // the cast.
    for (int x = 0; x < width; ++x) out[x] = uint16_t(std::min(g[x], limit));
  });
}

} // namespace qx
