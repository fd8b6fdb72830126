// The adaptive edge-sensing demosaic: bilinear border, green along the smaller gradient, red and blue from colour
// differences.
#include <cstdlib>

#include "filters/sensor/BayerRows.h"
#include "filters/sensor/CFltBayer.h"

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

  // Pass 2 at one inner pixel: the native sample and, at red and blue
  // sites, green along the direction of least change.
  void Green(int x, int y) const {
    const int own = Colour(x, y);
    const int c = Sample(x, y);
    Out(own, x, y) = static_cast<T>(c);
    if (own == 1) {
      return;
    }
    const int dh = std::abs(c - ((Sample(x - 2, y) + Sample(x + 2, y)) >> 1));
    const int dv = std::abs(c - ((Sample(x, y - 2) + Sample(x, y + 2)) >> 1));
    const int l = Sample(x - 1, y), r = Sample(x + 1, y), u = Sample(x, y - 1), d = Sample(x, y + 1);
    int g;
    if (dh < dv) {
      g = (l + r) >> 1;
    } else if (dv < dh) {
      g = (u + d) >> 1;
    } else {
      g = (l + r + u + d) >> 2;
    }
    Out(1, x, y) = static_cast<T>(g);
  }

  // The colour difference at a native red or blue site.
  int Difference(int x, int y) const { return Sample(x, y) - static_cast<int>(Out(1, x, y)); }

  int Apply(int green, int s, int k) const {
    if (s >= 0) {
      const int v = green + (s >> k);
      return v > maximum ? maximum : v;
    }
    const int v = green - ((-s) >> k);
    return v < 0 ? 0 : v;
  }

  // Pass 3 at one inner pixel: the missing red and blue.
  void Colours(int x, int y) const {
    const int own = Colour(x, y);
    const int green = Out(1, x, y);
    if (own == 1) {
      const int rowColour = Colour(x + 1, y);
      const int otherColour = 2 - rowColour;
      Out(rowColour, x, y) = static_cast<T>(Apply(green, Difference(x - 1, y) + Difference(x + 1, y), 1));
      Out(otherColour, x, y) = static_cast<T>(Apply(green, Difference(x, y - 1) + Difference(x, y + 1), 1));
    } else {
      const int s = Difference(x - 1, y - 1) + Difference(x + 1, y - 1) + Difference(x - 1, y + 1) +
                    Difference(x + 1, y + 1);
      Out(2 - own, x, y) = static_cast<T>(Apply(green, s, 2));
    }
  }

  void Run() const {
    if (width < 2 || height < 2) {
      return;
    }
    // Pass 1: rows 0, 1, height - 2, height - 1 and columns 0, 1, width - 2,
    // width - 1 (every pixel of an image narrower or lower than 5).
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
      if (y < 2 || y >= height - 2) {
        for (int x = 0; x < width; ++x) {
          Bilinear(x, y);
        }
      } else {
        for (int x = 0; x < width && x < 2; ++x) {
          Bilinear(x, y);
        }
        for (int x = width - 2 > 2 ? width - 2 : 2; x < width; ++x) {
          Bilinear(x, y);
        }
      }
    }
    // Pass 2: green of the interior.
#pragma omp parallel for schedule(static)
    for (int y = 2; y < height - 2; ++y) {
      for (int x = 2; x < width - 2; ++x) {
        Green(x, y);
      }
    }
    // Pass 3: red and blue of the interior, from the greens of passes 1 and 2.
#pragma omp parallel for schedule(static)
    for (int y = 2; y < height - 2; ++y) {
      for (int x = 2; x < width - 2; ++x) {
        Colours(x, y);
      }
    }
  }
};

template <class T>
void EdgeSensing(const T* pSrc, int srcPitch, int bits, int parity, T* pRed, T* pGreen, T* pBlue, int dstPitch,
                 int step, int width, int height) {
  const int maximum = sizeof(T) == 1 ? (bits >= 8 ? 255 : LowBitsMask(bits)) : LowBitsMask(bits);
  const TEdgeImage<T> image{pSrc, srcPitch, parity & 3, {pRed, pGreen, pBlue}, dstPitch, step, width, height, maximum};
  image.Run();
}

} // namespace

void CFltBayer::EdgeSensingToRGB_8u(const uint8_t* pSrc, int srcPitch, int bits, int parity, uint8_t* pRed,
                                    uint8_t* pGreen, uint8_t* pBlue, int dstPitch, int step, int width, int height) {
  EdgeSensing(pSrc, srcPitch, bits, parity, pRed, pGreen, pBlue, dstPitch, step, width, height);
}

void CFltBayer::EdgeSensingToRGB_16u(const uint16_t* pSrc, int srcPitch, int bits, int parity, uint16_t* pRed,
                                     uint16_t* pGreen, uint16_t* pBlue, int dstPitch, int step, int width,
                                     int height) {
  EdgeSensing(pSrc, srcPitch, bits, parity, pRed, pGreen, pBlue, dstPitch, step, width, height);
}

} // namespace qx
