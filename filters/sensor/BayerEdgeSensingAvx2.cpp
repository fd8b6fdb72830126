// The interior of the 8-bit edge sensing built for x86-64-v3 (AVX2): lines of the green at red and blue pixels and
// of their colour differences in 16-bit lanes, 32 pixels per step with the even pixels and the odd ones in lanes of
// their own, interleaved into blue, green, red by the stores' byte shuffles.
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "filters/sensor/BayerEdgeSensing.h"
#include "filters/sensor/BayerPixelStoreAvx2.h"
#include "filters/sensor/BayerRows.h"
#include "platform/imgprim/SharedDestination.h"

namespace qx::bayer::v3 {

namespace {

inline __m256i Load16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store16(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// green + the mean of colour differences (sum >> k toward zero), within 0 .. maximum.
inline int Apply(int green, int sum, int k, int maximum) {
  const int mean = sum < 0 ? -((-sum) >> k) : sum >> k;
  const int v = green + mean;
  return v < 0 ? 0 : (v > maximum ? maximum : v);
}
// The mean of sums of 2^K colour differences: sum >> K toward zero.
template <int K>
inline __m256i Mean(__m256i sum) {
  return _mm256_sign_epi16(_mm256_srli_epi16(_mm256_abs_epi16(sum), K), sum);
}
// v within 0 .. maximum; with `Full` (maximum 255) v as it is, which the packing into bytes limits.
template <bool Full>
inline __m256i Limit(__m256i v, __m256i maximum) {
  if constexpr (Full) {
    return v;
  } else {
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), maximum);
  }
}

// The green and difference lines of the calling thread, kept from run to run (uninitialised: every entry read is
// written first), and what the last run left in them: its call, the row after its last and the lines of the
// rows before that row and of that row (g[0], d[0] and g[1], d[1]; the third of each is free).
struct TThreadLines {
  std::unique_ptr<int16_t[]> lines;
  size_t size = 0;
  uint64_t call = 0;
  int row = 0;
  int16_t* g[3] = {};
  int16_t* d[3] = {};
};
// Entries of a line for rows of `width` pixels: one per two columns, and the last vector step's lanes.
inline size_t LineEntries(size_t width) { return width / 2 + 16; }
// The thread's lines with room for rows of `width` pixels (made anew, and nothing carried, when they had less).
TThreadLines& ThreadLines(size_t width) {
  thread_local TThreadLines t;
  if (t.size < 6 * LineEntries(width)) {
    t.size = 6 * LineEntries(width);
    t.lines.reset(new int16_t[t.size]);
    t.call = 0;
  }
  return t;
}

struct TInterior {
  const TEdgeImage8& im;

