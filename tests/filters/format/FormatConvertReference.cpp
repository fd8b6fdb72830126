// Test images for the format conversion and the plain reference of every conversion, pixel by pixel.
#include "tests/filters/format/FormatConvertReference.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/CImageLayout2D.h"

namespace qxtest {

namespace {

using qx::CImageLayout2D;
using Fmt = qx::BufferPixelFormat;

// Reads channel 0 only, so every channel of a format is taken to have the same depth. For
// ibpfMono12Packed_V2 the conversions below pass 12 themselves instead of asking here.
int Depth(int f) { return CImageLayout2D::GetChannelBitDepth(static_cast<Fmt>(f), 0); }
bool IsMono(int f) { return CImageLayout2D::GetChannelCount(static_cast<Fmt>(f)) == 1; }
// A range test on the enumerator values: it holds only while the formats with 16-bit colour
// samples stay next to each other in the enumeration.
bool IsRGB16(int f) { return f >= qx::ibpfRGB101010Packed && f <= qx::ibpfRGB161616Packed; }

// Repeatable sample value for position x, y and channel c, so a failing image can be rebuilt
// exactly. The arithmetic is unsigned and may wrap. Using c + 1 keeps channel 0 from dropping out
// of the mix, and the shifts carry high bits down because callers keep only the low bits.
uint32_t Hash(int x, int y, int c) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(c + 1) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// One decoded pixel: mono value or red, green, blue at the source depth, and the fourth byte (-1: none).
struct TPixel {
  int v[3];
  // Kept apart from v because it takes no part in the colour arithmetic; it is only copied between
  // formats that carry it.
  int fourth;
};

// Sample positions of red, green, blue in the three-sample formats.
std::array<int, 3> RGBPositions(int f) {
  // By this table ibpfBGR888Packed stores red first and the others store blue first. The index
  // counts samples: bytes for the 8-bit formats, 16-bit units for the IsRGB16 formats, where
  // Decode doubles it.
  return f == qx::ibpfBGR888Packed ? std::array<int, 3>{0, 1, 2} : std::array<int, 3>{2, 1, 0};
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before its shift, since shifting it by 24 as an int could
// reach the sign bit.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Reads one pixel of any source that is not YUV; those go through DecodeYUV. Values stay at the
// source depth, and the callers narrow or widen them.
TPixel Decode(const TTestImage& s, int f, int x, int y) {
  const int w = s.width, h = s.height;
  TPixel p{{0, 0, 0}, -1};
  if (f == qx::ibpfMono12Packed_V2) {
    // The pixel index runs through the whole image without line padding, so with an odd width a
    // pixel pair spans two lines. At width 3, pixel (0, 1) has n = 3 and starts at byte 4: its low
    // four bits are the low half of byte 4 and its high eight bits are byte 5.
    const int64_t n = int64_t(y) * w + x;
    const uint8_t* b = s.bytes.data() + 3 * n / 2;
    p.v[0] = (n & 1) == 0 ? (b[0] << 4 | b[1] >> 4) : (b[1] << 4 | (b[0] & 0x0F));
    return p;
  }
  if (f == qx::ibpfRGBx888Planar) {
    // Planes follow each other without padding, each w * h bytes, so the image's pitch is not
    // consulted.
    for (int k = 0; k < 3; ++k) p.v[k] = s.bytes[size_t(k) * w * h + size_t(y) * w + x];
    p.fourth = s.bytes[size_t(3) * w * h + size_t(y) * w + x];
    return p;
  }
  const uint8_t* q = s.Pixel(x, y);
  if (f == qx::ibpfBGR101010Packed_V2) {
    const uint32_t word = Get32(q);
    // Red occupies bits 20 to 29, green 10 to 19 and blue 0 to 9; the two top bits are dropped.
    p.v[0] = word >> 20 & 0x3FF;
    p.v[1] = word >> 10 & 0x3FF;
    p.v[2] = word & 0x3FF;
    return p;
  }
  if (IsMono(f)) {
    p.v[0] = Depth(f) == 8 ? q[0] : Get16(q);
    return p;
  }
  const std::array<int, 3> pos = RGBPositions(f);
  // The position is in samples, hence the factor 2 for the 16-bit formats, whose bytes are read
  // low byte first.
  for (int k = 0; k < 3; ++k) p.v[k] = IsRGB16(f) ? Get16(q + 2 * pos[size_t(k)]) : q[pos[size_t(k)]];
  if (f == qx::ibpfRGBx888Packed) p.fourth = q[3];
  return p;
}

// Plain bit shift without rounding or saturation. Widening fills with zeros, so 255 from 8 to 10
// bits becomes 1020, not 1023.
int Shift(int v, int from, int to) { return to >= from ? v << (to - from) : v >> (from - to); }

// Q14 weights of the grey and colour conversions, rounded half up.
int Luma(int r, int g, int b) { return (4899 * r + 9617 * g + 1868 * b + 8192) >> 14; }
// The weights sum to zero, as do those of VQ, so a grey pixel gives exactly 0 and ends up at
// neutral chroma. The Q14 sum is returned unrounded, which lets the 4:2:2 code add two pixels and
// round once.
int UQ(int r, int g, int b) { return -2410 * r - 4732 * g + 7142 * b; }
int VQ(int r, int g, int b) { return 10073 * r - 8435 * g - 1638 * b; }
int Sat8(int v) { return std::clamp(v, 0, 255); }

// The expected image being written at the destination's own geometry.
struct TOut {
  // Held by reference: the writes land in the caller's image, which must outlive this object.
  TExpectedImage& e;
  int format;
  // Marks the byte as fully defined. Bytes that are never written keep 0 in `defined`, and
  // MatchesExpected skips them.
  void Put8(int64_t offset, int value) {
    e.bytes[size_t(offset)] = static_cast<uint8_t>(value);
    e.defined[size_t(offset)] = 1;
  }
  // Stores the low byte first, matching Get16.
  void Put16(int64_t offset, int value) {
    Put8(offset, value & 0xFF);
    Put8(offset + 1, value >> 8 & 0xFF);
  }
  // The default pitch, without extra padding. MatchesExpected translates these offsets to the
  // pitch of the real output.
  int64_t Pitch(int k) const { return CImageLayout2D::GetDefaultLinePitch(static_cast<Fmt>(format), e.width, k); }
  int64_t Plane(int k) const {
    return CImageLayout2D::GetChannelOffset(static_cast<Fmt>(format), e.width, e.height, k);
  }
};

// ---------------------------------------------------------------- YUV sources

bool IsYUV(int f) {
  // Decides in ReferenceConversion whether a source is handled by ReferenceFromYUV, and there
  // whether the second pass for YUV destinations runs.
  return f == qx::ibpfYUV422Packed || f == qx::ibpfYUV422_UYVYPacked || f == qx::ibpfYUV422_10Packed ||
         f == qx::ibpfYUV422_UYVY_10Packed || f == qx::ibpfYUV422Planar || f == qx::ibpfYUV444Packed ||
         f == qx::ibpfYUV444_UYVPacked || f == qx::ibpfYUV444_10Packed || f == qx::ibpfYUV444_UYV_10Packed;
}
bool IsYUV444(int f) {
  return f == qx::ibpfYUV444Packed || f == qx::ibpfYUV444_UYVPacked || f == qx::ibpfYUV444_10Packed ||
         f == qx::ibpfYUV444_UYV_10Packed;
}
// In these formats U comes before the first Y, so the Y and U positions swap. In the 4:2:2 ones Y1
// and V swap as well.
bool IsUYFirst(int f) {
  return f == qx::ibpfYUV422_UYVYPacked || f == qx::ibpfYUV422_UYVY_10Packed || f == qx::ibpfYUV444_UYVPacked ||
         f == qx::ibpfYUV444_UYV_10Packed;
}

// Y, U, V of one pixel at the source's depth. A 4:2:2 pixel has its pair's U and V; the last pixel of an odd
// line has its own luma and U (packed; planar: the previous pair's U) and the previous pair's V, or neutral
// chroma when the line has no other pair.
struct TYUV {
  int y, u, v;
};
TYUV DecodeYUV(const TTestImage& s, int f, int x, int row) {
  // Neutral is the middle of the range: 128 for 8 bits, 512 for 10.
  const int w = s.width, depth = Depth(f), neutral = 1 << (depth - 1);
  const bool ten = depth == 10;
  // Index counts samples within the line, not bytes; the 10-bit formats use two bytes for each.
  auto sample = [&](int64_t index) {
    const uint8_t* line = s.bytes.data() + row * s.pitch;
    return ten ? int(Get16(line + 2 * index)) : int(line[index]);
  };
  if (IsYUV444(f)) {
    const int at[3] = {IsUYFirst(f) ? 1 : 0, IsUYFirst(f) ? 0 : 1, 2};
    return {sample(3 * x + at[0]), sample(3 * x + at[1]), sample(3 * x + at[2])};
  }
  const int g = x / 2;
  // False only for the last pixel of an odd line. With w = 5, x = 4 gives g = 2, and 2 * 2 + 1 is
  // not below 5.
  const bool whole = 2 * g + 1 < w;
  if (f == qx::ibpfYUV422Planar) {
    const auto pf = static_cast<Fmt>(f);
    auto chroma = [&](int k, int pair) {
      return int(s.bytes[size_t(CImageLayout2D::GetChannelOffset(pf, w, s.height, k) +
                                 row * CImageLayout2D::GetDefaultLinePitch(pf, w, k) + pair)]);
    };
    const int y = s.bytes[size_t(row * w + x)];
    if (whole) return {y, chroma(1, g), chroma(2, g)};
    // A line one pixel wide has no chroma sample at all, and pair g - 1 would lie before the
    // plane's line.
    if (g == 0) return {y, neutral, neutral};
    return {y, chroma(1, g - 1), chroma(2, g - 1)};
  }
  // Y0 U Y1 V or U Y0 V Y1.
  const bool uyvy = IsUYFirst(f);
  // Each pair takes four samples. For x = 5 in Y0 U Y1 V order, g = 2 and the luma is at 8 + 0 + 2
  // = sample 10, between U at 9 and V at 11.
  const int y = sample(4 * g + (uyvy ? 1 : 0) + 2 * (x % 2));
  const int u = sample(4 * g + (uyvy ? 0 : 1));
  if (whole) return {y, u, sample(4 * g + (uyvy ? 2 : 3))};
  return {y, u, g == 0 ? neutral : sample(4 * (g - 1) + (uyvy ? 2 : 3))};
}

// From `from` to `to` bits: a right shift saturated at 255 (the depth converters' narrowing) or a left shift.
int Redepth(int v, int from, int to) { return to < from ? std::min(v >> (from - to), 255) : v << (to - from); }

// The image primitives' fixed-point YUV to RGB (Q14, rounded half up, saturated).
std::array<int, 3> FixedPointRGB(int y, int u, int v) {
  // The Q14 factors are 1.14, 0.394, 0.581 and 2.032, the same as in ExactRGB, but rounding
  // instead of truncation can give another result: y = 100 and v = 133 yield red 106 here and 105
  // there.
  const int uc = u - 128, vc = v - 128;
  auto q14 = [&](int chroma) { return Sat8(((y << 14) + chroma + 8192) >> 14); };
  return {q14(18678 * vc), q14(-6455 * uc - 9519 * vc), q14(33292 * uc)};
}
// The double-precision formulas, in their order; truncated, then clamped to 0 .. maximum.
int ClampTrunc(double v, int maximum) { return int(std::clamp<int64_t>(int64_t(v), 0, maximum)); }
// Offset is the neutral chroma and maximum the largest sample: 128 and 255, or 512 and 1023. The
// order of the additions must stay, because a change in the last bit of a double can move the
// truncated result by one.
std::array<int, 3> ExactRGB(int y, int u, int v, int offset, int maximum) {
  const int uc = u - offset, vc = v - offset;
  return {ClampTrunc(y + 1.14 * vc, maximum), ClampTrunc((y - 0.394 * uc) - 0.581 * vc, maximum),
          ClampTrunc(y + 2.032 * uc, maximum)};
}
// The 4:2:2 form: the colour differences truncated before the luma is added.
std::array<int, 3> PairRGB(int y, int u, int v, int maximum) {
  // The fixed centre of 512 means 10-bit input only.
  const int uc = u - 512, vc = v - 512;
  // Truncation toward zero acts on the difference alone, so negative differences come out unlike
  // ExactRGB: y = 500 with vc = -5 gives 500 - 5 = 495, where ExactRGB truncates 494.3 to 494.
  const int dr = int(1.14 * vc), dg = int(0.394 * uc + 0.581 * vc), db = int(2.032 * uc);
  return {std::clamp(y + dr, 0, maximum), std::clamp(y - dg, 0, maximum), std::clamp(y + db, 0, maximum)};
}

// Works in two passes. The first writes the mono and RGB destinations pixel by pixel; YUV
// destinations fall through its switch and are written by the second, which has to see two pixels
// at once to form 4:2:2 chroma.
void ReferenceFromYUV(const TTestImage& s, int sf, TOut& out) {
  const int df = out.format;
  const int w = s.width, h = s.height, ds = Depth(sf);
  const bool source444 = IsYUV444(sf);
  for (int row = 0; row < h; ++row) {
    const int64_t line = row * out.Pitch(0);
    for (int x = 0; x < w; ++x) {
      const TYUV p = DecodeYUV(s, sf, x, row);
      // Red, green, blue of 8 bits, and of 10 bits for the 10-bit sources' 16-bit destinations.
      auto rgb8 = [&] {
        // Samples are narrowed to 8 bits before the colour conversion, so the low bits of a 10-bit
        // source do not influence an 8-bit result.
        const TYUV n{Redepth(p.y, ds, 8), Redepth(p.u, ds, 8), Redepth(p.v, ds, 8)};
        // 4:4:4 sources use the double formulas when they have 10 bits or when the destination is
        // ibpfRGBx888Packed; 4:2:2 sources take the fixed-point route for every 8-bit result.
        const bool exact = source444 && (ds == 10 || df == qx::ibpfRGBx888Packed);
        return exact ? ExactRGB(n.y, n.u, n.v, 128, 255) : FixedPointRGB(n.y, n.u, n.v);
      };
      // Returns values on a 10-bit scale for both source depths; the destinations shift them
      // further. An 8-bit source is converted at 8 bits first and then multiplied by 4, so its
      // maximum is 1020.
      auto rgb16 = [&] {
        if (ds == 8) {
          const std::array<int, 3> c = rgb8();
          return std::array<int, 3>{c[0] << 2, c[1] << 2, c[2] << 2};
        }
        return source444 ? ExactRGB(p.y, p.u, p.v, 512, 1023) : PairRGB(p.y, p.u, p.v, 1023);
      };
      switch (df) {
      case qx::ibpfMono8: out.Put8(line + x, Redepth(p.y, ds, 8)); break;
      case qx::ibpfMono10:
      case qx::ibpfMono12:
      case qx::ibpfMono14:
      case qx::ibpfMono16: out.Put16(line + 2 * x, Redepth(p.y, ds, Depth(df))); break;
      case qx::ibpfMono12Packed_V2: {
        const unsigned v = unsigned(Redepth(p.y, ds, 12));
        // Same pixel numbering as in Decode: pairs run on across line ends. The value 0xABC is
        // stored as 0xAB and a high half of 0xC by an even pixel, and as a low half of 0xC and
        // 0xAB by an odd one.
        const int64_t n = int64_t(row) * w + x, k = 3 * n / 2;
        if ((n & 1) == 0) {
          out.Put8(k, int(v >> 4));
          out.e.bytes[size_t(k + 1)] = static_cast<uint8_t>((out.e.bytes[size_t(k + 1)] & 0x0F) | (v & 0x0F) << 4);
          // 2 means that only the high four bits are compared. The odd pixel that follows fills
          // the low half and raises the mark to 1; after an unpaired last pixel it stays 2.
          out.e.defined[size_t(k + 1)] = 2;
        } else {
          out.e.bytes[size_t(k)] = static_cast<uint8_t>((out.e.bytes[size_t(k)] & 0xF0) | (v & 0x0F));
          out.e.defined[size_t(k)] = 1;
          out.Put8(k + 1, int(v >> 4));
        }
        break;
      }
      case qx::ibpfRGB888Packed:
      case qx::ibpfBGR888Packed: {
        const std::array<int, 3> c = rgb8();
        for (int k = 0; k < 3; ++k) out.Put8(line + 3 * x + (df == qx::ibpfRGB888Packed ? 2 - k : k), c[size_t(k)]);
        break;
      }
      case qx::ibpfRGBx888Packed: {
        const std::array<int, 3> c = rgb8();
        // Blue goes first. The fourth byte is not written, so it remains undefined and is not
        // compared.
        for (int k = 0; k < 3; ++k) out.Put8(line + 4 * x + 2 - k, c[size_t(k)]);
        break;
      }
      case qx::ibpfRGBx888Planar: {
        const std::array<int, 3> c = rgb8();
        for (int k = 0; k < 3; ++k) out.Put8(out.Plane(k) + int64_t(row) * w + x, c[size_t(k)]);
        break;
      }
      case qx::ibpfRGB101010Packed:
      case qx::ibpfRGB121212Packed:
      case qx::ibpfRGB141414Packed:
      case qx::ibpfRGB161616Packed: {
        const std::array<int, 3> c = rgb16();
        // The values from rgb16 have 10 bits, so the shift is the destination depth minus 10; blue
        // takes the first of the three samples.
        for (int k = 0; k < 3; ++k) out.Put16(line + 6 * x + 2 * (2 - k), c[size_t(k)] << (Depth(df) - 10));
        break;
      }
      case qx::ibpfBGR101010Packed_V2: {
        const std::array<int, 3> c = rgb16();
        const uint32_t word = uint32_t(c[0]) << 20 | uint32_t(c[1]) << 10 | uint32_t(c[2]);
        for (int k = 0; k < 4; ++k) out.Put8(line + 4 * x + k, word >> (8 * k) & 0xFF);
        break;
      }
      default: break;  // the YUV destinations: below
      }
    }
  }
  if (!IsYUV(df)) return;
  // YUV to YUV: samples at the lower of the two depths, 4:4:4 chroma averaged over a pair (rounded down),
  // 4:2:2 chroma repeated; then widened to the destination's depth.
  const int dd = Depth(df), work = std::min(ds, dd);
  // Narrowing comes before averaging, and the order shows: 10-bit U values 3 and 5 become 0 and 1
  // and average to 0, whereas averaging first would give 4 and then 1.
  auto at = [&](int x, int row) {
    const TYUV p = DecodeYUV(s, sf, x, row);
    return TYUV{Redepth(p.y, ds, work), Redepth(p.u, ds, work), Redepth(p.v, ds, work)};
  };
  const bool ten = dd == 10;
  auto put = [&](int64_t sampleIndex, int64_t line, int value) {
    // The shift cannot be negative, because work is the lower of the two depths.
    value <<= dd - work;
    if (ten) out.Put16(line + 2 * sampleIndex, value);
    else out.Put8(line + sampleIndex, value);
  };
  for (int row = 0; row < h; ++row) {
    const int64_t line = row * out.Pitch(0);
    if (IsYUV444(df)) {
      const int pos[3] = {IsUYFirst(df) ? 1 : 0, IsUYFirst(df) ? 0 : 1, 2};
      for (int x = 0; x < w; ++x) {
        const TYUV p = at(x, row);
        put(3 * x + pos[0], line, p.y);
        put(3 * x + pos[1], line, p.u);
        put(3 * x + pos[2], line, p.v);
      }
      continue;
    }
    for (int x = 0; x < w; x += 2) {
      const bool whole = x + 1 < w;
      const TYUV a = at(x, row);
      // For an unpaired last pixel `a` stands in for the second one, so nothing is read beyond the
      // line.
      const TYUV b = whole ? at(x + 1, row) : a;
      // Only 4:4:4 sources need the average; the pixels of a whole 4:2:2 pair already share one U
      // and V.
      const int u = source444 && whole ? (a.u + b.u) >> 1 : a.u;
      const int v = source444 && whole ? (a.v + b.v) >> 1 : a.v;
      if (df == qx::ibpfYUV422Planar) {
        out.Put8(out.Plane(0) + int64_t(row) * out.Pitch(0) + x, a.y);
        if (!whole) continue;  // an odd line's last U has no place in the chroma planes
        out.Put8(out.Plane(0) + int64_t(row) * out.Pitch(0) + x + 1, b.y);
        out.Put8(out.Plane(1) + int64_t(row) * out.Pitch(1) + x / 2, u);
        out.Put8(out.Plane(2) + int64_t(row) * out.Pitch(2) + x / 2, v);
        continue;
      }
      const bool uyvy = IsUYFirst(df);
      // x advances by 2 and a pair has four samples, so the pair starts at sample 2 * x. An
      // unpaired pixel writes only its luma and U.
      put(2 * x + (uyvy ? 1 : 0), line, a.y);
      put(2 * x + (uyvy ? 0 : 1), line, u);
      if (whole) {
        put(2 * x + (uyvy ? 3 : 2), line, b.y);
        put(2 * x + (uyvy ? 2 : 3), line, v);
      }
    }
  }
}

}  // namespace

// Fills an image with hashed samples limited to the format's depth. extraPitch takes effect only
// for the formats handled at the end; ibpfMono12Packed_V2 and the planar formats return earlier
// with their default, unpadded layout.
TTestImage MakeFormatImage(int format, int width, int height, int extraPitch) {
  const auto f = static_cast<Fmt>(format);
  TTestImage image;
  image.width = width;
  image.height = height;
  image.sampleBytes = CImageLayout2D::GetBytesPerPixel(f);
  const int depth = Depth(format);
  const uint32_t mask = (1u << depth) - 1;
  if (format == qx::ibpfMono12Packed_V2) {
    image.pitch = CImageLayout2D::GetDefaultLinePitch(f, width, 0);
    image.bytes.assign(CImageLayout2D::ComputePayloadSize(f, width, height), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int64_t n = int64_t(y) * width + x;
        const unsigned v = Hash(x, y, 0) & 0xFFF;
        uint8_t* b = image.bytes.data() + 3 * n / 2;
        // The nibble layout must mirror the one in Decode. Each half is merged into the shared
        // byte, so writing the odd pixel does not destroy the even pixel's low bits.
        if ((n & 1) == 0) {
          b[0] = static_cast<uint8_t>(v >> 4);
          b[1] = static_cast<uint8_t>((b[1] & 0x0F) | (v & 0x0F) << 4);
        } else {
          b[0] = static_cast<uint8_t>((b[0] & 0xF0) | (v & 0x0F));
          b[1] = static_cast<uint8_t>(v >> 4);
        }
      }
    }
    return image;
  }
  if (format == qx::ibpfYUV422Planar) {
    // Y, U, V planes at their default offsets and pitches (U and V: one sample per whole pair).
    image.sampleBytes = 1;
    image.pitch = width;
    // Bytes that belong to no plane sample keep the filler 0xEE.
    image.bytes.assign(CImageLayout2D::ComputePayloadSize(f, width, height), 0xEE);
    for (int k = 0; k < 3; ++k) {
      const int64_t plane = CImageLayout2D::GetChannelOffset(f, width, height, k);
      const int64_t pitch = CImageLayout2D::GetDefaultLinePitch(f, width, k);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < (k == 0 ? width : width / 2); ++x) image.bytes[size_t(plane + y * pitch + x)] = Hash(x, y, k) & 0xFF;
    }
    return image;
  }
  if (format == qx::ibpfRGBx888Planar) {
    image.pitch = width;
    image.bytes.resize(size_t(4) * width * height);
    // Four planes, including the fourth one that Decode returns as `fourth`.
    for (int k = 0; k < 4; ++k)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.bytes[size_t(k) * width * height + size_t(y) * width + x] = Hash(x, y, k) & 0xFF;
    return image;
  }
  // Padding in whole 4-byte units, so a line of 16- or 32-bit samples starts on a sample.
  image.pitch = CImageLayout2D::GetDefaultLinePitch(f, width, 0) + 4 * extraPitch;
  // The filler stays in the line padding, where it differs from the zeros of a freshly assigned
  // expected image.
  image.bytes.assign(size_t(image.pitch) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* q = image.Pixel(x, y);
      if (format == qx::ibpfBGR101010Packed_V2) {
        const uint32_t word = (Hash(x, y, 0) & 0x3FF) << 20 | (Hash(x, y, 1) & 0x3FF) << 10 | (Hash(x, y, 2) & 0x3FF);
        // Copies the word in host byte order, while Decode reads it low byte first, so this relies
        // on a little-endian host. The same goes for the 16-bit samples below.
        std::memcpy(q, &word, 4);
      } else if (depth == 8) {
        // Here c is the byte's place in memory, not a colour: for a format with blue first,
        // channel 0 of the hash becomes blue.
        for (int c = 0; c < image.sampleBytes; ++c) q[c] = Hash(x, y, c) & 0xFF;
      } else {
        for (int c = 0; c < image.sampleBytes / 2; ++c) {
          const uint16_t v = static_cast<uint16_t>(Hash(x, y, c) & mask);
          std::memcpy(q + 2 * c, &v, 2);
        }
      }
    }
  }
  return image;
}

