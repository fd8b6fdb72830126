// The linear demosaic kernels: bilinear colour with and without tables, and luminance, for 8- and 16-bit samples.
#include "filters/sensor/BayerLinearRun.h"
#include "filters/sensor/BayerRows.h"
#include "filters/sensor/CFltBayer.h"

namespace qx {

namespace {

using bayer::Row;

// The three values (blue, green, red) of the pixel at column x of position P
// (0 green on a red row, 1 red, 2 blue, 3 green on a blue row) from the rows
// above, at and below it; xl and xr are the columns left and right (mirrored
// at the border). `lr` gets the plain sum of the left and right samples.
template <int P, class T>
inline void Interpolate(const T* u, const T* m, const T* d, int xl, int x, int xr, int& b, int& g, int& r, int& lr) {
  const int c = m[x];
  const int ud = u[x] + d[x];
  lr = m[xl] + m[xr];
  const int dg = u[xl] + u[xr] + d[xl] + d[xr];
  if constexpr (P == 0) {
    b = ud >> 1;
    g = ((dg >> 2) + c) >> 1;
    r = lr >> 1;
  } else if constexpr (P == 1) {
    b = dg >> 2;
    g = (ud + lr) >> 2;
    r = c;
  } else if constexpr (P == 2) {
    b = c;
    g = (ud + lr) >> 2;
    r = dg >> 2;
  } else {
    b = lr >> 1;
    g = ((dg >> 2) + c) >> 1;
    r = ud >> 1;
  }
}

// Output forms: Put<P, Inner>(x, b, g, r, lr) stores the pixel at column x.
template <class T, int Step>
struct TColourOut {
  static constexpr bool kHasRun = true;
  T* pRow;
  template <int, bool>
  void Put(int x, int b, int g, int r, int) const {
    T* p = pRow + static_cast<int64_t>(x) * Step;
    p[0] = static_cast<T>(b);
    p[1] = static_cast<T>(g);
    p[2] = static_cast<T>(r);
  }
  // The inner pixels x0 .. x1 - 1 in the variant the image primitives use.
  template <int P0>
  void Run(const T* u, const T* m, const T* d, int x0, int x1) const {
    if constexpr (sizeof(T) == 1) {
      bayer::SelectLinearRun8(Step, P0)(u, m, d, x0, x1, pRow);
    } else {
      bayer::SelectLinearRun16(P0)(u, m, d, x0, x1, pRow);
    }
  }
};

template <class T, int Step>
struct TTableOut {
  T* pRow;
  const uint16_t* pRed;
  const uint16_t* pGreen;
  const uint16_t* pBlue;
  int tableMax;
  static int Index(int v, int max) { return v < max ? v : max; }
  template <int, bool>
  void Put(int x, int b, int g, int r, int) const {
    T* p = pRow + static_cast<int64_t>(x) * Step;
    if constexpr (sizeof(T) == 1) {
      p[0] = static_cast<T>(pBlue[b]);
      p[1] = static_cast<T>(pGreen[g]);
      p[2] = static_cast<T>(pRed[r]);
    } else {
      p[0] = pBlue[Index(b, tableMax)];
      p[1] = pGreen[Index(g, tableMax)];
      p[2] = pRed[Index(r, tableMax)];
    }
  }
};

// Luminance; in an inner row that begins with a red pixel, the inner green
// pixels of the red rows weigh red as (9 L + 9 R) >> 1.
template <class T>
struct TLumaOut {
  T* pRow;
  bool unflooredRed;
  template <int P, bool Inner>
  void Put(int x, int b, int g, int r, int lr) const {
    int redTerm = 9 * r;
    if constexpr (P == 0 && Inner) {
      if (unflooredRed) {
        redTerm = (9 * lr) >> 1;
      }
    }
    pRow[x] = static_cast<T>((18 * g + redTerm + 3 * b) >> 5);
  }
};

// One output row whose first pixel has position P0, from the rows above, at
// and below it (mirrored at the image border by the caller).
template <int P0, class T, class Out>
void LinearRow(const T* u, const T* m, const T* d, int width, const Out& out) {
  constexpr int P1 = P0 ^ 1;
  int b, g, r, lr;
  Interpolate<P0>(u, m, d, 1, 0, 1, b, g, r, lr);
  out.template Put<P0, false>(0, b, g, r, lr);
  const int last = width - 1;
  int x = 1;
  if constexpr (requires { Out::kHasRun; }) {
    out.template Run<P0>(u, m, d, 1, last);
    x = last;
  }
  for (; x + 1 < last; x += 2) {
    Interpolate<P1>(u, m, d, x - 1, x, x + 1, b, g, r, lr);
    out.template Put<P1, true>(x, b, g, r, lr);
    Interpolate<P0>(u, m, d, x, x + 1, x + 2, b, g, r, lr);
    out.template Put<P0, true>(x + 1, b, g, r, lr);
  }
  if (x < last) {
    Interpolate<P1>(u, m, d, x - 1, x, x + 1, b, g, r, lr);
    out.template Put<P1, true>(x, b, g, r, lr);
  }
  // The last pixel: its position follows from the width.
  if ((last & 1) == 0) {
    Interpolate<P0>(u, m, d, last - 1, last, last - 1, b, g, r, lr);
    out.template Put<P0, false>(last, b, g, r, lr);
  } else {
    Interpolate<P1>(u, m, d, last - 1, last, last - 1, b, g, r, lr);
    out.template Put<P1, false>(last, b, g, r, lr);
  }
}

template <class T, class Out>
void LinearRowAt(int p0, const T* u, const T* m, const T* d, int width, const Out& out) {
  switch (p0 & 3) {
  case 0: LinearRow<0>(u, m, d, width, out); break;
  case 1: LinearRow<1>(u, m, d, width, out); break;
  case 2: LinearRow<2>(u, m, d, width, out); break;
  default: LinearRow<3>(u, m, d, width, out); break;
  }
}

// The whole area: first row here, inner rows in a parallel loop, last row
// here. `makeOut(y, p0, inner)` gives the output form of row y; `written`
// follows each run of rows in the thread that wrote it.
template <class T, class MakeOut>
void LinearImage(int parity, int width, int height, const T* pSrc, int srcPitch, const MakeOut& makeOut,
                 const CFltBayer::TLinesWritten& written = {}) {
  if (width < 2 || height < 2) {
    return;
  }
  const auto rowAt = [&](int y, bool inner) {
    const int p0 = parity ^ ((y & 1) << 1);
    const int yu = y == 0 ? 1 : y - 1;
    const int yd = y == height - 1 ? height - 2 : y + 1;
    LinearRowAt(p0, Row(pSrc, srcPitch, yu), Row(pSrc, srcPitch, y), Row(pSrc, srcPitch, yd), width,
                makeOut(y, p0, inner));
  };
  rowAt(0, false);
  written(0, 1);
  bayer::ForEachRowRun(width, 1, height - 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      rowAt(y, true);
    }
    written(y0, y1);
  });
  rowAt(height - 1, false);
  written(height - 1, height);
}

