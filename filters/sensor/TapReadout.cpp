// The read-out order of every CameraLink tap geometry.
#include "filters/sensor/TapReadout.h"

#include <initializer_list>

namespace qx {

// Resolves a geometry pair in stages: two-line geometries return at once, Y values outside the
// enumeration give the empty read-out, and the remaining X geometries get a one-line group where a
// table exists. The order of the taps in a table is the order of their pixels inside a group.
// MakeTapSortPlan derives its source offsets from that order, so entries must not be rearranged.
TTapReadout GetTapReadout(int tapsX, int tapsY, int64_t width, int64_t height) {
  const int64_t W = width;
  const int64_t H = height;
  TTapReadout r;
  auto set = [&r](int lines, std::initializer_list<TTap> taps) {
    r.linesPerGroup = lines;
    for (const TTap& tap : taps) {
      r.taps[r.tapCount++] = tap;
    }
  };
  // Two-line groups: a second tap line from below (2YE) or the next line (1Y2).
  if (tapsY == tgy2YE) {
    switch (tapsX) {
    case tgx1X: set(2, {{0, 1, 0, 1}, {0, 1, H - 1, -1}}); return r;
    case tgx1X2: set(2, {{0, 2, 0, 1}, {1, 2, 0, 1}, {0, 2, H - 1, -1}, {1, 2, H - 1, -1}}); return r;
    case tgx2X: set(2, {{0, 1, 0, 1}, {W / 2, 1, 0, 1}, {0, 1, H - 1, -1}, {W / 2, 1, H - 1, -1}}); return r;
    case tgx2XE: set(2, {{0, 1, 0, 1}, {W - 1, -1, 0, 1}, {0, 1, H - 1, -1}, {W - 1, -1, H - 1, -1}}); return r;
    case tgx2XM:
      set(2, {{W / 2 - 1, -1, 0, 1}, {W / 2, 1, 0, 1}, {W / 2 - 1, -1, H - 1, -1}, {W / 2, 1, H - 1, -1}});
      return r;
    // X geometries without a two-line table go on to the one-line tables below.
    default: break;
    }
  } else if (tapsY == tgy1Y2 && tapsX == tgx1X) {
    set(2, {{0, 1, 0, 2}, {0, 1, 1, 2}});
    return r;
  }
  if (tapsY < tgy1Y || tapsY > tgy2YE) {
    return r;
  }
  // One-line groups (any Y geometry).
  switch (tapsX) {
  case tgx2X: set(1, {{0, 1, 0, 1}, {W / 2, 1, 0, 1}}); break;
  case tgx2XE: set(1, {{0, 1, 0, 1}, {W - 1, -1, 0, 1}}); break;
  case tgx2XM: set(1, {{W / 2 - 1, -1, 0, 1}, {W / 2, 1, 0, 1}}); break;
  case tgx3X: set(1, {{0, 1, 0, 1}, {W / 3, 1, 0, 1}, {2 * W / 3, 1, 0, 1}}); break;
  case tgx4X: set(1, {{0, 1, 0, 1}, {W / 4, 1, 0, 1}, {W / 2, 1, 0, 1}, {3 * W / 4, 1, 0, 1}}); break;
  case tgx2X2: set(1, {{0, 2, 0, 1}, {1, 2, 0, 1}, {W / 2, 2, 0, 1}, {W / 2 + 1, 2, 0, 1}}); break;
  // The mirrored pair keeps its left pixel first: for W = 8 the last two taps visit columns 6, 4
  // and 7, 5.
  case tgx2X2E: set(1, {{0, 2, 0, 1}, {1, 2, 0, 1}, {W - 2, -2, 0, 1}, {W - 1, -2, 0, 1}}); break;
  case tgx2X2M: set(1, {{W / 2 - 2, -2, 0, 1}, {W / 2 - 1, -2, 0, 1}, {W / 2, 2, 0, 1}, {W / 2 + 1, 2, 0, 1}}); break;
  case tgx4XE: set(1, {{0, 1, 0, 1}, {W / 4, 1, 0, 1}, {3 * W / 4 - 1, -1, 0, 1}, {W - 1, -1, 0, 1}}); break;
  case tgx8X:
    r.linesPerGroup = 1;
    for (int64_t k = 0; k < 8; ++k) {
      r.taps[r.tapCount++] = {k * W / 8, 1, 0, 1};
    }
    break;
  case tgx4X2:
    set(1, {{0, 2, 0, 1}, {1, 2, 0, 1}, {W / 4, 2, 0, 1}, {W / 4 + 1, 2, 0, 1}, {W / 2, 2, 0, 1}, {W / 2 + 1, 2, 0, 1},
            {3 * W / 4, 2, 0, 1}, {3 * W / 4 + 1, 2, 0, 1}});
    break;
  case tgx4X2E:
    set(1, {{0, 2, 0, 1}, {1, 2, 0, 1}, {W / 4, 2, 0, 1}, {W / 4 + 1, 2, 0, 1}, {3 * W / 4 - 2, -2, 0, 1},
            {3 * W / 4 - 1, -2, 0, 1}, {W - 2, -2, 0, 1}, {W - 1, -2, 0, 1}});
    break;
  default: break;
  }
  return r;
}

} // namespace qx