// Computes the expected image in up to three steps: a loop over single pixels, then the 4:2:2
// destinations by pairs, then ibpfMono12Packed_V2, whose neighbouring pixels share a byte. YUV
// sources leave early through ReferenceFromYUV.
TExpectedImage ReferenceConversion(const TTestImage& s, int sf, int df) {
  const auto d = static_cast<Fmt>(df);
  const int w = s.width, h = s.height;
  TExpectedImage e;
  e.format = df;
  e.width = w;
  e.height = h;
  e.bytes.assign(CImageLayout2D::ComputePayloadSize(d, w, h), 0);
  // Everything starts as undefined, so a byte is compared only if some branch below writes and
  // marks it.
  e.defined.assign(e.bytes.size(), 0);
  TOut out{e, df};
  if (IsYUV(sf)) {
    ReferenceFromYUV(s, sf, out);
    return e;
  }
  const int ds = sf == qx::ibpfMono12Packed_V2 ? 12 : Depth(sf);
  const bool mono = IsMono(sf);
  const int dt = df == qx::ibpfMono12Packed_V2 ? 12 : Depth(df);
  const bool source16 = ds > 8;

  // The 8-bit red, green, blue of a pixel as the 8-bit routes see it (a mono source: grey in all three).
  auto rgb8 = [&](const TPixel& p) -> std::array<int, 3> {
    if (mono) {
      const int g = Shift(p.v[0], ds, 8);
      return {g, g, g};
    }
    if (sf == qx::ibpfBGR101010Packed_V2 && df == qx::ibpfMono8) return {p.v[0] >> 2, p.v[1] >> 2, p.v[2] >> 2};
    return {Shift(p.v[0], ds, 8), Shift(p.v[1], ds, 8), Shift(p.v[2], ds, 8)};
  };
  // The grey value at depth `to`.
  auto grey = [&](const TPixel& p, int to) {
    if (mono) return Shift(p.v[0], ds, to);
    // Whether narrowing comes before or after the luma changes the result. For 10-bit green 4 with
    // red and blue 0, narrowing first gives green 1 and grey 1; taking the luma at full depth
    // gives 2, which shifts down to 0. 8-bit colour sources compute the luma at 8 bits and then
    // widen it.
    if (!source16 || (sf == qx::ibpfBGR101010Packed_V2 && df == qx::ibpfMono8)) {
      const std::array<int, 3> c = rgb8(p);
      return Shift(Luma(c[0], c[1], c[2]), 8, to);
    }
    return Shift(Luma(p.v[0], p.v[1], p.v[2]), ds, to);
  };
  // Red, green, blue at depth `to`.
  auto rgbAt = [&](const TPixel& p, int to) -> std::array<int, 3> {
    if (mono) {
      const int g = Shift(p.v[0], ds, to);
      return {g, g, g};
    }
    return {Shift(p.v[0], ds, to), Shift(p.v[1], ds, to), Shift(p.v[2], ds, to)};
  };

  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const TPixel p = Decode(s, sf, x, y);
      const int64_t line = int64_t(y) * out.Pitch(0);
      switch (df) {
      case qx::ibpfMono8: out.Put8(line + x, grey(p, 8)); break;
      case qx::ibpfMono10:
      case qx::ibpfMono12:
      case qx::ibpfMono14:
      case qx::ibpfMono16: out.Put16(line + 2 * x, grey(p, dt)); break;
      case qx::ibpfMono12Packed_V2: break;  // below
      case qx::ibpfRGBx888Packed: {
        const std::array<int, 3> c = rgb8(p);
        for (int k = 0; k < 3; ++k) out.Put8(line + 4 * x + 2 - k, c[size_t(k)]);
        // The fourth byte repeats the grey for mono sources and is copied from the two RGBx
        // sources. For other colour sources it stays undefined.
        if (mono) out.Put8(line + 4 * x + 3, c[0]);
        if (sf == qx::ibpfRGBx888Planar) out.Put8(line + 4 * x + 3, p.fourth);
        if (sf == qx::ibpfRGBx888Packed) out.Put8(line + 4 * x + 3, p.fourth);
        break;
      }
      case qx::ibpfRGB888Packed:
      case qx::ibpfBGR888Packed: {
        const std::array<int, 3> c = rgb8(p);
        for (int k = 0; k < 3; ++k) out.Put8(line + 3 * x + (df == qx::ibpfRGB888Packed ? 2 - k : k), c[size_t(k)]);
        break;
      }
      case qx::ibpfRGBx888Planar: {
        const std::array<int, 3> c = rgb8(p);
        for (int k = 0; k < 3; ++k) out.Put8(out.Plane(k) + int64_t(y) * w + x, c[size_t(k)]);
        // The fourth plane is expected only from ibpfRGBx888Packed; for all other sources it is
        // not compared.
        if (sf == qx::ibpfRGBx888Packed) out.Put8(out.Plane(3) + int64_t(y) * w + x, p.fourth);
        break;
      }
      case qx::ibpfRGB101010Packed:
      case qx::ibpfRGB121212Packed:
      case qx::ibpfRGB141414Packed:
      case qx::ibpfRGB161616Packed: {
        // Deeper sources are shifted straight to the destination depth, without passing through 8
        // bits and losing their low bits.
        const std::array<int, 3> c = source16 ? rgbAt(p, dt) : [&] {
          const std::array<int, 3> c8 = rgb8(p);
          return std::array<int, 3>{c8[0] << (dt - 8), c8[1] << (dt - 8), c8[2] << (dt - 8)};
        }();
        for (int k = 0; k < 3; ++k) out.Put16(line + 6 * x + 2 * (2 - k), c[size_t(k)]);
        break;
      }
      case qx::ibpfBGR101010Packed_V2: {
        const std::array<int, 3> c = source16 ? rgbAt(p, 10) : [&] {
          const std::array<int, 3> c8 = rgb8(p);
          return std::array<int, 3>{c8[0] * 4, c8[1] * 4, c8[2] * 4};
        }();
        const uint32_t word = uint32_t(c[0]) << 20 | uint32_t(c[1]) << 10 | uint32_t(c[2]);
        for (int k = 0; k < 4; ++k) out.Put8(line + 4 * x + k, word >> (8 * k) & 0xFF);
        break;
      }
      case qx::ibpfYUV444_UYVPacked:
      case qx::ibpfYUV444Packed:
      case qx::ibpfYUV444_UYV_10Packed:
      case qx::ibpfYUV444_10Packed: {
        const bool ten = df == qx::ibpfYUV444_UYV_10Packed || df == qx::ibpfYUV444_10Packed;
        const bool uyv = df == qx::ibpfYUV444_UYVPacked || df == qx::ibpfYUV444_UYV_10Packed;
        int yuv[3];
        // Three routes: mono gives shifted luma with neutral chroma, a deep colour source to a
        // 10-bit destination uses doubles, and everything else is computed at 8 bits, with the
        // result multiplied by 4 for 10-bit destinations.
        if (mono) {
          yuv[0] = Shift(p.v[0], ds, ten ? 10 : 8);
          yuv[1] = yuv[2] = ten ? 512 : 128;
        } else if (ten && source16) {
          // Double precision in the formulas' order, truncated, then clamped to 0 .. 1023.
          const std::array<int, 3> c = rgbAt(p, 10);
          const double l = (c[1] * 0.587 + c[0] * 0.299) + c[2] * 0.114;
          yuv[0] = ClampTrunc(l, 1023);
          // The chroma uses the untruncated luma and is itself truncated before 512 is added. For
          // blue 1023 alone, l = 116.622, 0.492 * 906.378 is about 445.9, and U becomes 512 + 445
          // = 957.
          yuv[1] = std::clamp(512 + int(0.492 * (c[2] - l)), 0, 1023);
          yuv[2] = std::clamp(512 + int(0.877 * (c[0] - l)), 0, 1023);
        } else {
          const std::array<int, 3> c = rgb8(p);
          yuv[0] = Luma(c[0], c[1], c[2]);
          yuv[1] = Sat8(((UQ(c[0], c[1], c[2]) + 8192) >> 14) + 128);
          // Saturation is needed for strong colours: pure red 255 gives 157 + 128 = 285, which is
          // stored as 255.
          yuv[2] = Sat8(((VQ(c[0], c[1], c[2]) + 8192) >> 14) + 128);
          if (ten) {
            for (int& v : yuv) v <<= 2;
          }
        }
        const int at[3] = {uyv ? 1 : 0, uyv ? 0 : 1, 2};
        for (int k = 0; k < 3; ++k) {
          if (ten) out.Put16(line + 6 * x + 2 * at[k], yuv[k]);
          else out.Put8(line + 3 * x + at[k], yuv[k]);
        }
        break;
      }
      default: break;  // the 4:2:2 formats: below, by pairs
      }
    }
  }

  const bool is422 = df == qx::ibpfYUV422Packed || df == qx::ibpfYUV422_UYVYPacked || df == qx::ibpfYUV422_10Packed ||
                     df == qx::ibpfYUV422_UYVY_10Packed || df == qx::ibpfYUV422Planar;
  if (is422) {
    const bool ten = df == qx::ibpfYUV422_10Packed || df == qx::ibpfYUV422_UYVY_10Packed;
    const bool uyvy = df == qx::ibpfYUV422_UYVYPacked || df == qx::ibpfYUV422_UYVY_10Packed;
    for (int y = 0; y < h; ++y) {
      // With an odd width, colour sources stop before the unpaired last pixel and its bytes stay
      // undefined; mono sources still handle it. At w = 5 the pairs start at 0 and 2, and for mono
      // also at 4.
      for (int x = 0; x + 1 < w || (mono && x < w); x += 2) {
        const bool pair = x + 1 < w;
        int y0, y1 = 0, u, v;
        const TPixel p0 = Decode(s, sf, x, y);
        if (mono) {
          const TPixel p1 = pair ? Decode(s, sf, x + 1, y) : p0;
          y0 = Shift(p0.v[0], ds, ten ? 10 : 8);
          y1 = Shift(p1.v[0], ds, ten ? 10 : 8);
          u = v = ten ? 512 : 128;
        } else {
          const TPixel p1 = Decode(s, sf, x + 1, y);
          // Colour sources of every depth pass through 8 bits here, even for the 10-bit
          // destinations, unlike the 4:4:4 case above.
          const std::array<int, 3> a = rgb8(p0), b = rgb8(p1);
          y0 = Luma(a[0], a[1], a[2]);
          y1 = Luma(b[0], b[1], b[2]);
          // Shifting the sum of both pixels by 15 instead of 14 averages them, and 1 << 14 is half
          // a unit at that scale, so there is a single rounding rather than one per pixel.
          u = Sat8(((UQ(a[0], a[1], a[2]) + UQ(b[0], b[1], b[2]) + (1 << 14)) >> 15) + 128);
          v = Sat8(((VQ(a[0], a[1], a[2]) + VQ(b[0], b[1], b[2]) + (1 << 14)) >> 15) + 128);
          if (ten) {
            y0 <<= 2;
            y1 <<= 2;
            u <<= 2;
            v <<= 2;
          }
        }
        if (df == qx::ibpfYUV422Planar) {
          out.Put8(out.Plane(0) + int64_t(y) * out.Pitch(0) + x, y0);
          if (pair) {
            out.Put8(out.Plane(0) + int64_t(y) * out.Pitch(0) + x + 1, y1);
            out.Put8(out.Plane(1) + int64_t(y) * out.Pitch(1) + x / 2, u);
            out.Put8(out.Plane(2) + int64_t(y) * out.Pitch(2) + x / 2, v);
          }
          continue;
        }
        const int order[4] = {y0, u, y1, v};
        // Positions of Y0, U, Y1 and V in the same order as `order`; in the U-first layout they
        // are 1, 0, 3 and 2.
        const int at[4] = {uyvy ? 1 : 0, uyvy ? 0 : 1, uyvy ? 3 : 2, uyvy ? 2 : 3};
        const int64_t line = int64_t(y) * out.Pitch(0);
        for (int k = 0; k < (pair ? 4 : 2); ++k) {
          // An unpaired last pixel: its luma and the first chroma sample.
          const int sample = k;
          if (ten) out.Put16(line + 2 * (2 * x + at[sample]), order[sample]);
          else out.Put8(line + 2 * x + at[sample], order[sample]);
        }
      }
    }
  }

  if (df == qx::ibpfMono12Packed_V2) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int64_t n = int64_t(y) * w + x;
        const unsigned v = unsigned(grey(Decode(s, sf, x, y), 12)) & 0xFFF;
        const int64_t k = 3 * n / 2;
        if ((n & 1) == 0) {
          out.Put8(k, int(v >> 4));
          // The shared byte is not marked here: the odd pixel that follows marks it as whole, and
          // for an unpaired last pixel the step after the loops marks its high half.
          e.bytes[size_t(k + 1)] = static_cast<uint8_t>((e.bytes[size_t(k + 1)] & 0x0F) | (v & 0x0F) << 4);
        } else {
          e.bytes[size_t(k)] = static_cast<uint8_t>((e.bytes[size_t(k)] & 0xF0) | (v & 0x0F));
          e.defined[size_t(k)] = 1;
          out.Put8(k + 1, int(v >> 4));
        }
      }
    // The middle byte of an unpaired last pixel holds only its high half.
    if ((int64_t(w) * h) % 2 == 1) e.defined[e.bytes.size() - 1] = 2;
  }
  return e;
}

