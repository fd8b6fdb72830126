// The packed demosaic kernels: LinearPacked and PackedInterpolation, one output row per band of two source rows.
#include <algorithm>
#include <cmath>

#include "filters/sensor/BayerRows.h"
#include "filters/sensor/CFltBayer.h"

namespace qx {

namespace {

using bayer::Row;

// The value forms: one sample, or the mean of two, without gains.
struct TPlainForm {
  int One(int, int s) const { return s; }
  // The samples are added as int, so two 16-bit values cannot wrap; the mean rounds down, 3 and 4
  // giving 3.
  int Two(int, int s1, int s2) const { return (s1 + s2) >> 1; }
};

// The same with gains in steps of 1/32 and a clamp at the sample maximum.
// Gains are limited to what saturates every non-zero value anyway, so the
// 64-bit products never wrap.
struct TGainForm {
  int64_t g[3]; // red, green, blue
  int64_t maximum;
  TGainForm(float red, float green, float blue, int32_t max) : maximum(max) {
    const float gains[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
      // A gain is cut down to whole 1/32 steps, so 1.5 becomes 48 and 1.04 becomes 33.
      const double v = std::trunc(static_cast<double>(gains[c]) * 32.0);
      // The factor is 64 because Two shifts by 6. With a maximum of 255 the limit is 16384, and
      // even a sum of 1 gives 16384 >> 6 = 256, which the clamp turns into 255.
      const double limit = 64.0 * (static_cast<double>(max) + 1.0);
      // The negated test also catches NaN, so NaN, zero and negative gains become 0 before the
      // cast to an integer.
      g[c] = !(v > 0.0) ? 0 : static_cast<int64_t>(std::min(v, limit));
    }
  }
  int One(int colour, int s) const { return static_cast<int>(std::min((s * g[colour]) >> 5, maximum)); }
  // One shift by 6 divides by 32 for the gain and by 2 for the mean, so rounding happens once.
  // Samples 3 and 4 at gain 48 give 336 >> 6 = 5, while averaging first would give 3 and then 4.
  int Two(int colour, int s1, int s2) const {
    return static_cast<int>(std::min((static_cast<int64_t>(s1 + s2) * g[colour]) >> 6, maximum));
  }
};

// Colours: 0 red, 1 green, 2 blue. The top row of a band holds green and
// `topOther`, the bottom row green and the remaining colour.
struct TBandLayout {
  int topOther;
  int bottomOther;
  bool topGreenEven; // the top row's green sits in the even columns
};
// Expresses BayerClass for a whole band: parity 0 has green, red over blue, green, so the top
// row's other colour is red, the bottom's is blue, and the top green sits in even columns. Bands
// start on even rows, so one layout fits them all.
TBandLayout BandLayout(int parity) {
  switch (parity & 3) {
  case 0: return {0, 2, true};
  case 1: return {0, 2, false};
  case 2: return {2, 0, false};
  default: return {2, 0, true};
  }
}

// Packed colour (blue, green, red at a step) or planes (red, green, blue).
template <class T>
struct TPackedOut {
  T* pDst;
  int pitch;
  int step;
  // Writes three samples and leaves any further ones of a wider step untouched. The step counts
  // samples of T, whereas the pitch counts bytes.
  void Put(int band, int x, const int (&rgb)[3]) const {
    T* p = Row(pDst, pitch, band) + static_cast<int64_t>(x) * step;
    p[0] = static_cast<T>(rgb[2]);
    p[1] = static_cast<T>(rgb[1]);
    p[2] = static_cast<T>(rgb[0]);
  }
};
struct TPlanarOut {
  uint8_t* pDst;
  int pitch;
  int64_t planeBytes;
  void Put(int band, int x, const int (&rgb)[3]) const {
    uint8_t* p = Row(pDst, pitch, band) + x;
    p[0] = static_cast<uint8_t>(rgb[0]);
    p[planeBytes] = static_cast<uint8_t>(rgb[1]);
    p[2 * planeBytes] = static_cast<uint8_t>(rgb[2]);
  }
};

// LinearPacked, band i.
template <class T, class Form, class Out>
void LinearPackedBand(int parity, int width, const T* pSrc, int srcPitch, int band, const Form& form,
                      const Out& out) {
  const TBandLayout layout = BandLayout(parity);
  const T* top = Row(pSrc, srcPitch, 2 * band);
  const T* bottom = Row(pSrc, srcPitch, 2 * band + 1);
  // The row above is the previous band's bottom row, so it holds the same colours in the same
  // columns as this band's bottom row. Band 0 has none.
  const T* above = band > 0 ? Row(pSrc, srcPitch, 2 * band - 1) : nullptr;
  const int last = width - 1;
  for (int x = 0; x < width; ++x) {
    const bool even = (x & 1) == 0;
    // Green lies in exactly one of the band's two rows in each column: the top row when this is
    // true, otherwise the bottom row.
    const bool topGreen = even == layout.topGreenEven;
    int rgb[3];
    rgb[1] = form.One(1, topGreen ? top[x] : bottom[x]);
    // The top row's other colour.
    if (!topGreen) {
      rgb[layout.topOther] = form.One(layout.topOther, top[x]);
    } else if (x == 0) {
      // Column 0 has no left neighbour and takes the sample to its right; the last column likewise
      // takes the one to its left. Both need a width of at least 2.
      rgb[layout.topOther] = form.One(layout.topOther, top[1]);
    } else if (x == last) {
      rgb[layout.topOther] = form.One(layout.topOther, top[last - 1]);
    } else {
      rgb[layout.topOther] = form.Two(layout.topOther, top[x - 1], top[x + 1]);
    }
    // The bottom row's other colour.
    const int c = layout.bottomOther;
    if (topGreen) {
      // With parity 3, column 0 of the bottom row is red and is averaged with the red two rows
      // higher, so 10 and 20 give 15. The first band and the other parities use the bottom sample
      // alone.
      if (x == 0 && parity == 3 && above) {
        rgb[c] = form.Two(c, bottom[0], above[0]);
      } else {
        rgb[c] = form.One(c, bottom[x]);
      }
    } else if (x == 0 || x == last) {
      // The bottom row is green here, so the colour comes from the only horizontal neighbour,
      // averaged with the sample two rows above it when there is one.
      const int n = x == 0 ? 1 : last - 1;
      rgb[c] = above ? form.Two(c, bottom[n], above[n]) : form.One(c, bottom[n]);
    } else {
      rgb[c] = form.Two(c, bottom[x - 1], bottom[x + 1]);
    }
    out.Put(band, x, rgb);
  }
}

// Produces height / 2 output rows, so the last source row of an odd height is not used. Each band
// writes just its own output row and only reads the source, which lets the bands run in any order.
template <class T, class Form, class Out>
void LinearPacked(int parity, int width, int height, const T* pSrc, int srcPitch, const Form& form, const Out& out) {
  if (width < 2 || height < 2) {
    return;
  }
  const int bands = height / 2;
  // Band 0, the one without a row above, is done here, so the loop below starts at 1.
  LinearPackedBand(parity, width, pSrc, srcPitch, 0, form, out);
  bayer::ForEachRowRun(width, 1, bands, [&](int b0, int b1) {
    for (int band = b0; band < b1; ++band) {
      LinearPackedBand(parity, width, pSrc, srcPitch, band, form, out);
    }
  });
}

// PackedInterpolation, band i: cell colours, their means between cells.
template <class T, class Form, class Out>
void PackedInterpolationBand(int parity, int width, const T* pSrc, int srcPitch, int band, const Form& form,
                             const Out& out) {
  const TBandLayout layout = BandLayout(parity);
  const T* top = Row(pSrc, srcPitch, 2 * band);
  const T* bottom = Row(pSrc, srcPitch, 2 * band + 1);
  const int cells = width / 2;
  // The cell's two greens lie on a diagonal: the top one in column g0, the bottom one in column 1
  // - g0. The other two colours take the remaining places.
  const int g0 = layout.topGreenEven ? 0 : 1; // the top green's column in a cell
  int previous[3] = {0, 0, 0};
  for (int k = 0; k < cells; ++k) {
    const int x = 2 * k;
    int cell[3];
    // For parity 1 a cell with 100, 50 over 60, 30 has g0 = 1 and gives red 100, green (50 + 60)
    // >> 1 = 55 and blue 30.
    cell[1] = form.Two(1, top[x + g0], bottom[x + 1 - g0]);
    cell[layout.topOther] = form.One(layout.topOther, top[x + 1 - g0]);
    cell[layout.bottomOther] = form.One(layout.bottomOther, bottom[x + g0]);
    if (k > 0) {
      // The odd column between two cells gets their mean. Gains and clamping were already applied
      // to both cells, so the mean cannot exceed the maximum.
      const int mean[3] = {(previous[0] + cell[0]) >> 1, (previous[1] + cell[1]) >> 1, (previous[2] + cell[2]) >> 1};
      out.Put(band, x - 1, mean);
    }
    out.Put(band, x, cell);
    previous[0] = cell[0];
    previous[1] = cell[1];
    previous[2] = cell[2];
  }
  // Columns from the last cell's right one onwards have no next cell and repeat the last cell. A
  // width of 6 leaves column 5, a width of 7 leaves columns 5 and 6.
  for (int x = 2 * cells - 1; x < width; ++x) {
    out.Put(band, x, previous);
  }
}

template <class T, class Form, class Out>
void PackedInterpolation(int parity, int width, int height, const T* pSrc, int srcPitch, const Form& form,
                         const Out& out) {
  if (width < 2 || height < 2) {
    return;
  }
  const int bands = height / 2;
  bayer::ForEachRowRun(width, 0, bands, [&](int b0, int b1) {
    for (int band = b0; band < b1; ++band) {
      PackedInterpolationBand(parity, width, pSrc, srcPitch, band, form, out);
    }
  });
}

// Takes the source height. The output has half as many rows, so for an even height a plane is
// height / 2 lines: 480 lines at pitch 640 put the planes 153600 bytes apart.
TPlanarOut Planes(uint8_t* pDst, int height, int pitch) {
  return {pDst, pitch, (static_cast<int64_t>(height) * pitch) / 2};
}

} // namespace

// Sets the lowest n bits by recursion: 3 gives 4 | 2 | 1 = 7. Values below 1 count as 1 and those
// above 16 as 16, so the result is never 0 and always fits a 16-bit sample.
int32_t LowBitsMask(int n) {
  if (n <= 1) {
    return 1;
  }
  if (n >= 16) {
    return 0xFFFF;
  }
  return LowBitsMask(n - 1) | (int32_t{1} << (n - 1));
}

void CFltBayer::LinearPackedToRGB_8u_Gain(int parity, float r, float g, float b, int width, int height,
                                          const uint8_t* pSrc, int srcPitch, uint8_t* pDst, int dstPitch, int,
                                          int step) {
  // The clamp is fixed at 255, and the unnamed parameter has no influence on the result.
  LinearPacked(parity, width, height, pSrc, srcPitch, TGainForm(r, g, b, 255),
               TPackedOut<uint8_t>{pDst, dstPitch, step});
}

void CFltBayer::LinearPackedToRGB_8u(int parity, int width, int height, const uint8_t* pSrc, int srcPitch,
                                     uint8_t* pDst, int dstPitch, int step) {
  // No clamp is needed without gains, as a mean never exceeds the larger of its samples.
  LinearPacked(parity, width, height, pSrc, srcPitch, TPlainForm{}, TPackedOut<uint8_t>{pDst, dstPitch, step});
}

void CFltBayer::LinearPackedToPlanar_8u_Gain(int parity, float r, float g, float b, int width, int height,
                                             const uint8_t* pSrc, int srcPitch, uint8_t* pDst, int dstPitch, int) {
  LinearPacked(parity, width, height, pSrc, srcPitch, TGainForm(r, g, b, 255), Planes(pDst, height, dstPitch));
}

void CFltBayer::LinearPackedToRGB_16u_Gain(int parity, float r, float g, float b, int width, int height,
                                           const uint16_t* pSrc, int srcPitch, uint16_t* pDst, int dstPitch,
                                           int bits, int step) {
  // The bit depth sets the clamp: 12 bits limit the output to 4095, even for larger input samples
  // at gain 1.
  LinearPacked(parity, width, height, pSrc, srcPitch, TGainForm(r, g, b, LowBitsMask(bits)),
               TPackedOut<uint16_t>{pDst, dstPitch, step});
}

void CFltBayer::LinearPackedToRGB_16u(int parity, int width, int height, const uint16_t* pSrc, int srcPitch,
                                      uint16_t* pDst, int dstPitch, int step) {
  LinearPacked(parity, width, height, pSrc, srcPitch, TPlainForm{}, TPackedOut<uint16_t>{pDst, dstPitch, step});
}

void CFltBayer::PackedInterpolationToRGB_8u_Gain(int parity, float r, float g, float b, int width, int height,
                                                 const uint8_t* pSrc, int srcPitch, uint8_t* pDst, int dstPitch,
                                                 int, int step) {
  PackedInterpolation(parity, width, height, pSrc, srcPitch, TGainForm(r, g, b, 255),
                      TPackedOut<uint8_t>{pDst, dstPitch, step});
}

void CFltBayer::PackedInterpolationToRGB_8u(int parity, int width, int height, const uint8_t* pSrc, int srcPitch,
                                            uint8_t* pDst, int dstPitch, int step) {
  PackedInterpolation(parity, width, height, pSrc, srcPitch, TPlainForm{},
                      TPackedOut<uint8_t>{pDst, dstPitch, step});
}

void CFltBayer::PackedInterpolationToPlanar_8u_Gain(int parity, float r, float g, float b, int width, int height,
                                                    const uint8_t* pSrc, int srcPitch, uint8_t* pDst, int dstPitch,
                                                    int) {
  // The planar output has no step, because neighbouring pixels of a plane are adjacent bytes.
  PackedInterpolation(parity, width, height, pSrc, srcPitch, TGainForm(r, g, b, 255),
                      Planes(pDst, height, dstPitch));
}

void CFltBayer::PackedInterpolationToRGB_16u_Gain(int parity, float r, float g, float b, int width, int height,
                                                  const uint16_t* pSrc, int srcPitch, uint16_t* pDst, int dstPitch,
                                                  int bits, int step) {
  // The clamp acts on each cell before the means between cells are formed, so a saturated cell
  // enters them as the maximum.
  PackedInterpolation(parity, width, height, pSrc, srcPitch, TGainForm(r, g, b, LowBitsMask(bits)),
                      TPackedOut<uint16_t>{pDst, dstPitch, step});
}

void CFltBayer::PackedInterpolationToRGB_16u(int parity, int width, int height, const uint16_t* pSrc, int srcPitch,
                                             uint16_t* pDst, int dstPitch, int step) {
  PackedInterpolation(parity, width, height, pSrc, srcPitch, TPlainForm{},
                      TPackedOut<uint16_t>{pDst, dstPitch, step});
}

} // namespace qx
