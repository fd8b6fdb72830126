// The format conversion's depth converters, its converters from mono sources and the routes of the 16-bit
// mono sources (Mono10 to Mono16 and the unpacked Mono12Packed_V2 image).
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "driver/BufferInstallationScope.h"
#include "filters/format/CFltFormatConvert.h"
#include "filters/format/FormatSupport.h"
#include "filters/format/PackedFormats.h"
#include "filters/format/ChannelCopies.h"

namespace qx {

namespace {

using namespace fmt;

int MonoOfDepth(int depth) {
  switch (depth) {
  case 10: return ibpfMono10;
  case 12: return ibpfMono12;
  case 14: return ibpfMono14;
  default: return ibpfMono16;
  }
}

[[noreturn]] void RaiseShift(const char* where, const std::string& text) { RaiseIPPError(where, -1, text); }

inline u8 Narrowed(u16 value, int shift) { return static_cast<u8>(std::min(value >> shift, 255)); }

// Samples x .. n - 1 of a run one by one.
void NarrowSamples(const u16* s, u8* d, std::int64_t x, std::int64_t n, int shift) {
  for (; x < n; ++x) d[x] = Narrowed(s[x], shift);
}

// Thirty-two samples from s narrowed to bytes in order.
__attribute__((target("avx2"))) inline __m256i Narrowed32(const u16* s, __m128i count) {
  const __m256i a = _mm256_srl_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), count);
  const __m256i b = _mm256_srl_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16)), count);
  // The packs work per 128-bit lane: put the quarters back in order.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// One destination line of 64 samples from s into d (on a 64-byte boundary), stored around the cache.
__attribute__((target("avx2"))) inline void NarrowLineAvx2(const u16* s, u8* d, __m128i count) {
  _mm256_stream_si256(reinterpret_cast<__m256i*>(d), Narrowed32(s, count));
  _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32), Narrowed32(s + 32, count));
}

// With AVX2 from sample x on (d + x on a 64-byte boundary), stored around the cache: the whole 64-sample lines cut
// into four parts that are walked side by side, one line of each part a step, then the lines left over. Returns the
// samples done. Four streams of lines ask for four times as many lines at once as one stream, and one core's misses
// in flight are what bounds a single thread (medians of six alternating runs each at load 11-16: 1.4-1.5x the speed
// of one stream at one thread, 1.1-1.2x at all threads; eight parts about as fast, sixteen slower).
__attribute__((target("avx2"))) std::int64_t NarrowStreamedAvx2(const u16* s, u8* d, std::int64_t x, std::int64_t n,
                                                               int shift) {
  constexpr int kParts = 4;
  const __m128i count = _mm_cvtsi32_si128(shift);
  const std::int64_t partLines = (n - x) / 64 / kParts;
  for (std::int64_t line = 0; line < partLines; ++line) {
    for (int part = 0; part < kParts; ++part) {
      const std::int64_t i = x + (part * partLines + line) * 64;
      NarrowLineAvx2(s + i, d + i, count);
    }
  }
  for (x += kParts * partLines * 64; x + 64 <= n; x += 64) NarrowLineAvx2(s + x, d + x, count);
  return x;
}

// A run of n 16-bit samples (one line, or the lines of a stripe that follow each other without a gap in both
// images) shifted right by 1 to 8 bits (so every value fits 15 bits) and saturated to bytes, sixteen samples a
// step (with AVX2 whole 64-sample lines, in four parts side by side). The destination is stored around the cache from its first 64-byte boundary on
// (the bytes before it and after the last whole step one by one): a frame's destination is not read from memory
// before it is written, and the narrowing moves a quarter fewer bytes. The caller fences the stores
// (_mm_sfence) before another thread reads them.
void NarrowRun(const u16* s, u8* d, std::int64_t n, int shift) {
  std::int64_t x = std::min<std::int64_t>(n, static_cast<std::int64_t>((0 - reinterpret_cast<std::uintptr_t>(d)) & 63));
  NarrowSamples(s, d, 0, x, shift);
  if (ip::CurrentVariant() == ip::Variant::Avx2) x = NarrowStreamedAvx2(s, d, x, n, shift);
  const __m128i count = _mm_cvtsi32_si128(shift);
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), count);
    const __m128i b = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 8)), count);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(a, b));
  }
  NarrowSamples(s, d, x, n, shift);
}

}  // namespace


// ---------------------------------------------------------------- depth converters

