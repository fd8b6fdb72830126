// Plain reference loops of the Bayer demosaic rules: one pixel at a time, straight from the rules.
#include "tests/filters/sensor/BayerReference.h"

#include <cmath>
#include <cstdlib>
#include <random>

namespace qxtest {

// Builds mosaics from a seed or a single value and computes the output the kernels are compared
// with, in ints wide enough for sums of 16-bit samples. BayerColour gives the colour at a site,
// and Position also tells the two kinds of green apart. The linear and luminance results share
// LinearPixel, the packed ones share the gain helpers One and Two, and edge sensing works in
// passes over whole planes. Colour results are stored blue first, while tables, gains and planes
// are indexed red first.
TMosaic RandomMosaic(int width, int height, int maximum, unsigned seed) {
  TMosaic m{width, height, std::vector<int>(static_cast<size_t>(width) * height)};
  std::mt19937 random(seed);
  // Both ends are included, so full-scale samples can occur and reach the clamps.
  std::uniform_int_distribution<int> value(0, maximum);
  for (int& s : m.samples) s = value(random);
  return m;
}

TMosaic UniformMosaic(int width, int height, int value) {
  return {width, height, std::vector<int>(static_cast<size_t>(width) * height, value)};
}

// Returns 0 for red, 1 for green, 2 for blue; parity must be 0 to 3. Parity 0 has rows green-red
// and blue-green, so x = 1, y = 0 reads entry 1, red.
int BayerColour(int parity, int x, int y) {
  static const int kColour[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}};
  return kColour[parity][(y & 1) * 2 + (x & 1)];
}

namespace {

// Reflects about the edge sample, which keeps the colour: -1 becomes 1 and n becomes n - 2. Valid
// for one step outside and n of at least 2.
int Mirror(int i, int n) { return i < 0 ? 1 : (i >= n ? n - 2 : i); }

// Position: 0 green on a red row, 1 red, 2 blue, 3 green on a blue row.
int Position(int parity, int x, int y) { return parity ^ (x & 1) ^ ((y & 1) << 1); }

struct TNeighbours {
  int c, u, d, l, r, dg;
};
// dg stays the sum of the four diagonals; callers do the division.
TNeighbours Around(const TMosaic& m, int x, int y) {
  const auto s = [&](int xx, int yy) { return m.At(Mirror(xx, m.width), Mirror(yy, m.height)); };
  return {s(x, y), s(x, y - 1), s(x, y + 1), s(x - 1, y), s(x + 1, y),
          s(x - 1, y - 1) + s(x + 1, y - 1) + s(x - 1, y + 1) + s(x + 1, y + 1)};
}

// At a green site the row's other colour comes from left and right, the column's from above and
// below. Green blends the sample with its diagonals, which are green too: c = 10, dg = 50 gives
// (12 + 10) >> 1 = 11.
std::array<int, 3> LinearPixel(const TMosaic& m, int parity, int x, int y) {
  const TNeighbours n = Around(m, x, y);
  switch (Position(parity, x, y)) {
  case 0: return {(n.u + n.d) >> 1, ((n.dg >> 2) + n.c) >> 1, (n.l + n.r) >> 1};
  case 1: return {n.dg >> 2, (n.u + n.d + n.l + n.r) >> 2, n.c};
  case 2: return {n.c, (n.u + n.d + n.l + n.r) >> 2, n.dg >> 2};
  default: return {(n.l + n.r) >> 1, ((n.dg >> 2) + n.c) >> 1, (n.u + n.d) >> 1};
  }
}

int One(const TPackedGains& g, int colour, int s) {
  if (!g.on) return s;
  const float gains[3] = {g.red, g.green, g.blue};
  // The gain is cut to whole 1/32 steps: 0.99 becomes 31, so a sample of 200 gives 6200 >> 5 =
  // 193.
  const int64_t k = static_cast<int64_t>(std::trunc(static_cast<double>(gains[colour]) * 32.0));
  return static_cast<int>(std::min<int64_t>((s * k) >> 5, g.maximum));
}
// The sum is multiplied before the one shift that both halves and scales. With gain 1.5, samples 3
// and 4 give 7 * 48 >> 6 = 5; averaging first would give 4.
int Two(const TPackedGains& g, int colour, int s1, int s2) {
  if (!g.on) return (s1 + s2) >> 1;
  const float gains[3] = {g.red, g.green, g.blue};
  const int64_t k = static_cast<int64_t>(std::trunc(static_cast<double>(gains[colour]) * 32.0));
  return static_cast<int>(std::min<int64_t>(((s1 + s2) * k) >> 6, g.maximum));
}

} // namespace

