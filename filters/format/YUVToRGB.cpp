// The format conversion's converters from YUV to RGB: the fixed-point 4:2:2 and 4:4:4 conversions of the image
// primitives and the double-precision formulas, each line written into the destination's layout. Built
// without contracted multiply-adds (see PixelConverters.h).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filters/format/CFltFormatConvert.h"
#include "filters/format/FormatSupport.h"
#include "filters/format/PixelConverters.h"
#include "filters/format/YUVFormats.h"

namespace qx {

namespace {

using namespace fmt;

constexpr int kSwapRedBlue[3] = {2, 1, 0};

inline u8 Narrowed8(unsigned value, int shift) { return static_cast<u8>(std::min(value >> shift, 255u)); }

// Where one line of red, green, blue goes: an 8-bit line (red, green, blue bytes; blue, green, red where
// BlueFirst() asks for it) or a 16-bit line (blue, green, red samples of 10 bits) is written into the
// destination's format. Target() names the memory the line is computed into: the destination line itself when
// its samples lie that way, else the scratch; Commit() then finishes the destination line.
class CRGBLineSink {
public:
  CRGBLineSink(CImageLayout2D& dst, int width, int sourceBits)
      : m_dst(dst), m_format(dst.GetPixelFormat()), m_width(width), m_pitch(Pitch(dst)), m_sourceBits(sourceBits) {
    m_shift = m_format == ibpfBGR101010Packed_V2 ? 0 : Depth(m_format) - sourceBits;
    m_direct = sourceBits == 8 ? (m_format == ibpfBGR888Packed || m_format == ibpfRGB888Packed)
                               : m_format != ibpfBGR101010Packed_V2;
  }
  u8* Target(int y, u8* scratch) const { return m_direct ? Line(Data<u8>(m_dst), m_pitch, y) : scratch; }
  // Whether Target() is the destination line itself, and the destination's line pitch.
  bool Direct() const { return m_direct; }
  int LinePitch() const { return m_pitch; }
  // RGB888Packed holds blue, green, red: a producer that can write that order directly does.
  bool BlueFirst() const { return m_sourceBits == 8 && m_format == ibpfRGB888Packed; }

