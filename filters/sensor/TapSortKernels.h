// The tap-sort kernels: a plan made once per image, the pure group-row kernel, and the stripe driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/sensor/TapReadout.h"

namespace qx {

// The image a sort works on. Source and destination are the same memory
// (with the same pitch) for a sort in place; otherwise they do not overlap.
// Each image is addressed with its own line pitch.
struct TTapSortImage {
  const uint8_t* pSource = nullptr;
  int64_t sourcePitch = 0;
  uint8_t* pDestination = nullptr;
  int64_t destinationPitch = 0;
  int width = 0;
  int height = 0;
  int sampleBytes = 1; // bytes of one pixel: 1 to 4 (the bytes of a pixel moving together)
};

// Copies `count` units of one tap from a group row to their destination:
// unit j is read at pSource + j * stride units and written at
// pDestination + j * direction units.
using TGatherUnits = void (*)(uint8_t* pDestination, const uint8_t* pSource, int64_t count);

// One tap of a plan, in units: a unit is one pixel, or the two neighbouring
// pixels of a pair of taps that move by two columns together.
struct TTapSortUnit {
  TGatherUnits gather = nullptr;
  int64_t sourceOffset = 0;      // bytes from the start of a group row's run
  int64_t destinationColumn = 0; // bytes from the start of a destination line
  int64_t startLine = 0;
  int64_t lineStep = 0;
};

// Everything a sort needs, worked out once per image.
struct TTapSortPlan {
  int unitCount = 0;
  TTapSortUnit units[8];
  int linesPerGroup = 1;
  int64_t groups = 0;    // whole groups of a group row
  int64_t groupRows = 0; // group rows of the image
  int64_t runBytes = 0;  // bytes of one group row's run
  bool coversImage = false;
};

// The plan of `readout` for pixels of `sampleBytes` bytes on a width x height
// image; false (and no plan) when the read-out has no taps or its taps do not
// form units the kernels move.
bool MakeTapSortPlan(const TTapReadout& readout, int sampleBytes, int width, int height, TTapSortPlan& plan);

// Bytes of scratch memory one stripe needs for the group rows it sorts: one
// line for a sort in place, one run of two lines when a two-line source is
// padded, none otherwise.
int64_t TapSortScratchBytes(const TTapSortImage& image, const TTapSortPlan& plan, bool inPlace);

// The pure kernel: sorts group rows [firstRow, firstRow + rows) of the image
// with `pScratch` (TapSortScratchBytes of it) as this caller's own memory.
// Writes only the destination pixels of those group rows.
void SortTapGroupRows(const TTapSortImage& image, const TTapSortPlan& plan, bool inPlace, int64_t firstRow,
                      int64_t rows, uint8_t* pScratch);

// The sort of a whole image: the group rows cut into image stripes (with the
// module's processor count) and sorted in one parallel loop; when the sort
// does not work in place and the groups do not reach every pixel, the
// destination starts as a copy of the source, so no pixel is left unwritten.
// Allocates its scratch memory before the loop (std::bad_alloc leaves it
// there, on the calling thread).
void SortTapImage(const TTapSortImage& image, const TTapSortPlan& plan, bool inPlace);

} // namespace qx
