// The adaptive edge-sensing demosaic: bilinear border, green along the smaller gradient, red and blue from colour
// differences.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <vector>

#include "filters/sensor/BayerEdgeSensing.h"
#include "filters/sensor/BayerRows.h"
#include "filters/sensor/CFltBayer.h"
#include "platform/imgprim/qximgprim.h"

namespace qx {

namespace {

// Colour of a position (0 green on a red row, 1 red, 2 blue, 3 green on a
// blue row): 0 red, 1 green, 2 blue.
constexpr int kColourOf[4] = {1, 0, 2, 1};

template <class T>
struct TEdgeImage {
  const T* pSrc;
  int srcPitch;
  int parity;
  T* pChannel[3]; // red, green, blue
  int dstPitch;
  int step;
  int width;
  int height;
  int maximum;

  int Colour(int x, int y) const { return kColourOf[parity ^ (x & 1) ^ ((y & 1) << 1)]; }
  int Sample(int x, int y) const { return bayer::Row(pSrc, srcPitch, y)[x]; }
  T& Out(int colour, int x, int y) const {
    return bayer::Row(pChannel[colour], dstPitch, y)[static_cast<int64_t>(x) * step];
  }

  // Pass 1 at one pixel: the native sample, and every other colour as the
  // mean of the neighbours of that colour that lie inside the image.
  void Bilinear(int x, int y) const {
    const int own = Colour(x, y);
    int sum[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx;
        const int ny = y + dy;
        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) {
          continue;
        }
        const int c = Colour(nx, ny);
        sum[c] += Sample(nx, ny);
        ++count[c];
      }
    }
    for (int c = 0; c < 3; ++c) {
      int v;
      if (c == own) {
        v = Sample(x, y);
      } else {
        switch (count[c]) {
        case 4: v = sum[c] >> 2; break;
        case 3: v = sum[c] / 3; break;
        case 2: v = sum[c] >> 1; break;
        default: v = sum[c]; break;
        }
      }
      Out(c, x, y) = static_cast<T>(v);
    }
  }

  // A row of pass 1: its samples, those above and below (null outside the image) and how many of those two
  // rows lie inside, the column parity of its greens, its own colour (red or blue) and the other one.
  struct TBorderRow {
    const T* s;
    const T* su;
    const T* sd;
    int vertical;
    int greenParity;
    int rowColour;
    int otherColour;
    static int Mean(int sum, int count) {
      return count == 4 ? sum >> 2 : (count == 3 ? sum / 3 : (count == 2 ? sum >> 1 : sum));
    }
    static int At(const T* row, int x) { return row ? static_cast<int>(row[x]) : 0; }
  };
  TBorderRow BorderRowOf(int y) const {
    const T* su = y > 0 ? bayer::Row(pSrc, srcPitch, y - 1) : nullptr;
    const T* sd = y < height - 1 ? bayer::Row(pSrc, srcPitch, y + 1) : nullptr;
    const int greenParity = Colour(0, y) == 1 ? 0 : 1;
    const int rowColour = Colour(greenParity ^ 1, y);
    return {bayer::Row(pSrc, srcPitch, y), su, sd, (su ? 1 : 0) + (sd ? 1 : 0), greenParity, rowColour,
            2 - rowColour};
  }

  // Row y of channel `colour`.
  T* ChannelRow(int colour, int y) const { return bayer::Row(pChannel[colour], dstPitch, y); }

  // Pass 1 at columns from .. to - 1 (1 <= from, to <= width - 1) of a border row with `Vertical` (1 or 2) rows
  // above and below it inside the image, `a` and `b` those rows (the same one twice for one), with the neighbour
  // counts of the row, which are the same for every such pixel of one kind.
  template <int Vertical>
  void InsideColumns(const TBorderRow& r, const T* __restrict a, const T* __restrict b, T* __restrict own,
                     T* __restrict green, T* __restrict other, int from, int to) const {
    const T* __restrict s = r.s;
    const int64_t st = step;
    // The first green column and the first other one from `from` on.
    const int firstGreen = from + ((from & 1) != r.greenParity), firstOther = from + ((from & 1) == r.greenParity);
    for (int x = firstGreen; x < to; x += 2) {
      const int64_t at = x * st;
      green[at] = s[x];
      own[at] = static_cast<T>((s[x - 1] + s[x + 1]) >> 1);
      other[at] = static_cast<T>((a[x] + b[x]) >> 1);
    }
    for (int x = firstOther; x < to; x += 2) {
      const int64_t at = x * st;
      own[at] = s[x];
      green[at] = static_cast<T>(Vertical == 2 ? (s[x - 1] + s[x + 1] + a[x] + b[x]) >> 2
                                               : (s[x - 1] + s[x + 1] + a[x]) / 3);
      other[at] = static_cast<T>((a[x - 1] + a[x + 1] + b[x - 1] + b[x + 1]) >> 2);
    }
  }