// Compares only the defined bytes and stops at the first mismatch, which it describes in
// `difference`. On success that string is left untouched.
bool MatchesExpected(const TExpectedImage& e, const uint8_t* pActual, int64_t actualPitch, std::string& difference) {
  const auto f = static_cast<Fmt>(e.format);
  // Only single-plane formats with separate lines honour actualPitch. The others are compared
  // offset by offset, so the actual image must have the default layout.
  const bool onePlane = !(e.format == qx::ibpfRGBx888Planar || e.format == qx::ibpfYUV422Planar ||
                          e.format == qx::ibpfMono12Packed_V2);
  const int64_t pitch = CImageLayout2D::GetDefaultLinePitch(f, e.width, 0);
  for (size_t i = 0; i < e.bytes.size(); ++i) {
    if (e.defined[i] == 0) continue;
    size_t at = i;
    if (onePlane) {
      at = size_t(int64_t(i / size_t(pitch)) * actualPitch + int64_t(i % size_t(pitch)));
    }
    const uint8_t mask = e.defined[i] == 2 ? 0xF0 : 0xFF;
    if ((pActual[at] & mask) != (e.bytes[i] & mask)) {
      // The message shows whole bytes even if only the high halves were compared. The line is
      // counted with the first plane's pitch, so in planar formats it runs on into the later
      // planes.
      difference = "byte " + std::to_string(i) + " (line " + std::to_string(i / size_t(pitch)) + ") is " +
                   std::to_string(pActual[at]) + ", expected " + std::to_string(e.bytes[i]);
      return false;
    }
  }
  return true;
}

}  // namespace qxtest
