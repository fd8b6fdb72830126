// The interior of the 8-bit edge sensing built for x86-64-v3 (AVX2): green and colour-difference lines in 16-bit
// lanes, 16 pixels per step, the pixels interleaved in registers.
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "filters/sensor/BayerEdgeSensing.h"
#include "filters/sensor/BayerPixelStoreAvx2.h"
#include "filters/sensor/BayerRows.h"

namespace qx::bayer::v3 {

namespace {

inline __m256i Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i Load16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store16(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// green + the mean of colour differences (sum >> k toward zero), within 0 .. maximum.
inline int Apply(int green, int sum, int k, int maximum) {
  const int mean = sum < 0 ? -((-sum) >> k) : sum >> k;
  const int v = green + mean;
  return v < 0 ? 0 : (v > maximum ? maximum : v);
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
// The thread's lines with room for `width` pixels per line (made anew, and nothing carried, when they had less).
TThreadLines& ThreadLines(size_t width) {
  thread_local TThreadLines t;
  if (t.size < 6 * width) {
    t.lines.reset(new int16_t[6 * width]);
    t.size = 6 * width;
    t.call = 0;
  }
  return t;
}

struct TInterior {
  const TEdgeImage8& im;

  // 0 where the pixels of row y at even columns are green, else 1.
  int GreenParity(int y) const { return ((im.parity ^ ((y & 1) << 1)) == 0 || (im.parity ^ ((y & 1) << 1)) == 3) ? 0 : 1; }
  // The 16-bit lanes of a step that starts at an even column and are green.
  __m256i GreenLanes(int y) const {
    return _mm256_set1_epi32(GreenParity(y) == 0 ? 0x0000FFFF : static_cast<int>(0xFFFF0000u));
  }

  // Green of row y (1 .. height - 2) at columns 1 .. width - 2, and the difference sample - green (0 at green
  // pixels): along the smaller gradient inside, the mean of the four neighbours on the ring of rows 1 and
  // height - 2 and columns 1 and width - 2.
  void Lines(int y, int16_t* g, int16_t* d) const {
    const int w = im.width;
    const uint8_t* s = Row(im.pSrc, im.srcPitch, y);
    const uint8_t* su = Row(im.pSrc, im.srcPitch, y - 1);
    const uint8_t* sd = Row(im.pSrc, im.srcPitch, y + 1);
    const int greenParity = GreenParity(y);
    const auto put = [&](int x, int green) {
      g[x] = static_cast<int16_t>(green);
      d[x] = static_cast<int16_t>(s[x] - green);
    };
    const auto ring = [&](int x) {
      put(x, (x & 1) == greenParity ? s[x] : (s[x - 1] + s[x + 1] + su[x] + sd[x]) >> 2);
    };
    if (y == 1 || y == im.height - 2) {
      for (int x = 1; x < w - 1; ++x) ring(x);
      return;
    }
    const uint8_t* su2 = Row(im.pSrc, im.srcPitch, y - 2);
    const uint8_t* sd2 = Row(im.pSrc, im.srcPitch, y + 2);
    ring(1);
    const __m256i greenEven = GreenLanes(y);
    const __m256i greenOdd = _mm256_xor_si256(greenEven, _mm256_set1_epi32(-1));
    // Asked for ahead, a cache line per block or more: the output row that takes these lines next (row y - 1)
    // and the source row the next line reads first (y + 3).
    const char* const out = reinterpret_cast<const char*>(Row(im.pBlue, im.dstPitch, y - 1));
    const char* const ahead = reinterpret_cast<const char*>(Row(im.pSrc, im.srcPitch, std::min(y + 3, im.height - 1)));
    const int step = im.step;
    // The 16 pixels from column x on (any column: the green lanes follow its parity).
    const auto block = [&](int x) {
      _mm_prefetch(out + static_cast<int64_t>(x) * step, _MM_HINT_T0);
      _mm_prefetch(ahead + x, _MM_HINT_T0);
      const __m256i c = Widen(s + x);
      const __m256i lr = _mm256_add_epi16(Widen(s + x - 1), Widen(s + x + 1));
      const __m256i ud = _mm256_add_epi16(Widen(su + x), Widen(sd + x));
      const __m256i dh = _mm256_abs_epi16(
          _mm256_sub_epi16(c, _mm256_srli_epi16(_mm256_add_epi16(Widen(s + x - 2), Widen(s + x + 2)), 1)));
      const __m256i dv =
          _mm256_abs_epi16(_mm256_sub_epi16(c, _mm256_srli_epi16(_mm256_add_epi16(Widen(su2 + x), Widen(sd2 + x)), 1)));
      __m256i v = _mm256_srli_epi16(_mm256_add_epi16(lr, ud), 2);
      v = _mm256_blendv_epi8(v, _mm256_srli_epi16(lr, 1), _mm256_cmpgt_epi16(dv, dh));
      v = _mm256_blendv_epi8(v, _mm256_srli_epi16(ud, 1), _mm256_cmpgt_epi16(dh, dv));
      v = _mm256_blendv_epi8(v, c, (x & 1) ? greenOdd : greenEven);
      Store16(g + x, v);
      Store16(d + x, _mm256_sub_epi16(c, v));
    };
    int x = 2;
    if (w - 4 >= 16) {
      for (; x + 16 <= w - 2; x += 16) block(x);
      // The last pixels in a block that ends with the row (some pixels again, to the same values).
      if (x < w - 2) block(w - 2 - 16);
      x = w - 2;
    }
    for (; x < w - 2; ++x) {
      const int c = s[x];
      const int lr = s[x - 1] + s[x + 1];
      const int ud = su[x] + sd[x];
      const int dh = std::abs(c - ((s[x - 2] + s[x + 2]) >> 1));
      const int dv = std::abs(c - ((su2[x] + sd2[x]) >> 1));
      put(x, (x & 1) == greenParity ? c : (dh < dv ? lr >> 1 : (dv < dh ? ud >> 1 : (lr + ud) >> 2)));
    }
    ring(w - 2);
  }

  // Row y at columns 2 .. width - 3 from its green line and the difference lines of rows y - 1, y and y + 1: at
  // green pixels the row's colour from the left and right differences and the other colour from those above and
  // below, at red and blue pixels the opposite colour from the four diagonal differences.
  template <bool Full, class TStore>
  void Output(int y, const int16_t* g0, const int16_t* dm, const int16_t* d0, const int16_t* dp,
              const TStore& store) const {
    const int w = im.width, step = im.step, maximum = im.maximum;
    const uint8_t* s = Row(im.pSrc, im.srcPitch, y);
    uint8_t* out = Row(im.pBlue, im.dstPitch, y);
    const int greenParity = GreenParity(y);
    const bool redRow = ((im.parity ^ ((y & 1) << 1)) & 2) == 0; // positions 0 and 1 carry red
    const __m256i greenEven = GreenLanes(y), max = _mm256_set1_epi16(static_cast<short>(maximum));
    const __m256i greenOdd = _mm256_xor_si256(greenEven, _mm256_set1_epi32(-1));
    // The 32 pixels from column x on (any column: the green lanes follow its parity).
    const auto block = [&](int x) {
      const __m256i green = (x & 1) ? greenOdd : greenEven;
      __m256i own[2], other[2], gv[2];
      for (int h = 0; h < 2; ++h) {
        const int at = x + 16 * h;
        gv[h] = Load16(g0 + at);
        const __m256i across = _mm256_add_epi16(Load16(d0 + at - 1), Load16(d0 + at + 1));
        const __m256i vertical = _mm256_add_epi16(Load16(dm + at), Load16(dp + at));
        const __m256i diagonal = _mm256_add_epi16(_mm256_add_epi16(Load16(dm + at - 1), Load16(dm + at + 1)),
                                                  _mm256_add_epi16(Load16(dp + at - 1), Load16(dp + at + 1)));
        // The row's colour at green pixels (a mean of two), the native sample elsewhere.
        const __m256i acrossMean = _mm256_sign_epi16(_mm256_srli_epi16(_mm256_abs_epi16(across), 1), across);
        own[h] = _mm256_blendv_epi8(Widen(s + at), Limit<Full>(_mm256_add_epi16(gv[h], acrossMean), max), green);
        // The other colour from above and below at green pixels (a mean of two), from the diagonals elsewhere (of
        // four: the magnitude halved once more).
        const __m256i sum = _mm256_blendv_epi8(diagonal, vertical, green);
        const __m256i half = _mm256_srli_epi16(_mm256_abs_epi16(sum), 1);
        const __m256i mean = _mm256_sign_epi16(_mm256_blendv_epi8(_mm256_srli_epi16(half, 1), half, green), sum);
        other[h] = Limit<Full>(_mm256_add_epi16(gv[h], mean), max);
      }
      const auto bytes = [](const __m256i (&v)[2]) {
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(v[0], v[1]), 0xD8);
      };
      const __m256i ownBytes = bytes(own), otherBytes = bytes(other), greenBytes = bytes(gv);
      store(out + static_cast<int64_t>(x) * step, redRow ? otherBytes : ownBytes, greenBytes,
            redRow ? ownBytes : otherBytes);
    };
    const int last = w - 2;
    if (last - 2 >= 32) {
      int x = 2;
      for (; x + 32 <= last; x += 32) block(x);
      // The last pixels in a block that ends with the row (it computes some pixels again, to the same values).
      if (x < last) block(last - 32);
      return;
    }
    int x = 2;
    for (; x < w - 2; ++x) {
      const int gx = g0[x];
      int own, other;
      if ((x & 1) == greenParity) {
        own = Apply(gx, d0[x - 1] + d0[x + 1], 1, maximum);
        other = Apply(gx, dm[x] + dp[x], 1, maximum);
      } else {
        own = s[x];
        other = Apply(gx, dm[x - 1] + dm[x + 1] + dp[x - 1] + dp[x + 1], 2, maximum);
      }
      uint8_t* p = out + static_cast<int64_t>(x) * step;
      p[0] = static_cast<uint8_t>(redRow ? other : own);
      p[1] = static_cast<uint8_t>(gx);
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

  template <bool Full, class TStore>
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
      for (int k = 0; k < 3; ++k) {
        g[k] = work + k * w;
        d[k] = work + (3 + k) * w;
      }
      Lines(first - 1, g[0], d[0]);
      Lines(first, g[1], d[1]);
    }
    const TStore store;
    for (int y = first; y < last; ++y) {
      Lines(y + 1, g[2], d[2]);
      Output<Full>(y, g[1], d[0], d[1], d[2], store);
      BorderColumns(y);
      int16_t* const og = g[0];
      int16_t* const od = d[0];
      g[0] = g[1], g[1] = g[2], g[2] = og;
      d[0] = d[1], d[1] = d[2], d[2] = od;
    }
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
    full ? interior.Band<true, TStore4>(first, last) : interior.Band<false, TStore4>(first, last);
  } else {
    full ? interior.Band<true, TStore3>(first, last) : interior.Band<false, TStore3>(first, last);
  }
}

} // namespace qx::bayer::v3