  // `blueFirst`: the producer wrote blue, green, red (as BlueFirst() asked).
  int Commit(int y, const u8* computed, bool blueFirst = false) const {
    const int w = m_width;
    u8* d = Line(Data<u8>(m_dst), m_pitch, y);
    if (m_sourceBits != 8) {
      const auto* s = reinterpret_cast<const u16*>(computed);
      if (m_format == ibpfBGR101010Packed_V2) {
        auto* word = reinterpret_cast<std::uint32_t*>(d);
        for (int x = 0; x < w; ++x) {
          word[x] = (s[3 * x + 2] & 0x3FFu) << 20 | (s[3 * x + 1] & 0x3FFu) << 10 | (s[3 * x] & 0x3FFu);
        }
      } else if (m_shift != 0) {
        auto* t = reinterpret_cast<u16*>(d);
        for (int x = 0; x < 3 * w; ++x) t[x] = static_cast<u16>(t[x] << m_shift);
      }
      return 0;
    }
    switch (m_format) {
    case ibpfBGR888Packed: return 0;
    case ibpfRGB888Packed: return blueFirst ? 0 : ip::SwapChannels_8u_C3IR(d, 3 * w, Rows(w, 1), kSwapRedBlue);
    case ibpfRGBx888Packed:
      // The fourth byte of every pixel stays as it was.
      for (int x = 0; x < w; ++x) {
        d[4 * x] = computed[3 * x + 2];
        d[4 * x + 1] = computed[3 * x + 1];
        d[4 * x + 2] = computed[3 * x];
      }
      return 0;
    case ibpfRGBx888Planar:
      // Red, green, blue planes at the first plane's pitch; the fourth plane stays as it was.
      for (int k = 0; k < 3; ++k) {
        u8* plane = Line(Plane(m_dst, k), m_pitch, y);
        for (int x = 0; x < w; ++x) plane[x] = computed[3 * x + k];
      }
      return 0;
    case ibpfBGR101010Packed_V2: {
      auto* word = reinterpret_cast<std::uint32_t*>(d);
      for (int x = 0; x < w; ++x) {
        word[x] = std::uint32_t(computed[3 * x]) << 22 | std::uint32_t(computed[3 * x + 1]) << 12 |
                  std::uint32_t(computed[3 * x + 2]) << 2;
      }
      return 0;
    }
    default: {
      // RGB101010Packed .. RGB161616Packed: blue, green, red widened to the destination's depth.
      auto* t = reinterpret_cast<u16*>(d);
      for (int x = 0; x < w; ++x) {
        for (int k = 0; k < 3; ++k) t[3 * x + k] = static_cast<u16>(computed[3 * x + 2 - k] << m_shift);
      }
      return 0;
    }
    }
  }

private:
  CImageLayout2D& m_dst;
  int m_format;
  int m_width;
  int m_pitch;
  int m_sourceBits;
  int m_shift = 0;
  bool m_direct = false;
};

// The fixed-point conversion of the last pixel of an odd 4:2:2 line, from its luma and U and the previous
// pair's V (neutral on a line of one pixel): as the first pixel of a pair of its own.
ip::Status OddPixelToRGB(int luma, int u, int v, u8* rgb) {
  const u8 pair[4] = {static_cast<u8>(luma), static_cast<u8>(u), static_cast<u8>(luma), static_cast<u8>(v)};
  u8 two[6];
  const ip::Status status = ip::YUV422ToRGB_8u_C2C3R(pair, 4, two, 6, Rows(2, 1));
  std::memcpy(rgb, two, 3);
  return status;
}

using TPacked422ToRGB = ip::Status (*)(const u8*, int, u8*, int, ip::Size);
using TWide422ToRGB = ip::Status (*)(const u16*, int, u8*, int, ip::Size);

// One 4:2:2 line to red, green, blue bytes (blue, green, red with `blueFirst`); 10-bit samples are narrowed to 8
// bits as they are read. An even width may take `lines` lines at once, `rgbStep` bytes apart, in one call of
// the primitive.
template <class S>
ip::Status Line422ToRGB(const TYUVFormat& f, const CImageLayout2D& src, int y, int w, u8* rgb, bool blueFirst,
                        int lines = 1, int rgbStep = 0) {
  const int even = w & ~1;
  if (lines > 1 && even < w) return ip::StsSizeErr;
  if (lines == 1) rgbStep = 3 * w;
  ip::Status status = 0;
  int luma = 0, u = 128, v = 128;  // the last pixel of an odd line
  if (f.sampling == EYUVSampling::Planar422) {
    const u8* planes[3];
    int steps[3];
    for (int k = 0; k < 3; ++k) {
      steps[k] = Pitch(src, k);
      planes[k] = Line(Plane(src, k), steps[k], y);
    }
    if (even > 0) {
      status = blueFirst ? ip::YUV422ToBGR_8u_P3C3R(planes, steps, rgb, rgbStep, Rows(even, lines))
                         : ip::YUV422ToRGB_8u_P3C3R(planes, steps, rgb, rgbStep, Rows(even, lines));
    }
    if (even < w) {
      const int g = w / 2;
      luma = planes[0][even];
      if (g > 0) u = planes[1][g - 1], v = planes[2][g - 1];
    }
  } else {
    const S* line = Line(Data<const S>(src), Pitch(src), y);
    const bool uyvy = f.positions[0] != 0;
    if (even > 0) {
      if constexpr (sizeof(S) == 1) {
        const TPacked422ToRGB convert = uyvy ? (blueFirst ? ip::CbYCr422ToBGR_8u_C2C3R : ip::CbYCr422ToRGB_8u_C2C3R)
                                             : (blueFirst ? ip::YUV422ToBGR_8u_C2C3R : ip::YUV422ToRGB_8u_C2C3R);
        status = convert(line, Pitch(src), rgb, rgbStep, Rows(even, lines));
      } else {
        const TWide422ToRGB convert = uyvy ? (blueFirst ? ip::CbYCr422ToBGR_16u8u_C2C3R : ip::CbYCr422ToRGB_16u8u_C2C3R)
                                           : (blueFirst ? ip::YUV422ToBGR_16u8u_C2C3R : ip::YUV422ToRGB_16u8u_C2C3R);
        status = convert(line, Pitch(src), rgb, rgbStep, Rows(even, lines));
      }
    }
    if (even < w) {
      // Its luma and U, the line's last two samples, and the previous pair's V.
      const int narrow = f.depth - 8;
      luma = Narrowed8(line[2 * even + (uyvy ? 1 : 0)], narrow);
      u = Narrowed8(line[2 * even + (uyvy ? 0 : 1)], narrow);
      if (even > 0) v = Narrowed8(line[2 * even - (uyvy ? 2 : 1)], narrow);
    }
  }
  if (status == 0 && even < w) {
    u8 last[3];
    status = OddPixelToRGB(luma, u, v, last);
    for (int k = 0; k < 3; ++k) rgb[3 * even + (blueFirst ? 2 - k : k)] = last[k];
  }
  return status;
}

// One 4:4:4 line to red, green, blue bytes with the primitives' fixed-point conversion (8-bit samples; a
// U Y V line first brought into Y U V order in `work`, 3 x width bytes).
ip::Status Line444ToRGB(const TYUVFormat& f, const CImageLayout2D& src, int y, int w, u8* rgb, u8* work) {
  const u8* s = Line(Data<const u8>(src), Pitch(src), y);
  if (f.positions[0] != 0) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) work[3 * x + k] = s[3 * x + f.positions[k]];
    }
    s = work;
  }
  return ip::YUVToRGB_8u_C3R(s, 3 * w, rgb, 3 * w, Rows(w, 1));
}