  // 0 where the pixels of row y at even columns are green, else 1.
  int GreenParity(int y) const { return ((im.parity ^ ((y & 1) << 1)) == 0 || (im.parity ^ ((y & 1) << 1)) == 3) ? 0 : 1; }
  // Green of row y (1 .. height - 2) at its red or blue columns x in 1 .. width - 2, and the difference sample -
  // green, at [x / 2] of `g` and `d` (green columns take the sample): along the smaller gradient inside, the mean
  // of the four neighbours on the ring of rows 1 and height - 2 and columns 1 and width - 2. The vector steps take
  // 16 such columns (32 columns) from 32 bytes of each source row, the even bytes and the odd ones in 16-bit
  // lanes. `OutputAhead`: the output row that takes these lines next is asked for ahead (not when it goes around
  // the cache).
  template <bool OutputAhead = true>
  void Lines(int y, int16_t* g, int16_t* d) const {
    const int w = im.width;
    const uint8_t* s = Row(im.pSrc, im.srcPitch, y);
    const uint8_t* su = Row(im.pSrc, im.srcPitch, y - 1);
    const uint8_t* sd = Row(im.pSrc, im.srcPitch, y + 1);
    const int colour = GreenParity(y) ^ 1; // the column parity of the row's red or blue pixels
    const auto put = [&](int x, int green) {
      g[x >> 1] = static_cast<int16_t>(green);
      d[x >> 1] = static_cast<int16_t>(s[x] - green);
    };
    const auto ring = [&](int x) { put(x, (s[x - 1] + s[x + 1] + su[x] + sd[x]) >> 2); };
    if (y == 1 || y == im.height - 2) {
      for (int x = 2 - colour; x < w - 1; x += 2) ring(x);
      return;
    }
    const uint8_t* su2 = Row(im.pSrc, im.srcPitch, y - 2);
    const uint8_t* sd2 = Row(im.pSrc, im.srcPitch, y + 2);
    if (colour == 1) ring(1);
    // The last of the row's columns inside the ring (at most width - 3).
    const int last = w - 3 - ((w - 3 - colour) & 1);
    const int start = colour == 1 ? 3 : 2;
    // Asked for ahead, a cache line per block or more: the output row that takes these lines next (row y - 1)
    // and the source row the next line reads first (y + 3).
    const char* const out = reinterpret_cast<const char*>(Row(im.pBlue, im.dstPitch, y - 1));
    const char* const ahead = reinterpret_cast<const char*>(Row(im.pSrc, im.srcPitch, std::min(y + 3, im.height - 1)));
    const int step = im.step;
    const __m256i even = _mm256_set1_epi16(0x00FF);
    const auto low = [&](const uint8_t* p) { return _mm256_and_si256(Load32(p), even); };
    // The 16 columns x, x + 2, .., x + 30 (parity `colour`).
    const auto block = [&](int x) {
      if constexpr (OutputAhead) {
        _mm_prefetch(out + static_cast<int64_t>(x) * step, _MM_HINT_T0);
        _mm_prefetch(out + static_cast<int64_t>(x) * step + 64, _MM_HINT_T0);
      }
      _mm_prefetch(ahead + x, _MM_HINT_T0);
      const __m256i left = Load32(s + x - 2), here = Load32(s + x);
      const __m256i c = _mm256_and_si256(here, even);
      const __m256i lr = _mm256_add_epi16(_mm256_srli_epi16(left, 8), _mm256_srli_epi16(here, 8));
      const __m256i ud = _mm256_add_epi16(low(su + x), low(sd + x));
      const __m256i across = _mm256_add_epi16(_mm256_and_si256(left, even), _mm256_srli_epi16(Load32(s + x + 1), 8));
      const __m256i dh = _mm256_abs_epi16(_mm256_sub_epi16(c, _mm256_srli_epi16(across, 1)));
      const __m256i dv =
          _mm256_abs_epi16(_mm256_sub_epi16(c, _mm256_srli_epi16(_mm256_add_epi16(low(su2 + x), low(sd2 + x)), 1)));
      __m256i v = _mm256_srli_epi16(_mm256_add_epi16(lr, ud), 2);
      v = _mm256_blendv_epi8(v, _mm256_srli_epi16(lr, 1), _mm256_cmpgt_epi16(dv, dh));
      v = _mm256_blendv_epi8(v, _mm256_srli_epi16(ud, 1), _mm256_cmpgt_epi16(dh, dv));
      Store16(g + (x >> 1), v);
      Store16(d + (x >> 1), _mm256_sub_epi16(c, v));
    };
    int x = start;
    if (last - start >= 30) {
      for (; x + 30 <= last; x += 32) block(x);
      // The last columns in a block that ends with them (some columns again, to the same values).
      if (x <= last) block(last - 30);
      x = last + 2;
    }
    for (; x <= last; x += 2) {
      const int c = s[x];
      const int lr = s[x - 1] + s[x + 1];
      const int ud = su[x] + sd[x];
      const int dh = std::abs(c - ((s[x - 2] + s[x + 2]) >> 1));
      const int dv = std::abs(c - ((su2[x] + sd2[x]) >> 1));
      put(x, dh < dv ? lr >> 1 : (dv < dh ? ud >> 1 : (lr + ud) >> 2));
    }
    if (((w - 2) & 1) == colour) ring(w - 2);
  }