TColourImage ReferenceLinear(const TMosaic& m, int parity, const std::vector<int>* tables) {
  TColourImage out{m.width, m.height, std::vector<std::array<int, 3>>(m.samples.size())};
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      std::array<int, 3> v = LinearPixel(m, parity, x, y);
      if (tables) {
        // Tables apply to the finished averages, and the index is reversed because v starts with
        // blue.
        v = {tables[2][v[0]], tables[1][v[1]], tables[0][v[2]]};
      }
      out.At(x, y) = v;
    }
  }
  return out;
}

std::vector<int> ReferenceLuma(const TMosaic& m, int parity) {
  std::vector<int> out(m.samples.size());
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      const std::array<int, 3> v = LinearPixel(m, parity, x, y);
      int red = 9 * v[2];
      const bool inner = x > 0 && y > 0 && x < m.width - 1 && y < m.height - 1;
      // Only inner greens in rows that begin with red take this path. Their red mean keeps its
      // half until after weighting: neighbours 1 and 2 give 27 >> 1 = 13, not 9.
      if (inner && Position(parity, x, y) == 0 && Position(parity, 0, y) == 1) {
        const TNeighbours n = Around(m, x, y);
        red = (9 * n.l + 9 * n.r) >> 1;
      }
      // The weights add up to 30 of 32, so a uniform 255 gives 7650 >> 5 = 239.
      out[static_cast<size_t>(y) * m.width + x] = (18 * v[1] + red + 3 * v[0]) >> 5;
    }
  }
  return out;
}

TColourImage ReferenceLinearPacked(const TMosaic& m, int parity, const TPackedGains& g) {
  const int w = m.width;
  TColourImage out{w, m.height / 2, std::vector<std::array<int, 3>>(static_cast<size_t>(w) * (m.height / 2))};
  // The non-green colour of the band's upper row: red for parities 0 and 1, blue for 2 and 3. The
  // lower row holds the other one.
  const int topOther = parity < 2 ? 0 : 2;
  const int bottomOther = 2 - topOther;
  for (int i = 0; i < out.height; ++i) {
    const int t = 2 * i, b = 2 * i + 1, a = 2 * i - 1;
    for (int x = 0; x < w; ++x) {
      std::array<int, 3> rgb{}; // red, green, blue
      // Each column of a band has exactly one green, so green is taken without averaging.
      rgb[1] = One(g, 1, BayerColour(parity, x, t) == 1 ? m.At(x, t) : m.At(x, b));
      if (BayerColour(parity, x, t) == topOther) {
        rgb[topOther] = One(g, topOther, m.At(x, t));
      } else if (x == 0) {
        rgb[topOther] = One(g, topOther, m.At(1, t));
      } else if (x == w - 1) {
        rgb[topOther] = One(g, topOther, m.At(w - 2, t));
      } else {
        rgb[topOther] = Two(g, topOther, m.At(x - 1, t), m.At(x + 1, t));
      }
      if (BayerColour(parity, x, b) == bottomOther) {
        // Row a is the lower row of the band above and has the same colours as b. The first band
        // has none, hence i > 0.
        rgb[bottomOther] = (parity == 3 && i > 0 && x == 0) ? Two(g, bottomOther, m.At(0, b), m.At(0, a))
                                                            : One(g, bottomOther, m.At(x, b));
      } else if (x == 0 || x == w - 1) {
        const int n = x == 0 ? 1 : w - 2;
        rgb[bottomOther] = i == 0 ? One(g, bottomOther, m.At(n, b)) : Two(g, bottomOther, m.At(n, b), m.At(n, a));
      } else {
        rgb[bottomOther] = Two(g, bottomOther, m.At(x - 1, b), m.At(x + 1, b));
      }
      out.At(x, i) = {rgb[2], rgb[1], rgb[0]};
    }
  }
  return out;
}