  // Pass 1 at column x of row y whose one neighbour in the row is column xn (x = 0 or width - 1, width >= 2).
  void EndColumn(int y, int x, int xn) const {
    const TBorderRow r = BorderRowOf(y);
    const int c = r.s[x];
    if ((x & 1) == r.greenParity) {
      Out(1, x, y) = static_cast<T>(c);
      Out(r.rowColour, x, y) = r.s[xn];
      Out(r.otherColour, x, y) = static_cast<T>(r.Mean(r.At(r.su, x) + r.At(r.sd, x), r.vertical));
    } else {
      Out(r.rowColour, x, y) = static_cast<T>(c);
      Out(1, x, y) = static_cast<T>(r.Mean(r.s[xn] + r.At(r.su, x) + r.At(r.sd, x), 1 + r.vertical));
      Out(r.otherColour, x, y) = static_cast<T>(r.Mean(r.At(r.su, xn) + r.At(r.sd, xn), r.vertical));
    }
  }

  // Pass 1 over a whole border row (height >= 5: one or two of the rows above and below lie inside): columns 0
  // and width - 1 with their one neighbour in the row, the columns between with the neighbour counts of the row;
  // with `ends` only columns 0, 1, width - 2 and width - 1 (another form has computed those between).
  void BorderRow(int y, bool ends = false) const {
    EndColumn(y, 0, 1);
    if (width >= 3) {
      const TBorderRow r = BorderRowOf(y);
      const T* a = r.su ? r.su : r.sd;
      const T* b = r.sd ? r.sd : r.su;
      T* own = ChannelRow(r.rowColour, y);
      T* green = ChannelRow(1, y);
      T* other = ChannelRow(r.otherColour, y);
      const auto columns = [&](int from, int to) {
        r.vertical == 2 ? InsideColumns<2>(r, a, b, own, green, other, from, to)
                        : InsideColumns<1>(r, a, b, own, green, other, from, to);
      };
      if (ends) {
        columns(1, 2);
        columns(width - 2, width - 1);
      } else {
        columns(1, width - 1);
      }
    }
    EndColumn(y, width - 1, width - 2);
  }

  // Pass 1 at columns 0, 1, width - 2 and width - 1 of an inner row (2 <= y <= height - 3, width >= 5).
  void BorderColumns(int y) const {
    const TBorderRow r = BorderRowOf(y);
    bayer::EdgeBorderColumns(r.su, r.s, r.sd, width, r.greenParity, ChannelRow(r.rowColour, y), ChannelRow(1, y),
                             ChannelRow(r.otherColour, y), step);
  }

  // Green of row y (1 <= y <= height - 2) at columns 1 .. width - 2 as the
  // border and interior rules leave it: the sample at green sites; at red
  // and blue sites along the smaller gradient inside, and the mean of the
  // four neighbours on the ring of rows and columns 1 and height - 2 /
  // width - 2 (where all four lie inside the image).
  void GreenLine(int y, int* __restrict out) const {
    const T* __restrict s = bayer::Row(pSrc, srcPitch, y);
    const T* __restrict su = bayer::Row(pSrc, srcPitch, y - 1);
    const T* __restrict sd = bayer::Row(pSrc, srcPitch, y + 1);
    const int greenParity = Colour(0, y) == 1 ? 0 : 1;
    const auto ring = [&](int x) {
      const int c = s[x];
      out[x] = (x & 1) == greenParity ? c : (s[x - 1] + s[x + 1] + su[x] + sd[x]) >> 2;
    };
    if (y == 1 || y == height - 2) {
      for (int x = 1; x < width - 1; ++x) ring(x);
      return;
    }
    const T* __restrict su2 = bayer::Row(pSrc, srcPitch, y - 2);
    const T* __restrict sd2 = bayer::Row(pSrc, srcPitch, y + 2);
    ring(1);
#pragma omp simd
    for (int x = 2; x < width - 2; ++x) {
      const int c = s[x];
      const int lr = s[x - 1] + s[x + 1];
      const int ud = su[x] + sd[x];
      const int dh = std::abs(c - ((s[x - 2] + s[x + 2]) >> 1));
      const int dv = std::abs(c - ((su2[x] + sd2[x]) >> 1));
      const int interpolated = dh < dv ? lr >> 1 : (dv < dh ? ud >> 1 : (lr + ud) >> 2);
      out[x] = (x & 1) == greenParity ? c : interpolated;
    }
    ring(width - 2);
  }