  // Columns 2 .. last - 1 of an output row with its whole 64-byte lines around the cache, in pairs of blocks of 32
  // pixels (192 bytes, three lines) from the first pixel that starts a line; the pixels before and after them
  // through the cache, none of them in a line of the pairs (block(x) stores the 32 pixels from x, pixels(x, put)
  // hands them to put). False, with nothing stored, for a row too short for a pair.
  template <class Pixels, class Block, class TStore>
  static bool StreamedRow(uint8_t* out, int last, const Pixels& pixels, const Block& block, const TStore& store) {
    // 3 * first + the row's address on a 64-byte boundary (43 = 1 / 3 modulo 64).
    int first = static_cast<int>(((0 - reinterpret_cast<uintptr_t>(out)) * 43) & 63);
    if (first < 2) first += 64;
    const int pairs = (last - first) / 64;
    if (pairs <= 0) return false;
    const int end = first + 64 * pairs;
    // The pixels from x up to `to` (to - x < 32), the 32 pixels from `from` (<= x) formed on the side.
    const auto part = [&](int from, int x, int to) {
      alignas(32) uint8_t side[96];
      pixels(from, [&](__m256i b, __m256i g, __m256i r) { store(side, b, g, r); });
      std::memcpy(out + 3 * static_cast<int64_t>(x), side + 3 * (x - from), 3 * static_cast<size_t>(to - x));
    };
    if (first - 2 > 32) block(2);
    if (first - 32 >= 2) {
      block(first - 32);
    } else if (first > 2) {
      part(2, 2, first);
    }
    for (int x = first; x < end; x += 64) {
      pixels(x, [&](__m256i b, __m256i g, __m256i r) { store.Stream(out + 3 * static_cast<int64_t>(x), b, g, r); });
      pixels(x + 32,
             [&](__m256i b, __m256i g, __m256i r) { store.Stream(out + 3 * static_cast<int64_t>(x) + 96, b, g, r); });
    }
    if (last - end > 32) block(end);
    if (last - 32 >= end) {
      block(last - 32);
    } else if (last > end) {
      part(last - 32, end, last);
    }
    return true;
  }

