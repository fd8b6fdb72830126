// The read-out order of the CameraLink tap geometries: where every tap's pixels belong in the image.
#pragma once

#include <cstdint>

namespace qx {

// "TapsXGeometry" values of the camera descriptions.
enum TTapsXGeometry : int {
  tgx1X = 0, tgx1X2 = 1, tgx2X = 2, tgx2XE = 3, tgx2XM = 4, tgx1X3 = 5, tgx3X = 6, tgx1X4 = 7, tgx4X = 8,
  tgx2X2 = 9, tgx2X2E = 10, tgx2X2M = 11, tgx4XE = 12, tgx1X8 = 13, tgx8X = 14, tgx4X2 = 15, tgx4X2E = 16,
};
// "TapsYGeometry" values.
enum TTapsYGeometry : int { tgy1Y = 0, tgy1Y2 = 1, tgy2YE = 2 };

// Where one tap's pixels go: pixel j of the tap in group row i belongs at
// column startColumn + j * columnStep, line startLine + i * lineStep.
struct TTap {
  int64_t startColumn;
  int64_t columnStep;
  int64_t startLine;
  int64_t lineStep;
};

// The read-out of a geometry for a width x height image: the image arrives as
// group rows of linesPerGroup lines (read as one run of width x linesPerGroup
// pixels), each a sequence of groups of tapCount pixels, one per tap in tap
// order. tapCount 0: the geometry has no read-out order of its own.
struct TTapReadout {
  int tapCount = 0;
  int linesPerGroup = 1;
  TTap taps[8] = {};

  // Whole groups in one group row, and the group rows of the image.
  int64_t GroupCount(int64_t width) const { return tapCount ? width * linesPerGroup / tapCount : 0; }
  int64_t GroupRowCount(int64_t height) const { return height / linesPerGroup; }
  // True when the groups reach every pixel of the image.
  bool CoversImage(int64_t width, int64_t height) const {
    return tapCount != 0 && GroupCount(width) * tapCount == width * linesPerGroup && height % linesPerGroup == 0;
  }
};

// The read-out of (X, Y) geometry for a width x height image; tapCount 0 for
// "1X"/"1Y", "1X2" with "1Y" or "1Y2", "1X3", "1X4", "1X8", and for values
// outside the descriptions' tables.
TTapReadout GetTapReadout(int tapsX, int tapsY, int64_t width, int64_t height);

} // namespace qx