void CFltFormatConvert::Mono8ToMono16(CImageLayout2D& src, CImageLayout2D& dst, int width, int height, int shift) {
  static const char* const kWhere = "qx::CFltFormatConvert::Mono8ToMono16";
  const u8* s = Data<const u8>(src);
  u16* d = Data<u16>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  const bool valid = static_cast<unsigned>(shift) <= 8;
  fmt::StripedSteps<2>(kWhere, {"ippiConvert_8u16u_C1R", "ippiLShiftC_16u_C1IR"}, width, height,
                       [&](int y, int lines, int& step) {
                         const ip::Status st = ip::Convert_8u16u_C1R(Line(s, sp, y), sp, Line(d, dp, y), dp,
                                                                     Rows(width, lines));
                         // A shift of 0 changes nothing: the pass is saved.
                         if (st != 0 || !valid || shift == 0) return st;
                         step = 1;
                         return ip::LShiftC_16u_C1IR(static_cast<unsigned>(shift), Line(d, dp, y), dp,
                                                     Rows(width, lines));
                       });
  if (!valid) {
    RaiseShift(kWhere, "Invalid shift value: " + std::to_string(shift) + ", valid range: 0 ... 8");
  }
}

void CFltFormatConvert::Mono16ToMono8(CImageLayout2D& src, CImageLayout2D& dst, int width, int height, int shift) {
  static const char* const kWhere = "qx::CFltFormatConvert::Mono16ToMono8";
  if (static_cast<unsigned>(shift) > 8) {
    RaiseShift(kWhere, "Invalid shift value: " + std::to_string(shift) + ", valid range: 0 ... 8");
  }
  const u16* s = Data<const u16>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  if (shift == 0) {
    Striped(kWhere, "ippiConvert_16u8u_C1R", width, height, [&](int y, int lines) {
      return ip::Convert_16u8u_C1R(Line(s, sp, y), sp, Line(d, dp, y), dp, Rows(width, lines));
    });
    return;
  }
  // Shift and narrowing in one pass: the source is read once and left as it is (no route reads it again).
  if (!s || !d) RaiseIPPError(kWhere, ip::StsNullPtrErr, "(ippiRShiftC_16u_C1IR)");
  if (width <= 0 || height <= 0) RaiseIPPError(kWhere, ip::StsSizeErr, "(ippiRShiftC_16u_C1IR)");
  if (sp < 2 * width || dp < width) RaiseIPPError(kWhere, ip::StsStepErr, "(ippiConvert_16u8u_C1R)");
  // Lines that follow each other without a gap in both images are one run a stripe.
  const bool gapless = sp == 2 * width && dp == width;
  ForEachImageStripe(CalculateImageStripes(ModuleProcessorCount(), width, height), [=](int y0, int lines) {
    if (gapless) {
      NarrowRun(Line(s, sp, y0), Line(d, dp, y0), std::int64_t(width) * lines, shift);
    } else {
      for (int y = y0; y < y0 + lines; ++y) NarrowRun(Line(s, sp, y), Line(d, dp, y), width, shift);
    }
    // The stripe's stores around the cache are seen by whoever waits for the walk.
    _mm_sfence();
    return 0;
  });
}

void CFltFormatConvert::Mono16ToMono16(CImageLayout2D& layout, int width, int height, int shift, int newFormat) {
  static const char* const kWhere = "qx::CFltFormatConvert::Mono16ToMono16";
  if (shift < -8 || shift > 8) {
    RaiseShift(kWhere, ": Invalid shift value: " + std::to_string(shift) + ", valid range: -8 ... 8");
  }
  u16* p = Data<u16>(layout);
  const int pitch = Pitch(layout);
  if (shift > 0) {
    fmt::Striped(kWhere, "ippiLShiftC_16u_C1IR", width, height, [&](int y, int lines) {
      return ip::LShiftC_16u_C1IR(static_cast<unsigned>(shift), Line(p, pitch, y), pitch, Rows(width, lines));
    });
  } else if (shift < 0) {
    fmt::Striped(kWhere, "ippiRShiftC_16u_C1IR", width, height, [&](int y, int lines) {
      return ip::RShiftC_16u_C1IR(static_cast<unsigned>(-shift), Line(p, pitch, y), pitch, Rows(width, lines));
    });
  }
  ChangePixelFormat(layout, newFormat);
}

// ---------------------------------------------------------------- from mono sources