  // Row y at columns 2 .. width - 3 from its green line and the difference lines of rows y - 1, y and y + 1 (Lines):
  // at green pixels the row's colour from the left and right differences and the other colour from those above
  // and below, at red and blue pixels the opposite colour from the four diagonal differences. `Stream` (TStore3
  // only) stores the row's whole 64-byte lines around the cache.
  template <bool Full, class TStore, bool Stream = false>
  void Output(int y, const int16_t* g0, const int16_t* dm, const int16_t* d0, const int16_t* dp,
              const TStore& store) const {
    const int w = im.width, step = im.step, maximum = im.maximum;
    const uint8_t* s = Row(im.pSrc, im.srcPitch, y);
    uint8_t* out = Row(im.pBlue, im.dstPitch, y);
    const int greenParity = GreenParity(y);
    const bool redRow = ((im.parity ^ ((y & 1) << 1)) & 2) == 0; // positions 0 and 1 carry red
    const __m256i max = _mm256_set1_epi16(static_cast<short>(maximum)), even = _mm256_set1_epi16(0x00FF);
    // The 32 pixels from column x on (`GreenFirst`: x is a green column; `Odd`: x is odd) as blue, green and red
    // bytes, split (SplitPlace), to put(b, g, r): in 16-bit lanes the 16 pixels at x, x + 2, .. and the 16 at
    // x + 1, x + 3, .. A line's entry [i] holds column 2 i or 2 i + 1, whichever is red or blue in its row.
    const auto split = [&]<bool GreenFirst, bool Odd>(int x, const auto& put) __attribute__((always_inline)) {
      // Entry of column x + c (floor((x + c) / 2)).
      const int k = x >> 1;
      const auto at = [k](int c) { return k + ((static_cast<int>(Odd) + c) >> 1); };
      constexpr int kGreen = GreenFirst ? 0 : 1, kOther = 1 - kGreen; // the first green and other column - x
      const __m256i bytes = Load32(s + x);
      const __m256i first = _mm256_and_si256(bytes, even), second = _mm256_srli_epi16(bytes, 8);
      const __m256i sg = GreenFirst ? first : second, sc = GreenFirst ? second : first;
      const __m256i gc = Load16(g0 + at(kOther));
      // At green pixels: the row's colour from the differences left and right, the other from above and below.
      const __m256i across = _mm256_add_epi16(Load16(d0 + at(kGreen - 1)), Load16(d0 + at(kGreen + 1)));
      const __m256i vertical = _mm256_add_epi16(Load16(dm + at(kGreen)), Load16(dp + at(kGreen)));
      const __m256i ownG = Limit<Full>(_mm256_add_epi16(sg, Mean<1>(across)), max);
      const __m256i otherG = Limit<Full>(_mm256_add_epi16(sg, Mean<1>(vertical)), max);
      // At the others: the other colour from the four diagonals, those above and below the green pixel beside
      // (left of it when the block starts green) among them.
      const int beside = at(GreenFirst ? kOther + 1 : kOther - 1);
      const __m256i diagonal =
          _mm256_add_epi16(vertical, _mm256_add_epi16(Load16(dm + beside), Load16(dp + beside)));
      const __m256i otherC = Limit<Full>(_mm256_add_epi16(gc, Mean<2>(diagonal)), max);
      const auto pack = [](__m256i green, __m256i colour) {
        return GreenFirst ? _mm256_packus_epi16(green, colour) : _mm256_packus_epi16(colour, green);
      };
      const __m256i ownBytes = pack(ownG, sc), otherBytes = pack(otherG, otherC), greenBytes = pack(sg, gc);
      put(redRow ? otherBytes : ownBytes, greenBytes, redRow ? ownBytes : otherBytes);
    };
    const auto pixels = [&](int x, const auto& put) __attribute__((always_inline)) {
      const bool green = (x & 1) == greenParity;
      if (x & 1) {
        green ? split.template operator()<true, true>(x, put) : split.template operator()<false, true>(x, put);
      } else {
        green ? split.template operator()<true, false>(x, put) : split.template operator()<false, false>(x, put);
      }
    };
    const auto block = [&](int x) {
      pixels(x, [&](__m256i b, __m256i g, __m256i r) { store(out + static_cast<int64_t>(x) * step, b, g, r); });
    };
    const int last = w - 2;
    if constexpr (Stream) {
      if (StreamedRow(out, last, pixels, block, store)) return;
    }
    if (last - 2 >= 32) {
      int x = 2;
      if ((x & 1) == greenParity) {
        for (; x + 32 <= last; x += 32) {
          split.template operator()<true, false>(
              x, [&](__m256i b, __m256i g, __m256i r) { store(out + static_cast<int64_t>(x) * step, b, g, r); });
        }
      } else {
        for (; x + 32 <= last; x += 32) {
          split.template operator()<false, false>(
              x, [&](__m256i b, __m256i g, __m256i r) { store(out + static_cast<int64_t>(x) * step, b, g, r); });
        }
      }
      // The last pixels in a block that ends with the row (it computes some pixels again, to the same values).
      if (x < last) block(last - 32);
      return;
    }
    for (int x = 2; x < w - 2; ++x) {
      int own, green, other;
      if ((x & 1) == greenParity) {
        green = s[x];
        own = Apply(green, d0[(x - 1) >> 1] + d0[(x + 1) >> 1], 1, maximum);
        other = Apply(green, dm[x >> 1] + dp[x >> 1], 1, maximum);
      } else {
        own = s[x];
        green = g0[x >> 1];
        other = Apply(green, dm[(x - 1) >> 1] + dm[(x + 1) >> 1] + dp[(x - 1) >> 1] + dp[(x + 1) >> 1], 2, maximum);
      }
      uint8_t* p = out + static_cast<int64_t>(x) * step;
      p[0] = static_cast<uint8_t>(redRow ? other : own);
      p[1] = static_cast<uint8_t>(green);
      p[2] = static_cast<uint8_t>(redRow ? own : other);
    }
  }

