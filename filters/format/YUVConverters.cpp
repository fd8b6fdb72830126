// The format conversion's converters between YUV formats and from YUV to mono: sample moves, chroma
// repetition and averaging, depth changes.
#include <algorithm>

#include "filters/format/CFltFormatConvert.h"
#include "filters/format/FormatSupport.h"
#include "filters/format/YUVFormats.h"

namespace qx {

namespace fmt {

bool DescribeYUV(int format, TYUVFormat& f) {
  constexpr std::array<int, 4> kYUYV = {0, 1, 2, 3}, kUYVY = {1, 0, 3, 2};
  constexpr std::array<int, 4> kYUV4 = {0, 1, 2, 0}, kUYV4 = {1, 0, 2, 0};
  switch (format) {
  case ibpfYUV422Packed: f = {EYUVSampling::Packed422, 8, 1, kYUYV}; return true;
  case ibpfYUV422_UYVYPacked: f = {EYUVSampling::Packed422, 8, 1, kUYVY}; return true;
  case ibpfYUV422_10Packed: f = {EYUVSampling::Packed422, 10, 2, kYUYV}; return true;
  case ibpfYUV422_UYVY_10Packed: f = {EYUVSampling::Packed422, 10, 2, kUYVY}; return true;
  case ibpfYUV422Planar: f = {EYUVSampling::Planar422, 8, 1, kYUYV}; return true;
  case ibpfYUV444Packed: f = {EYUVSampling::Packed444, 8, 1, kYUV4}; return true;
  case ibpfYUV444_UYVPacked: f = {EYUVSampling::Packed444, 8, 1, kUYV4}; return true;
  case ibpfYUV444_10Packed: f = {EYUVSampling::Packed444, 10, 2, kYUV4}; return true;
  case ibpfYUV444_UYV_10Packed: f = {EYUVSampling::Packed444, 10, 2, kUYV4}; return true;
  default: return false;
  }
}

TYUVFormat YUVFormatOf(int format) {
  TYUVFormat f;
  if (!DescribeYUV(format, f)) RaiseIPPError("qx::CFltFormatConvert::DoExecute", ip::StsBadArgErr, "(not a YUV format)");
  return f;
}

}  // namespace fmt

namespace {

using namespace fmt;

// One line of YUV samples at the working depth: the luma of every pixel, the chroma of every pixel (a 4:4:4
// source) or of every pair (a 4:2:2 source; an odd width's last pixel is a pair of its own).
struct TYUVLine {
  u16* y;
  u16* u;
  u16* v;
  bool perPixel;
};

// Narrows by `shift` bits (0 or 2) to the working depth, saturated at 255 as the depth converter does.
inline u16 Narrowed(unsigned value, int shift) {
  return shift == 0 ? static_cast<u16>(value) : static_cast<u16>(std::min(value >> shift, 255u));
}

// Reads line y of a YUV source. `lumaOnly` leaves the chroma arrays alone.
template <class S>
void ReadLine(const TYUVFormat& f, const CImageLayout2D& src, int y, int w, int narrow, u16 neutral, TYUVLine& line,
              bool lumaOnly) {
  const std::array<int, 4>& p = f.positions;
  if (f.sampling == EYUVSampling::Planar422) {
    const u8* ly = Line(Plane(src, 0), Pitch(src, 0), y);
    for (int x = 0; x < w; ++x) line.y[x] = ly[x];
    if (lumaOnly) return;
    const u8* lu = Line(Plane(src, 1), Pitch(src, 1), y);
    const u8* lv = Line(Plane(src, 2), Pitch(src, 2), y);
    const int pairs = w / 2;
    for (int g = 0; g < pairs; ++g) {
      line.u[g] = lu[g];
      line.v[g] = lv[g];
    }
    // An odd width's last pixel has no chroma in its line: the previous pair's.
    if (w % 2 != 0) {
      line.u[pairs] = pairs > 0 ? line.u[pairs - 1] : neutral;
      line.v[pairs] = pairs > 0 ? line.v[pairs - 1] : neutral;
    }
    return;
  }
  const S* s = Line(Data<const S>(src), Pitch(src), y);
  if (f.sampling == EYUVSampling::Packed444) {
    for (int x = 0; x < w; ++x) line.y[x] = Narrowed(s[3 * x + p[0]], narrow);
    if (lumaOnly) return;
    for (int x = 0; x < w; ++x) {
      line.u[x] = Narrowed(s[3 * x + p[1]], narrow);
      line.v[x] = Narrowed(s[3 * x + p[2]], narrow);
    }
    return;
  }
  for (int x = 0; x < w; ++x) line.y[x] = Narrowed(s[4 * (x / 2) + p[(x % 2) * 2]], narrow);
  if (lumaOnly) return;
  for (int g = 0; 2 * g < w; ++g) {
    line.u[g] = Narrowed(s[4 * g + p[1]], narrow);
    // The last pair of an odd width holds the luma and the U only: the previous pair's V.
    line.v[g] = 2 * g + 1 < w ? Narrowed(s[4 * g + p[3]], narrow) : g > 0 ? line.v[g - 1] : neutral;
  }
}

// Writes line y of a YUV destination from `line`, every sample shifted left by `widen`.
template <class D>
void WriteLine(const TYUVFormat& f, CImageLayout2D& dst, int y, int w, int widen, const TYUVLine& line) {
  const std::array<int, 4>& p = f.positions;
  auto out = [widen](unsigned v) { return static_cast<D>(v << widen); };
  // The chroma of pair g and of pixel x.
  auto pairU = [&](int g) {
    return line.perPixel && 2 * g + 1 < w ? (line.u[2 * g] + line.u[2 * g + 1]) >> 1 : line.u[line.perPixel ? 2 * g : g];
  };
  auto pairV = [&](int g) {
    return line.perPixel && 2 * g + 1 < w ? (line.v[2 * g] + line.v[2 * g + 1]) >> 1 : line.v[line.perPixel ? 2 * g : g];
  };
  if (f.sampling == EYUVSampling::Planar422) {
    u8* ly = Line(Plane(dst, 0), Pitch(dst, 0), y);
    u8* lu = Line(Plane(dst, 1), Pitch(dst, 1), y);
    u8* lv = Line(Plane(dst, 2), Pitch(dst, 2), y);
    for (int x = 0; x < w; ++x) ly[x] = static_cast<u8>(out(line.y[x]));
    // Only whole pairs have chroma in the planes' lines: an odd width's last U has no place of its own.
    for (int g = 0; g < w / 2; ++g) {
      lu[g] = static_cast<u8>(out(pairU(g)));
      lv[g] = static_cast<u8>(out(pairV(g)));
    }
    return;
  }
  D* d = Line(Data<D>(dst), Pitch(dst), y);
  if (f.sampling == EYUVSampling::Packed444) {
    for (int x = 0; x < w; ++x) {
      const int c = line.perPixel ? x : x / 2;
      d[3 * x + p[0]] = out(line.y[x]);
      d[3 * x + p[1]] = out(line.u[c]);
      d[3 * x + p[2]] = out(line.v[c]);
    }
    return;
  }
  for (int g = 0; 2 * g < w; ++g) {
    D* q = d + 4 * g;
    q[p[0]] = out(line.y[2 * g]);
    q[p[1]] = out(pairU(g));
    // The last pixel of an odd width: its luma and U, the line's last two samples.
    if (2 * g + 1 < w) {
      q[p[2]] = out(line.y[2 * g + 1]);
      q[p[3]] = out(pairV(g));
    }
  }
}

// Calls work(S{}) with the sample type of `bytes`.
template <class Work>
void WithSampleType(int bytes, Work&& work) {
  if (bytes == 1) work(u8{});
  else work(u16{});
}

}  // namespace

void CFltFormatConvert::YUVToYUV(const CImageLayout2D& src, CImageLayout2D& dst) {
  const TYUVFormat fs = YUVFormatOf(src.GetPixelFormat()), fd = YUVFormatOf(dst.GetPixelFormat());
  const int working = std::min(fs.depth, fd.depth);
  const int narrow = fs.depth - working, widen = fd.depth - working;
  const u16 neutral = static_cast<u16>(1u << (working - 1));
  const int w = m_width;
  WithSampleType(fs.sampleBytes, [&](auto s) {
    WithSampleType(fd.sampleBytes, [&](auto d) {
      using S = decltype(s);
      using D = decltype(d);
      ForEachLineScratch(w, m_height, sizeof(u16) * 3 * static_cast<std::size_t>(w), [&](int y, u8* scratch) {
        auto* p = reinterpret_cast<u16*>(scratch);
        TYUVLine line{p, p + w, p + 2 * w, fs.sampling == EYUVSampling::Packed444};
        ReadLine<S>(fs, src, y, w, narrow, neutral, line, false);
        WriteLine<D>(fd, dst, y, w, widen, line);
      });
    });
  });
}

void CFltFormatConvert::YUV422PackedToYUV444Packed(const CImageLayout2D& src, CImageLayout2D& dst) {
  if (m_width < 2) {
    RaiseIPPError("qx::CFltFormatConvert::YUV422PackedToYUV444Packed", -2112,
                  "This function needs an input width greater then one in order to work");
  }
  YUVToYUV(src, dst);
}

void CFltFormatConvert::YUVToMono(const CImageLayout2D& src, CImageLayout2D& dst) {
  const TYUVFormat fs = YUVFormatOf(src.GetPixelFormat());
  const int depth = Depth(dst.GetPixelFormat());
  const int working = std::min(fs.depth, depth);
  const int narrow = fs.depth - working, widen = depth - working;
  const int w = m_width;
  WithSampleType(fs.sampleBytes, [&](auto s) {
    using S = decltype(s);
    ForEachLineScratch(w, m_height, sizeof(u16) * static_cast<std::size_t>(w), [&](int y, u8* scratch) {
      auto* luma = reinterpret_cast<u16*>(scratch);
      TYUVLine line{luma, nullptr, nullptr, false};
      ReadLine<S>(fs, src, y, w, narrow, 0, line, true);
      if (depth == 8) {
        u8* d = Line(Data<u8>(dst), Pitch(dst), y);
        for (int x = 0; x < w; ++x) d[x] = static_cast<u8>(luma[x]);
      } else {
        u16* d = Line(Data<u16>(dst), Pitch(dst), y);
        for (int x = 0; x < w; ++x) d[x] = static_cast<u16>(luma[x] << widen);
      }
    });
  });
}

}  // namespace qx