TColourImage ReferencePackedInterpolation(const TMosaic& m, int parity, const TPackedGains& g) {
  const int w = m.width;
  TColourImage out{w, m.height / 2, std::vector<std::array<int, 3>>(static_cast<size_t>(w) * (m.height / 2))};
  const int cells = w / 2;
  for (int i = 0; i < out.height; ++i) {
    std::vector<std::array<int, 3>> cell(cells); // blue, green, red
    for (int k = 0; k < cells; ++k) {
      int greens[2], n = 0, red = 0, blue = 0;
      for (int yy = 2 * i; yy <= 2 * i + 1; ++yy) {
        for (int xx = 2 * k; xx <= 2 * k + 1; ++xx) {
          const int c = BayerColour(parity, xx, yy);
          if (c == 1) greens[n++] = m.At(xx, yy);
          if (c == 0) red = m.At(xx, yy);
          if (c == 2) blue = m.At(xx, yy);
        }
      }
      // Gain and clamp come before the averaging between cells below, so a clamped cell enters
      // that mean at its limit.
      cell[k] = {One(g, 2, blue), Two(g, 1, greens[0], greens[1]), One(g, 0, red)};
    }
    for (int x = 0; x < w; ++x) {
      std::array<int, 3> v;
      // Width 5 has two cells: x = 0 and 2 copy cells 0 and 1, x = 1 averages them, and x = 3 and
      // 4 repeat cell 1.
      if (x % 2 == 0 && x / 2 < cells) {
        v = cell[x / 2];
      } else if (x / 2 + 1 < cells) {
        const int k = x / 2;
        for (int c = 0; c < 3; ++c) v[c] = (cell[k][c] + cell[k + 1][c]) >> 1;
      } else {
        v = cell[cells - 1];
      }
      out.At(x, i) = v;
    }
  }
  return out;
}