  // The border columns of row y (2 .. height - 3) by the bilinear rule.
  void BorderColumns(int y) const {
    uint8_t* out = Row(im.pBlue, im.dstPitch, y);
    const bool redRow = ((im.parity ^ ((y & 1) << 1)) & 2) == 0;
    EdgeBorderColumns(Row(im.pSrc, im.srcPitch, y - 1), Row(im.pSrc, im.srcPitch, y), Row(im.pSrc, im.srcPitch, y + 1),
                      im.width, GreenParity(y), redRow ? out + 2 : out, out + 1, redRow ? out : out + 2, im.step);
  }

  // Columns 2 .. width - 3 of border row y (0, 1, height - 2 or height - 1; width >= 36) by the bilinear rule, 32
  // pixels a step as Output stores them: at green pixels the row's colour from left and right and the other from
  // above and below, at the others green from the four neighbours (three where one row alone lies inside) and the
  // other colour from the four diagonals.
  template <class TStore>
  void BorderRow(int y, const TStore& store) const {
    const int w = im.width;
    const bool inside = y - 1 >= 0 && y + 1 < im.height;
    const uint8_t* s = Row(im.pSrc, im.srcPitch, y);
    // The rows above and below inside the image (the one row twice where only one is).
    const uint8_t* a = Row(im.pSrc, im.srcPitch, y > 0 ? y - 1 : y + 1);
    const uint8_t* b = Row(im.pSrc, im.srcPitch, y + 1 < im.height ? y + 1 : y - 1);
    uint8_t* out = Row(im.pBlue, im.dstPitch, y);
    const int greenParity = GreenParity(y);
    const bool redRow = ((im.parity ^ ((y & 1) << 1)) & 2) == 0;
    // At the others green from three samples where one row alone lies inside: sum / 3 as sum * 43691 >> 17
    // (exact for sums up to 765).
    const __m256i even = _mm256_set1_epi16(0x00FF), third = _mm256_set1_epi16(static_cast<short>(43691));
    const auto low = [&](__m256i v) { return _mm256_and_si256(v, even); };
    const auto high = [](__m256i v) { return _mm256_srli_epi16(v, 8); };
    const auto add = [](__m256i p, __m256i q) { return _mm256_add_epi16(p, q); };
    // The 32 pixels from column x on; `GreenFirst`: x is a green column. First: the lanes of columns x + 2 m,
    // second: of x + 2 m + 1.
    const auto pixels = [&]<bool GreenFirst>(int x) __attribute__((always_inline)) {
      const __m256i here = Load32(s + x), above = Load32(a + x), below = Load32(b + x);
      const __m256i firstS = low(here), secondS = high(here);
      const __m256i leftOfFirst = low(Load32(s + x - 1)), rightOfSecond = high(Load32(s + x + 1));
      const __m256i firstUD = add(low(above), low(below)), secondUD = add(high(above), high(below));
      // The row's neighbours of the green pixels and of the others, and their vertical pairs.
      const __m256i gS = GreenFirst ? firstS : secondS, cS = GreenFirst ? secondS : firstS;
      const __m256i gUD = GreenFirst ? firstUD : secondUD, cUD = GreenFirst ? secondUD : firstUD;
      const __m256i gAcross = GreenFirst ? add(leftOfFirst, secondS) : add(firstS, rightOfSecond);
      const __m256i cAcross = GreenFirst ? add(firstS, rightOfSecond) : add(leftOfFirst, secondS);
      // The diagonals of the other pixels: columns c - 1 and c + 1 of the rows above and below, of which one is
      // the green column beside in the block.
      const __m256i farUD = GreenFirst ? add(low(Load32(a + x + 2)), low(Load32(b + x + 2)))
                                       : add(high(Load32(a + x - 2)), high(Load32(b + x - 2)));
      const __m256i ownG = _mm256_srli_epi16(gAcross, 1), otherG = _mm256_srli_epi16(gUD, 1);
      const __m256i sum = add(cAcross, inside ? cUD : _mm256_srli_epi16(cUD, 1));
      const __m256i greenC =
          inside ? _mm256_srli_epi16(sum, 2) : _mm256_srli_epi16(_mm256_mulhi_epu16(sum, third), 1);
      const __m256i otherC = _mm256_srli_epi16(add(gUD, farUD), 2);
      const auto pack = [](__m256i green, __m256i colour) {
        return GreenFirst ? _mm256_packus_epi16(green, colour) : _mm256_packus_epi16(colour, green);
      };
      const __m256i ownBytes = pack(ownG, cS), otherBytes = pack(otherG, otherC), greenBytes = pack(gS, greenC);
      store(out + static_cast<int64_t>(x) * im.step, redRow ? otherBytes : ownBytes, greenBytes,
            redRow ? ownBytes : otherBytes);
    };
    const auto block = [&](int x) {
      (x & 1) == greenParity ? pixels.template operator()<true>(x) : pixels.template operator()<false>(x);
    };
    const int last = w - 2;
    int x = 2;
    for (; x + 32 <= last; x += 32) block(x);
    if (x < last) block(last - 32);
  }