// One 4:4:4 line (8- or 10-bit samples, the latter narrowed first) to red, green, blue bytes by the
// double-precision formulas.
template <class S>
void Line444ToRGBDouble(const TYUVFormat& f, const CImageLayout2D& src, int y, int w, u8* rgb) {
  const S* s = Line(Data<const S>(src), Pitch(src), y);
  const std::array<int, 4>& p = f.positions;
  const int narrow = f.depth - 8;
  for (int x = 0; x < w; ++x, s += 3) {
    int r, g, b;
    YUVToRGBPixel8u(Narrowed8(s[p[0]], narrow), Narrowed8(s[p[1]], narrow), Narrowed8(s[p[2]], narrow), 128, 255, r, g,
                    b);
    rgb[3 * x] = static_cast<u8>(r);
    rgb[3 * x + 1] = static_cast<u8>(g);
    rgb[3 * x + 2] = static_cast<u8>(b);
  }
}

// The two pixels of every pair (lumas at samples Y0 and Y1 of its four) with its colour differences added, as
// blue, green, red, clamped to 0 .. maximum.
template <int Y0, int Y1>
void PairsToRGB16(const u16* __restrict s, int pairs, const int* __restrict dr, const int* __restrict dg,
                  const int* __restrict db, int maximum, u16* __restrict bgr) {
#pragma omp simd
  for (int g = 0; g < pairs; ++g) {
    const int a = s[4 * g + Y0], b = s[4 * g + Y1];
    u16* d = bgr + 6 * g;
    d[0] = static_cast<u16>(std::clamp(a + db[g], 0, maximum));
    d[1] = static_cast<u16>(std::clamp(a - dg[g], 0, maximum));
    d[2] = static_cast<u16>(std::clamp(a + dr[g], 0, maximum));
    d[3] = static_cast<u16>(std::clamp(b + db[g], 0, maximum));
    d[4] = static_cast<u16>(std::clamp(b - dg[g], 0, maximum));
    d[5] = static_cast<u16>(std::clamp(b + dr[g], 0, maximum));
  }
}

// One 10-bit 4:2:2 line to blue, green, red samples of 10 bits: the colour differences of every pair truncated
// before its lumas are added; the last pixel of an odd line takes its own U and the previous pair's V (a line
// of one pixel: neutral V). `work` holds 5 x ((width + 1) / 2) ints.
void Line422ToRGB16(const TYUVFormat& f, const CImageLayout2D& src, int y, int w, u16* bgr, int* work) {
  const u16* s = Line(Data<const u16>(src), Pitch(src), y);
  const std::array<int, 4>& p = f.positions;
  const int offset = 1 << (f.depth - 1), maximum = (1 << f.depth) - 1;
  const int groups = (w + 1) / 2, pairs = w / 2;
  int* uc = work;
  int* vc = uc + groups;
  int* dr = vc + groups;
  int* dg = dr + groups;
  int* db = dg + groups;
  for (int g = 0; g < pairs; ++g) {
    uc[g] = s[4 * g + p[1]] - offset;
    vc[g] = s[4 * g + p[3]] - offset;
  }
  if (pairs < groups) {
    uc[pairs] = s[4 * pairs + p[1]] - offset;
    vc[pairs] = pairs > 0 ? vc[pairs - 1] : 0;
  }
  YUV422ColourDifferences(uc, vc, groups, dr, dg, db);
  if (p[0] == 0) PairsToRGB16<0, 2>(s, pairs, dr, dg, db, maximum, bgr);
  else PairsToRGB16<1, 3>(s, pairs, dr, dg, db, maximum, bgr);
  if (pairs < groups) {
    const int luma = s[4 * pairs + p[0]];
    u16* d = bgr + 6 * pairs;
    d[0] = static_cast<u16>(std::clamp(luma + db[pairs], 0, maximum));
    d[1] = static_cast<u16>(std::clamp(luma - dg[pairs], 0, maximum));
    d[2] = static_cast<u16>(std::clamp(luma + dr[pairs], 0, maximum));
  }
}