void CFltFormatConvert::Mono16ToRGB16Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  const u16* s = Data<const u16>(src);
  u16* d = Data<u16>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::Mono16ToRGB16Packed", "ippiCopy_16u_P3C3R", m_width, m_height,
               [&](int y, int lines) {
                 const u16* const planes[3] = {Line(s, sp, y), Line(s, sp, y), Line(s, sp, y)};
                 return ip::Copy_16u_P3C3R(planes, sp, Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::Mono16ToYUV444Packed(CImageLayout2D& src, CImageLayout2D& dst,
                                             const YUVChannelPositions& positions, int width, int height) {
  const u16* s = Data<const u16>(src);
  u16* d = Data<u16>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  const u16 chroma = static_cast<u16>(128u << (Depth(src.GetPixelFormat()) - 8));
  fmt::StripedSteps<3>("qx::CFltFormatConvert::Mono16ToYUV444Packed",
                       {"ippiCopy_16u_C1C3R", "ippiSet_16u_C3CR", "ippiSet_16u_C3CR"}, width, height,
                       [&](int y, int lines, int& step) {
                         u16* line = Line(d, dp, y);
                         ip::Status st = ip::Copy_16u_C1C3R(Line(s, sp, y), sp, line + positions[0], dp,
                                                            Rows(width, lines));
                         for (int c = 1; c < 3 && st == 0; ++c) {
                           step = c;
                           st = ip::Set_16u_C3CR(chroma, line + positions[static_cast<size_t>(c)], dp,
                                                 Rows(width, lines));
                         }
                         return st;
                       });
}

void CFltFormatConvert::Mono8ToYUV444Packed(CImageLayout2D& src, CImageLayout2D& dst,
                                            const YUVChannelPositions& positions, int width, int height) {
  const u8* s = Data<const u8>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::StripedSteps<3>("qx::CFltFormatConvert::Mono8ToYUV444Packed",
                       {"ippiCopy_8u_C1C3R", "ippiSet_8u_C3CR", "ippiSet_8u_C3CR"}, width, height,
                       [&](int y, int lines, int& step) {
                         u8* line = Line(d, dp, y);
                         ip::Status st = ip::Copy_8u_C1C3R(Line(s, sp, y), sp, line + positions[0], dp,
                                                           Rows(width, lines));
                         for (int c = 1; c < 3 && st == 0; ++c) {
                           step = c;
                           st = ip::Set_8u_C3CR(128, line + positions[static_cast<size_t>(c)], dp, Rows(width, lines));
                         }
                         return st;
                       });
}

void CFltFormatConvert::Mono8ToRGB888Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::Mono8ToRGB888Packed", "ippiCopy_8u_P3C3R", m_width, m_height,
               [&](int y, int lines) {
                 const u8* const planes[3] = {Line(s, sp, y), Line(s, sp, y), Line(s, sp, y)};
                 return ip::Copy_8u_P3C3R(planes, sp, Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::Mono8ToRGBx888Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::Mono8ToRGBx888Packed", "ippiCopy_8u_P4C4R", m_width, m_height,
               [&](int y, int lines) {
                 const u8* const planes[4] = {Line(s, sp, y), Line(s, sp, y), Line(s, sp, y), Line(s, sp, y)};
                 return ip::Copy_8u_P4C4R(planes, sp, Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::Mono8ToRGBx888Planar(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  const int sp = Pitch(src), dp = Pitch(dst);
  const int channels = CImageLayout2D::GetChannelCount(dst.GetPixelFormat());
  fmt::StripedSteps<3>("qx::CFltFormatConvert::Mono8ToRGBx888Planar",
                       {"ippiCopy_8u_C1R", "ippiCopy_8u_C1R", "ippiCopy_8u_C1R"}, m_width, m_height,
                       [&](int y, int lines, int& step) {
                         ip::Status st = 0;
                         for (int k = 0; k < channels && k < 3 && st == 0; ++k) {
                           step = k;
                           st = ip::Copy_8u_C1R(Line(s, sp, y), sp, Line(Plane(dst, k), dp, y), dp,
                                                Rows(m_width, lines));
                         }
                         return st;
                       });
}

void CFltFormatConvert::Mono8ToYUV422Planar(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  const int sp = Pitch(src);
  const int half = m_width / 2;
  fmt::StripedSteps<3>("qx::CFltFormatConvert::Mono8ToYUV422Planar",
                       {"ippiCopy_8u_C1R", "ippiSet_8u_C1R", "ippiSet_8u_C1R"}, m_width, m_height,
                       [&](int y, int lines, int& step) {
                         ip::Status st = ip::Copy_8u_C1R(Line(s, sp, y), sp, Line(Plane(dst, 0), Pitch(dst, 0), y),
                                                         Pitch(dst, 0), Rows(m_width, lines));
                         // One column has no chroma sample to set.
                         for (int c = 1; c < 3 && st == 0 && half > 0; ++c) {
                           step = c;
                           st = ip::Set_8u_C1R(128, Line(Plane(dst, c), Pitch(dst, c), y), Pitch(dst, c),
                                               Rows(half, lines));
                         }
                         return st;
                       });
}

void CFltFormatConvert::PrepareUVMonoBuffer(int size, bool fill, const CImageLayout2D&) {
  if (size < 0) size = 0;
  if (static_cast<int>(m_uvMono.size()) < size) {
    m_uvMono.assign(static_cast<size_t>(size), 0);
    m_uvMonoNeutral = false;
  }
  if (!fill || m_uvMonoNeutral) {
    return;
  }
  std::memset(m_uvMono.data(), 128, m_uvMono.size());
  m_uvMonoNeutral = true;
}

void CFltFormatConvert::Mono8ToYUV422Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  const int dp = Pitch(dst);
  PrepareUVMonoBuffer(dp * dst.GetHeight(), true, dst);
  const u8* s = Data<const u8>(src);
  u8* d = Data<u8>(dst);
  const u8* uv = m_uvMono.data();
  const int sp = Pitch(src);
  fmt::Striped("qx::CFltFormatConvert::Mono8ToYUV422Packed", "ippiYCbCr422_8u_P3C2R", m_width, m_height,
               [&](int y, int lines) {
                 const u8* const planes[3] = {Line(s, sp, y), Line(uv, dp, y), Line(uv, dp, y)};
                 const int steps[3] = {sp, dp, dp};
                 return ip::YCbCr422_8u_P3C2R(planes, steps, Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::Mono16ToYUV444_10Packed(CImageLayout2D& src, const YUVChannelPositions& positions) {
  const int depth = Depth(src.GetPixelFormat());
  if (depth != 10) {
    Mono16ToMono16(src, m_width, m_height, 10 - depth, ibpfMono10);
  }
  Mono16ToYUV444Packed(src, Out(), positions, m_width, m_height);
}

void CFltFormatConvert::Mono16ToYUV444_8Packed(CDriver* pDriver, CImageLayout2D& src,
                                               const YUVChannelPositions& positions) {
  CImageLayout2D& i0 = Intermediate(0);
  BufferInstallationScope s0(pDriver, &i0, ibpfMono8, src.GetWidth(), src.GetHeight());
  Mono16ToMono8(src, i0, m_width, m_height, Depth(src.GetPixelFormat()) - 8);
  Mono8ToYUV444Packed(i0, Out(), positions, i0.GetWidth(), i0.GetHeight());
}

void CFltFormatConvert::Mono16ToYUV422_10Packed(CImageLayout2D& src, CImageLayout2D& dst, bool y0First) {
  const u16* pSrc = Data<const u16>(src);
  u16* pDst = Data<u16>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  const u16 chroma = static_cast<u16>(1u << (Depth(src.GetPixelFormat()) - 1));
  const int width = m_width;
  const int luma = y0First ? 0 : 1;  // the first luma sample of a group
  const int first = y0First ? 1 : 0; // the first chroma sample of a group
  ForEachLine(width, m_height, [&](int y) {
    const u16* s = Line(pSrc, sp, y);
    u16* d = Line(pDst, dp, y);
    int x = 0;
    for (; x + 1 < width; x += 2, d += 4) {
      d[luma] = s[x];
      d[luma + 2] = s[x + 1];
      d[first] = chroma;
      d[first + 2] = chroma;
    }
    if (x < width) {
      // The last pixel of an odd line: its luma and its chroma sample.
      d[luma] = s[x];
      d[first] = chroma;
    }
  });
}

// ---------------------------------------------------------------- 4:2:2 order

void CFltFormatConvert::YUV422PackedFormatFlip(CImageLayout2D& layout) {
  static const char* const kWhere = "qx::CFltFormatConvert::YUV422PackedFormatFlip";
  const int format = layout.GetPixelFormat();
  const bool bytes = format == ibpfYUV422Packed || format == ibpfYUV422_UYVYPacked;
  if (!bytes && format != ibpfYUV422_10Packed && format != ibpfYUV422_UYVY_10Packed) {
    return;
  }
  const int width = layout.GetWidth();
  const int pairs = width / 2;
  const int height = layout.GetHeight();
  u8* p = Data<u8>(layout);
  const int pitch = Pitch(layout);
  static const int kFlip[4] = {1, 0, 3, 2};
  if (pairs > 0 && bytes) {
    fmt::Striped(kWhere, "ippiSwapChannels_8u_C4IR", pairs, height, [&](int y, int lines) {
      return ip::SwapChannels_8u_C4IR(Line(p, pitch, y), pitch, Rows(pairs, lines), kFlip);
    });
  } else if (pairs > 0) {
    if (const ip::Status status = ReorderChannels_16u_C4(reinterpret_cast<u16*>(p), pitch, Rows(pairs, height), kFlip)) {
      RaiseIPPError(kWhere, status, "(ReorderChannels_16u_C4)");
    }
  }
  // The last pixel of an odd width holds its luma and its U, the line's last two samples: they change
  // places too, so that the whole line is in the new order.
  if (width % 2 != 0) {
    ForEachLine(width, height, [=](int y) {
      u8* line = Line(p, pitch, y);
      if (bytes) std::swap(line[2 * pairs * 2], line[2 * pairs * 2 + 1]);
      else std::swap(reinterpret_cast<u16*>(line)[2 * pairs * 2], reinterpret_cast<u16*>(line)[2 * pairs * 2 + 1]);
    });
  }
}

// ---------------------------------------------------------------- 16-bit mono sources

void CFltFormatConvert::Handle2ByteMonoConversions(CDriver* pDriver, CImageLayout2D& src) {
  const int t = m_targetFormat;
  const int w = m_width, h = m_height;
  const int d = Depth(src.GetPixelFormat());
  CImageLayout2D& i0 = Intermediate(0);
  // Brings the source to `depth` bits in place, labelled `format`.
  auto toDepth = [&](int depth, int format) {
    if (d != depth) Mono16ToMono16(src, w, h, depth - d, format);
  };
  switch (t) {
  case ibpfMono8: Mono16ToMono8(src, Out(), w, h, d - 8); return;
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16: toDepth(Depth(t), t); return;
  case ibpfRGBx888Packed:
  case ibpfYUV422Packed:
  case ibpfRGBx888Planar:
  case ibpfRGB888Packed:
  case ibpfBGR888Packed:
  case ibpfYUV422Planar:
  case ibpfYUV422_UYVYPacked: {
    {
      BufferInstallationScope s0(pDriver, &i0, ibpfMono8, w, h);
      Mono16ToMono8(src, i0, w, h, d - 8);
      switch (t) {
      case ibpfRGBx888Packed: Mono8ToRGBx888Packed(i0, Out()); break;
      case ibpfRGBx888Planar: Mono8ToRGBx888Planar(i0, Out()); break;
      case ibpfRGB888Packed:
      case ibpfBGR888Packed: Mono8ToRGB888Packed(i0, Out()); break;
      case ibpfYUV422Planar: Mono8ToYUV422Planar(i0, Out()); break;
      default: Mono8ToYUV422Packed(i0, Out()); break;
      }
    }
    if (t == ibpfYUV422_UYVYPacked) YUV422PackedFormatFlip(Out());
    return;
  }
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed:
    toDepth(Depth(t), MonoOfDepth(Depth(t)));
    Mono16ToRGB16Packed(src, Out());
    return;
  case ibpfMono12Packed_V2:
    toDepth(12, ibpfMono12);
    Mono12ToMono12Packed_V2(src, Out(), w, h);
    return;
  case ibpfYUV422_10Packed:
  case ibpfYUV422_UYVY_10Packed:
    toDepth(10, ibpfMono10);
    Mono16ToYUV422_10Packed(src, Out(), t == ibpfYUV422_10Packed);
    return;
  case ibpfBGR101010Packed_V2:
    toDepth(10, ibpfMono10);
    Pack16uToBGR101010Packed_V2(src, Out(), w, h, kMono, 1);
    return;
  case ibpfYUV444_UYVPacked: Mono16ToYUV444_8Packed(pDriver, src, kUYV); return;
  case ibpfYUV444Packed: Mono16ToYUV444_8Packed(pDriver, src, kYUV); return;
  case ibpfYUV444_UYV_10Packed: Mono16ToYUV444_10Packed(src, kUYV); return;
  case ibpfYUV444_10Packed: Mono16ToYUV444_10Packed(src, kYUV); return;
  default: RaiseCannotConvert(src.GetPixelFormat(), t);
  }
}

} // namespace qx