  // Adds the mean of colour differences (sum >> k, toward zero) to green,
  // within 0 .. maximum.
  __attribute__((always_inline)) static int Apply(int green, int sum, int k, int max) {
    const int sign = sum >> 31; // -1 for a negative sum, else 0
    const int magnitude = ((sum ^ sign) - sign) >> k;
    const int v = green + ((magnitude ^ sign) - sign);
    const int low = v & ~(v >> 31); // below 0 gives 0
    return low < max ? low : max;
  }

  // The inner pixels of row y from the greens of rows y - 1, y, y + 1:
  // every channel of columns 2 .. width - 3, computed into planar lines
  // (`lines`: own colour, other colour, green) and then stored. `Standard`
  // stores blue, green, red `Step` samples apart from the blue pointer;
  // otherwise through the three channel pointers at the runtime step.
  template <bool Standard, int Step>
  void InteriorLine(int y, const int* __restrict gm, const int* __restrict g0, const int* __restrict gp,
                    T* __restrict lines) const {
    const T* __restrict sm = bayer::Row(pSrc, srcPitch, y - 1);
    const T* __restrict s0 = bayer::Row(pSrc, srcPitch, y);
    const T* __restrict sp = bayer::Row(pSrc, srcPitch, y + 1);
    const int greenParity = Colour(0, y) == 1 ? 0 : 1;
    const bool redRow = Colour(0, y) == 0 || Colour(1, y) == 0;
    const int max = maximum;
    T* __restrict own = lines;
    T* __restrict other = lines + width;
    T* __restrict green = lines + 2 * width;
    const int x1 = width - 2;
    const int firstGreen = (2 & 1) == greenParity ? 2 : 3;
    const int firstOther = firstGreen == 2 ? 3 : 2;
    // Green sites: the row's colour from left and right, the other from above and below.
#pragma omp simd
    for (int x = firstGreen; x < x1; x += 2) {
      const int g = g0[x];
      own[x] = static_cast<T>(Apply(g, (s0[x - 1] - g0[x - 1]) + (s0[x + 1] - g0[x + 1]), 1, max));
      other[x] = static_cast<T>(Apply(g, (sm[x] - gm[x]) + (sp[x] - gp[x]), 1, max));
    }
    // Red and blue sites: the native sample, the opposite colour from the diagonals.
#pragma omp simd
    for (int x = firstOther; x < x1; x += 2) {
      const int diagonal =
          (sm[x - 1] - gm[x - 1]) + (sm[x + 1] - gm[x + 1]) + (sp[x - 1] - gp[x - 1]) + (sp[x + 1] - gp[x + 1]);
      own[x] = s0[x];
      other[x] = static_cast<T>(Apply(g0[x], diagonal, 2, max));
    }
#pragma omp simd
    for (int x = 2; x < x1; ++x) {
      green[x] = static_cast<T>(g0[x]);
    }
    const T* __restrict red = redRow ? own : other;
    const T* __restrict blue = redRow ? other : own;
    if constexpr (Standard) {
      T* __restrict p = bayer::Row(pChannel[2], dstPitch, y);
#pragma omp simd
      for (int x = 2; x < width - 2; ++x) {
        p[x * Step] = blue[x];
        p[x * Step + 1] = green[x];
        p[x * Step + 2] = red[x];
      }
    } else {
      T* pRed = bayer::Row(pChannel[0], dstPitch, y);
      T* pGreen = bayer::Row(pChannel[1], dstPitch, y);
      T* pBlue = bayer::Row(pChannel[2], dstPitch, y);
      for (int x = 2; x < width - 2; ++x) {
        const int64_t at = static_cast<int64_t>(x) * step;
        pRed[at] = red[x];
        pGreen[at] = green[x];
        pBlue[at] = blue[x];
      }
    }
  }

  // Rows first .. last - 1 of the interior, with three green lines in `work`.
  void InteriorBand(int first, int last, int* work, T* planes) const {
    int* lines[3] = {work, work + width, work + 2 * width};
    GreenLine(first - 1, lines[0]);
    GreenLine(first, lines[1]);
    const bool standard = pChannel[1] == pChannel[2] + 1 && pChannel[0] == pChannel[2] + 2;
    for (int y = first; y < last; ++y) {
      GreenLine(y + 1, lines[2]);
      if (standard && step == 3) {
        InteriorLine<true, 3>(y, lines[0], lines[1], lines[2], planes);
      } else if (standard && step == 4) {
        InteriorLine<true, 4>(y, lines[0], lines[1], lines[2], planes);
      } else {
        InteriorLine<false, 0>(y, lines[0], lines[1], lines[2], planes);
      }
      int* oldest = lines[0];
      lines[0] = lines[1];
      lines[1] = lines[2];
      lines[2] = oldest;
    }
  }