// One 10-bit 4:4:4 line to blue, green, red samples of 10 bits by YUVToRGBPixel16u.
void Line444ToRGB16(const TYUVFormat& f, const CImageLayout2D& src, int y, int w, u16* bgr) {
  const u16* s = Line(Data<const u16>(src), Pitch(src), y);
  const std::array<int, 4>& p = f.positions;
  const int offset = 1 << (f.depth - 1), maximum = (1 << f.depth) - 1;
  for (int x = 0; x < w; ++x, s += 3) {
    int r, g, b;
    YUVToRGBPixel16u(s[p[0]], s[p[1]], s[p[2]], offset, maximum, r, g, b);
    bgr[3 * x] = static_cast<u16>(b);
    bgr[3 * x + 1] = static_cast<u16>(g);
    bgr[3 * x + 2] = static_cast<u16>(r);
  }
}

}  // namespace

void CFltFormatConvert::YUVToRGB8(const CImageLayout2D& src, CImageLayout2D& dst) {
  const TYUVFormat f = YUVFormatOf(src.GetPixelFormat());
  const int w = m_width;
  const CRGBLineSink sink(dst, w, 8);
  // 4:4:4 to RGBx888Packed and the 10-bit 4:4:4 sources: the double-precision pixel function.
  const bool packed444 = f.sampling == EYUVSampling::Packed444;
  const bool exact = packed444 && (f.depth != 8 || dst.GetPixelFormat() == ibpfRGBx888Packed);
  const std::size_t line = 3 * static_cast<std::size_t>(w);
  const bool blueFirst = sink.BlueFirst() && !packed444;
  if (!packed444 && w % 2 == 0 && sink.Direct()) {
    // Even 4:2:2 lines straight into RGB888Packed or BGR888Packed: a stripe per call of the primitive.
    const int status = ForEachImageStripe(
        CalculateImageStripes(ModuleProcessorCount(), w, m_height), [&](int y0, int lines) -> int {
          u8* rgb = sink.Target(y0, nullptr);
          ip::Status st = f.sampleBytes == 1 ? Line422ToRGB<u8>(f, src, y0, w, rgb, blueFirst, lines, sink.LinePitch())
                                             : Line422ToRGB<u16>(f, src, y0, w, rgb, blueFirst, lines, sink.LinePitch());
          for (int y = y0; st == 0 && y < y0 + lines; ++y) st = sink.Commit(y, sink.Target(y, nullptr), blueFirst);
          return st;
        });
    if (status != 0) RaiseIPPError("qx::CFltFormatConvert::YUVToRGB8", status, "(ippiYUV422ToRGB_8u_C2C3R)");
    return;
  }
  const int status = ForEachLineScratch(w, m_height, 2 * line, [&](int y, u8* scratch) -> int {
    u8* rgb = sink.Target(y, scratch);
    u8* work = scratch + line;
    ip::Status st = 0;
    if (exact) {
      if (f.sampleBytes == 1) Line444ToRGBDouble<u8>(f, src, y, w, rgb);
      else Line444ToRGBDouble<u16>(f, src, y, w, rgb);
    } else if (packed444) {
      st = Line444ToRGB(f, src, y, w, rgb, work);
    } else if (f.sampleBytes == 1) {
      st = Line422ToRGB<u8>(f, src, y, w, rgb, blueFirst);
    } else {
      st = Line422ToRGB<u16>(f, src, y, w, rgb, blueFirst);
    }
    return st != 0 ? st : sink.Commit(y, rgb, blueFirst);
  });
  if (status != 0) {
    RaiseIPPError("qx::CFltFormatConvert::YUVToRGB8", status,
                  packed444 ? "(ippiYUVToRGB_8u_C3R)" : "(ippiYUV422ToRGB_8u_C2C3R)");
  }
}

void CFltFormatConvert::YUVToRGB16(const CImageLayout2D& src, CImageLayout2D& dst) {
  const TYUVFormat f = YUVFormatOf(src.GetPixelFormat());
  const int w = m_width;
  const CRGBLineSink sink(dst, w, f.depth);
  // The scratch: a 16-bit line, then the 4:2:2 pairs' chroma and colour differences.
  const std::size_t line = (6 * static_cast<std::size_t>(w) + 63) / 64 * 64;
  const std::size_t pairs = 5 * sizeof(int) * ((static_cast<std::size_t>(w) + 1) / 2);
  ForEachLineScratch(w, m_height, line + pairs, [&](int y, u8* scratch) -> int {
    u8* target = sink.Target(y, scratch);
    auto* bgr = reinterpret_cast<u16*>(target);
    if (f.sampling == EYUVSampling::Packed444) Line444ToRGB16(f, src, y, w, bgr);
    else Line422ToRGB16(f, src, y, w, bgr, reinterpret_cast<int*>(scratch + line));
    return sink.Commit(y, target);
  });
}

}  // namespace qx