TColourImage ReferenceEdgeSensing(const TMosaic& m, int parity, int maximum) {
  const int w = m.width, h = m.height;
  // Planes by colour: 0 red, 1 green, 2 blue.
  std::vector<int> plane[3];
  for (auto& p : plane) p.assign(static_cast<size_t>(w) * h, -1);
  const auto at = [&](int c, int x, int y) -> int& { return plane[c][static_cast<size_t>(y) * w + x]; };
  const auto colour = [&](int x, int y) { return BayerColour(parity, x, y); };
  // Pass 1: the border by the mean of the neighbours of each colour inside the image.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Two pixels wide, because the gradients of pass 2 read samples two away. With a width or
      // height of 4 or less, everything is border.
      const bool border = y < 2 || y >= h - 2 || x < 2 || x >= w - 2;
      if (!border) continue;
      for (int c = 0; c < 3; ++c) {
        if (c == colour(x, y)) {
          at(c, x, y) = m.At(x, y);
          continue;
        }
        int sum = 0, count = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h && colour(nx, ny) == c) {
              sum += m.At(nx, ny);
              ++count;
            }
          }
        // Counts differ by place: a red or blue site on an edge has three green neighbours, at a
        // corner two. A single neighbour is used as it is.
        at(c, x, y) = count == 4 ? sum >> 2 : count == 3 ? sum / 3 : count == 2 ? sum >> 1 : sum;
      }
    }
  }
  // Pass 2: green of the interior along the smaller gradient.
  for (int y = 2; y < h - 2; ++y) {
    for (int x = 2; x < w - 2; ++x) {
      const int c = m.At(x, y);
      at(colour(x, y), x, y) = c;
      if (colour(x, y) == 1) continue;
      // Samples two away have the centre's colour, so the gradient compares like with like.
      const int dh = std::abs(c - ((m.At(x - 2, y) + m.At(x + 2, y)) >> 1));
      const int dv = std::abs(c - ((m.At(x, y - 2) + m.At(x, y + 2)) >> 1));
      const int lr = m.At(x - 1, y) + m.At(x + 1, y), ud = m.At(x, y - 1) + m.At(x, y + 1);
      // A tie averages all four neighbours.
      at(1, x, y) = dh < dv ? lr >> 1 : dv < dh ? ud >> 1 : (lr + ud) >> 2;
    }
  }
  // Pass 3: red and blue from the colour differences.
  const auto diff = [&](int x, int y) { return m.At(x, y) - at(1, x, y); };
  // Shifts the magnitude so that negative sums round toward zero: s = -3, k = 1 lowers green by 1,
  // where a plain shift would lower it by 2.
  const auto apply = [&](int green, int s, int k) {
    if (s >= 0) return std::min(green + (s >> k), maximum);
    return std::max(green - ((-s) >> k), 0);
  };
  for (int y = 2; y < h - 2; ++y) {
    for (int x = 2; x < w - 2; ++x) {
      const int green = at(1, x, y);
      if (colour(x, y) == 1) {
        at(colour(x + 1, y), x, y) = apply(green, diff(x - 1, y) + diff(x + 1, y), 1);
        at(colour(x, y + 1), x, y) = apply(green, diff(x, y - 1) + diff(x, y + 1), 1);
      } else {
        // 2 - colour swaps red and blue; the missing colour sits on the four diagonals.
        at(2 - colour(x, y), x, y) =
            apply(green, diff(x - 1, y - 1) + diff(x + 1, y - 1) + diff(x - 1, y + 1) + diff(x + 1, y + 1), 2);
      }
    }
  }
  TColourImage out{w, h, std::vector<std::array<int, 3>>(static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.At(x, y) = {at(2, x, y), at(1, x, y), at(0, x, y)};
  return out;
}

std::vector<uint8_t> ReferenceRawToPlanes(const TMosaic& m, int parity, int sampleBytes, int pitch,
                                          std::vector<uint8_t> out) {
  // Quadrant origins (byte offsets) and how many rows each has received.
  const int half = pitch / 2;
  // In order: red, blue, greens of red rows, greens of blue rows. The right-hand origins depend on
  // the pitch, not the width.
  const int64_t origin[4] = {0, half, static_cast<int64_t>(m.height / 2) * pitch,
                             static_cast<int64_t>(m.height / 2) * pitch + half};
  int rows[4] = {0, 0, 0, 0};
  // With odd sizes quadrants can overlap, so the row order decides which sample remains.
  for (int y = 0; y < m.height; ++y) {
    const bool redRow = BayerColour(parity, 0, y) == 0 || BayerColour(parity, 1, y) == 0;
    const auto quadrant = [&](int x) {
      const int c = BayerColour(parity, x, y);
      return c == 0 ? 0 : c == 2 ? 1 : redRow ? 2 : 3;
    };
    for (int x = 0; x < m.width; ++x) {
      const int q = quadrant(x);
      const int64_t offset = static_cast<int64_t>(x / 2) * sampleBytes;
      // Right-hand quadrants have only the rest of the line. At pitch 6 that is 3 bytes, so a
      // 16-bit sample at offset 2 is dropped.
      const int64_t room = (q & 1) ? pitch - half : pitch;
      if (offset + sampleBytes > room) continue; // would cross the row's end
      const int64_t at = origin[q] + static_cast<int64_t>(rows[q]) * pitch + offset;
      for (int k = 0; k < sampleBytes; ++k) out[at + k] = static_cast<uint8_t>(m.At(x, y) >> (8 * k));
    }
    // A row feeds exactly two quadrants, one per column parity, and only those move on.
    ++rows[quadrant(0)];
    ++rows[quadrant(1)];
  }
  return out;
}

std::vector<int> ReferenceTable(int bits, double gain, double offset) {
  const int size = 1 << bits;
  std::vector<int> t(size);
  for (int i = 0; i < size; ++i) {
    // Truncation comes before the clamp: 8 bits, gain 1.3, offset -5 maps 3 to 0, 101 to 126 and
    // 210 to 255.
    const double v = std::trunc(i * gain + offset);
    t[i] = v < 0 ? 0 : (v > size - 1 ? size - 1 : static_cast<int>(v));
  }
  return t;
}

} // namespace qxtest