  // `written` follows each run of rows in the thread that wrote it.
  void Run(const CFltBayer::TLinesWritten& written) const {
    if (width < 2 || height < 2) {
      return;
    }
    if (width < 5 || height < 5) {
      // Every pixel is a border pixel.
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          Bilinear(x, y);
        }
      }
      written(0, height);
      return;
    }
    // The interior in the form built for the processor where there is one (it reads only the source, so the
    // border pixels can be computed alongside it), else the plain loops.
    const bool standard = pChannel[1] == pChannel[2] + 1 && pChannel[0] == pChannel[2] + 2;
    std::function<void(int, int)> interior;
    std::function<void(int)> borderRow; // a form of the border rows' columns 2 .. width - 3
    bool columns = false; // whether the interior's form also computes the border columns of its rows
    if constexpr (sizeof(T) == 1) {
      // Blue, green, red bytes 3 or 4 apart: the AVX2 form where the processor has it.
      if (standard && (step == 3 || step == 4) && ip::CurrentVariant() == ip::Variant::Avx2) {
        const bayer::TEdgeImage8 image{pSrc,  srcPitch, parity,  pChannel[2], dstPitch, step, width, height,
                                       maximum, bayer::NextEdgeSensingCall(), written.pFn != nullptr};
        interior = [image](int y0, int y1) { bayer::v3::EdgeSensingInterior8(image, y0, y1); };
        columns = true;
        if (width >= 36) {
          borderRow = [image](int y) { bayer::v3::EdgeSensingBorderRow8(image, y); };
        }
      }
    } else {
      // Blue, green, red samples 3 apart: the form of the variant the image primitives use.
      if (standard && step == 3) {
        const bayer::TEdgeImage16 image{pSrc, srcPitch, parity, pChannel[2], dstPitch, width, height, maximum};
        interior = [image](int y0, int y1) { bayer::EdgeSensingInterior16(image, y0, y1); };
      }
    }
    if (!interior) {
      interior = [this](int y0, int y1) {
        std::vector<int> work(3 * static_cast<size_t>(width));
        std::vector<T> planes(3 * static_cast<size_t>(width));
        InteriorBand(y0, y1, work.data(), planes.data());
      };
    }
    // One walk over runs of rows: each run's interior, then its border rows and the border columns of its inner
    // rows (pass 1: rows 0, 1, height - 2, height - 1 and columns 0, 1, width - 2, width - 1) unless the
    // interior's form computes those with each row. The two write apart; the interior goes first, so the border
    // finds the ends of the run's lines in the cache instead of fetching each of them from memory alone.
    bayer::ForEachRowRun(width, 0, height, [&](int y0, int y1) {
      const int first = std::max(y0, 2), last = std::min(y1, height - 2);
      if (first < last) {
        interior(first, last);
      }
      for (int y = y0; y < y1; ++y) {
        if (y < 2 || y >= height - 2) {
          if (borderRow) borderRow(y);
          BorderRow(y, static_cast<bool>(borderRow));
        } else if (!columns) {
          BorderColumns(y);
        }
      }
      written(y0, y1);
    });
  }
};

template <class T>
void EdgeSensing(const T* pSrc, int srcPitch, int bits, int parity, T* pRed, T* pGreen, T* pBlue, int dstPitch,
                 int step, int width, int height, const CFltBayer::TLinesWritten& written) {
  const int maximum = sizeof(T) == 1 ? (bits >= 8 ? 255 : LowBitsMask(bits)) : LowBitsMask(bits);
  const TEdgeImage<T> image{pSrc, srcPitch, parity & 3, {pRed, pGreen, pBlue}, dstPitch, step, width, height, maximum};
  image.Run(written);
}

} // namespace

uint64_t bayer::NextEdgeSensingCall() {
  static std::atomic<uint64_t> s_calls{0};
  return s_calls.fetch_add(1, std::memory_order_relaxed) + 1;
}

void CFltBayer::EdgeSensingToRGB_8u(const uint8_t* pSrc, int srcPitch, int bits, int parity, uint8_t* pRed,
                                    uint8_t* pGreen, uint8_t* pBlue, int dstPitch, int step, int width, int height,
                                    const TLinesWritten& written) {
  EdgeSensing(pSrc, srcPitch, bits, parity, pRed, pGreen, pBlue, dstPitch, step, width, height, written);
}

void CFltBayer::EdgeSensingToRGB_16u(const uint16_t* pSrc, int srcPitch, int bits, int parity, uint16_t* pRed,
                                     uint16_t* pGreen, uint16_t* pBlue, int dstPitch, int step, int width,
                                     int height, const TLinesWritten& written) {
  EdgeSensing(pSrc, srcPitch, bits, parity, pRed, pGreen, pBlue, dstPitch, step, width, height, written);
}

} // namespace qx