  template <bool Full, class TStore, bool Stream = false>
  void Band(int first, int last) const {
    const size_t w = static_cast<size_t>(im.width);
    TThreadLines& t = ThreadLines(w);
    int16_t* g[3];
    int16_t* d[3];
    if (t.call == im.call && t.row == first) {
      // The thread's last run ended where this one begins: its last two lines are this run's first two.
      std::copy(t.g, t.g + 3, g);
      std::copy(t.d, t.d + 3, d);
    } else {
      int16_t* const work = t.lines.get();
      const size_t n = LineEntries(w);
      for (int k = 0; k < 3; ++k) {
        g[k] = work + k * n;
        d[k] = work + (3 + k) * n;
      }
      Lines(first - 1, g[0], d[0]);
      Lines(first, g[1], d[1]);
    }
    const TStore store;
    for (int y = first; y < last; ++y) {
      Lines<!Stream>(y + 1, g[2], d[2]);
      Output<Full, TStore, Stream>(y, g[1], d[0], d[1], d[2], store);
      BorderColumns(y);
      int16_t* const og = g[0];
      int16_t* const od = d[0];
      g[0] = g[1], g[1] = g[2], g[2] = og;
      d[0] = d[1], d[1] = d[2], d[2] = od;
    }
    if constexpr (Stream) _mm_sfence();
    t.call = im.call;
    t.row = last;
    std::copy(g, g + 3, t.g);
    std::copy(d, d + 3, t.d);
  }
};

} // namespace

void EdgeSensingInterior8(const TEdgeImage8& image, int first, int last) {
  const TInterior interior{image};
  const bool full = image.maximum == 255;
  if (image.step == 4) {
    full ? interior.Band<true, TStore4T<true>>(first, last) : interior.Band<false, TStore4T<true>>(first, last);
  } else if (!image.followed && StreamsSharedDestination(static_cast<int64_t>(last - first) * 3 * image.width)) {
    // Blue, green, red bytes of an image shared by several threads, and nothing to read them while they are in
    // the cache: each row's whole lines around it, not read from memory before they are written.
    full ? interior.Band<true, TStore3T<true>, true>(first, last)
         : interior.Band<false, TStore3T<true>, true>(first, last);
  } else {
    full ? interior.Band<true, TStore3T<true>>(first, last) : interior.Band<false, TStore3T<true>>(first, last);
  }
}

void EdgeSensingBorderRow8(const TEdgeImage8& image, int y) {
  const TInterior interior{image};
  image.step == 4 ? interior.BorderRow(y, TStore4T<true>()) : interior.BorderRow(y, TStore3T<true>());
}

} // namespace qx::bayer::v3