template <class T, int Step>
void LinearColour(int parity, int width, int height, const T* pSrc, int srcPitch, T* pDst, int dstPitch,
                  const CFltBayer::TLinesWritten& written) {
  LinearImage(
      parity, width, height, pSrc, srcPitch,
      [=](int y, int, bool) { return TColourOut<T, Step>{Row(pDst, dstPitch, y)}; }, written);
}

template <class T, int Step>
void LinearTable(int parity, const uint16_t* pR, const uint16_t* pG, const uint16_t* pB, int width, int height,
                 const T* pSrc, int srcPitch, T* pDst, int dstPitch, int tableMax,
                 const CFltBayer::TLinesWritten& written) {
  LinearImage(
      parity, width, height, pSrc, srcPitch,
      [=](int y, int, bool) { return TTableOut<T, Step>{Row(pDst, dstPitch, y), pR, pG, pB, tableMax}; }, written);
}

template <class T>
void LinearLuma(int parity, int width, int height, const T* pSrc, int srcPitch, T* pDst, int dstPitch) {
  LinearImage(parity, width, height, pSrc, srcPitch,
              [=](int y, int p0, bool inner) { return TLumaOut<T>{Row(pDst, dstPitch, y), inner && p0 == 1}; });
}

} // namespace

void CFltBayer::LinearToRGB_8u_LUT(int parity, const uint16_t* pR, const uint16_t* pG, const uint16_t* pB, int width,
                                   int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst, int dstPitch,
                                   int step, const TLinesWritten& written) {
  if (step == 4) {
    LinearTable<uint8_t, 4>(parity, pR, pG, pB, width, height, pSrc, srcPitch, pDst, dstPitch, 255, written);
  } else {
    LinearTable<uint8_t, 3>(parity, pR, pG, pB, width, height, pSrc, srcPitch, pDst, dstPitch, 255, written);
  }
}

void CFltBayer::LinearToRGB_8u(int parity, int width, int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst,
                               int dstPitch, int step, const TLinesWritten& written) {
  if (step == 4) {
    LinearColour<uint8_t, 4>(parity, width, height, pSrc, srcPitch, pDst, dstPitch, written);
  } else {
    LinearColour<uint8_t, 3>(parity, width, height, pSrc, srcPitch, pDst, dstPitch, written);
  }
}

void CFltBayer::LinearToRGB_16u_LUT(int parity, const uint16_t* pR, const uint16_t* pG, const uint16_t* pB,
                                    int width, int height, const uint16_t* pSrc, int srcPitch, uint16_t* pDst,
                                    int dstPitch, int, int tableMax, const TLinesWritten& written) {
  LinearTable<uint16_t, 3>(parity, pR, pG, pB, width, height, pSrc, srcPitch, pDst, dstPitch, tableMax, written);
}

void CFltBayer::LinearToRGB_16u(int parity, int width, int height, const uint16_t* pSrc, int srcPitch,
                                uint16_t* pDst, int dstPitch, int, const TLinesWritten& written) {
  LinearColour<uint16_t, 3>(parity, width, height, pSrc, srcPitch, pDst, dstPitch, written);
}

void CFltBayer::LinearToMono_8u(int parity, int width, int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst,
                                int dstPitch) {
  LinearLuma(parity, width, height, pSrc, srcPitch, pDst, dstPitch);
}

void CFltBayer::LinearToMono_16u(int parity, int width, int height, const uint16_t* pSrc, int srcPitch,
                                 uint16_t* pDst, int dstPitch) {
  LinearLuma(parity, width, height, pSrc, srcPitch, pDst, dstPitch);
}

} // namespace qx
