// The tap-sort kernels: gathering each tap's units, sorting group rows, and the striped sort of an image.
#include "filters/sensor/TapSortKernels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filters/sensor/TapSortGather.h"
#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"

namespace qx {

namespace {

// The stripe walk; a single stripe runs in the calling thread, without
// starting the parallel loop's threads for it.
template <class Work>
void ForEachStripe(const ImageStripeInfo& info, Work&& work) {
  if (info.stripeCount == 1) {
    work(0, info.linesOfLastStripe);
  } else {
    ForEachImageStripe(info, work);
  }
}

} // namespace

// Walks the taps in order, turns each tap or pair into one unit, and assigns `plan` only when all
// taps fit, so a false return leaves the caller's plan as it was. For tgx2X2E with one-byte
// pixels, four taps become two units of two bytes, each with stride 2; the second reads from byte
// 2 of the run and writes backwards from column W - 2.
bool MakeTapSortPlan(const TTapReadout& readout, int sampleBytes, int width, int height, TTapSortPlan& plan) {
  const int T = readout.tapCount;
  if (T < 2 || T > 8 || sampleBytes < 1 || sampleBytes > 4 || width < 0 || height < 0) {
    return false;
  }
  TTapSortPlan p;
  p.linesPerGroup = readout.linesPerGroup;
  p.groups = readout.GroupCount(width);
  p.groupRows = readout.GroupRowCount(height);
  p.runBytes = static_cast<int64_t>(width) * readout.linesPerGroup * sampleBytes;
  p.coversImage = readout.CoversImage(width, height);
  for (int k = 0; k < T;) {
    const TTap& tap = readout.taps[k];
    // A tap that moves by two columns pairs with the next one: the two
    // pixels of a group land side by side and move as one unit.
    const bool pair = tap.columnStep == 2 || tap.columnStep == -2;
    if (pair) {
      if (k + 1 >= T) {
        return false;
      }
      const TTap& next = readout.taps[k + 1];
      // Both taps must walk the same lines in step and sit in neighbouring columns, left one
      // first; otherwise copying two pixels as one unit would misplace one of them.
      if (next.columnStep != tap.columnStep || next.startColumn != tap.startColumn + 1 ||
          next.startLine != tap.startLine || next.lineStep != tap.lineStep) {
        return false;
      }
    } else if (tap.columnStep != 1 && tap.columnStep != -1) {
      return false;
    }
    const int unitPixels = pair ? 2 : 1;
    if (T % unitPixels != 0) {
      return false;
    }
    TTapSortUnit& unit = p.units[p.unitCount++];
    // The stride counts units, so pairing halves it. Combinations without a gather end the plan
    // here: a pair of three-byte pixels would need a six-byte unit, for example.
    unit.gather = SelectTapSortGather(unitPixels * sampleBytes, T / unitPixels, tap.columnStep > 0 ? 1 : -1);
    if (!unit.gather) {
      return false;
    }
    unit.sourceOffset = static_cast<int64_t>(k) * sampleBytes;
    unit.destinationColumn = tap.startColumn * sampleBytes;
    unit.startLine = tap.startLine;
    unit.lineStep = tap.lineStep;
    k += unitPixels;
  }
  plan = p;
  return true;
}

int64_t TapSortScratchBytes(const TTapSortImage& image, const TTapSortPlan& plan, bool inPlace) {
  const int64_t lineBytes = static_cast<int64_t>(image.width) * image.sampleBytes;
  if (inPlace) {
    return lineBytes;
  }
  // Without padding, the lines of a group already form one run and are read where they lie. Two
  // padded lines of 640 one-byte pixels with a pitch of 704 need 1280 bytes.
  return plan.linesPerGroup > 1 && image.sourcePitch != lineBytes ? plan.runBytes : 0;
}

void SortTapGroupRows(const TTapSortImage& image, const TTapSortPlan& plan, bool inPlace, int64_t firstRow,
                      int64_t rows, uint8_t* pScratch) {
  if (plan.groups <= 0) {
    return;
  }
  const int64_t lineBytes = static_cast<int64_t>(image.width) * image.sampleBytes;
  const int L = plan.linesPerGroup;
  for (int64_t i = firstRow; i < firstRow + rows; ++i) {
    const uint8_t* pRun = image.pSource + i * L * image.sourcePitch;
    if (inPlace) {
      // The destination line is the source line: sort from a copy of it.
      std::memcpy(pScratch, pRun, static_cast<size_t>(lineBytes));
      pRun = pScratch;
    } else if (L > 1 && image.sourcePitch != lineBytes) {
      // The run of a group row ignores the padding between its lines.
      for (int l = 0; l < L; ++l) {
        std::memcpy(pScratch + l * lineBytes, pRun + l * image.sourcePitch, static_cast<size_t>(lineBytes));
      }
      pRun = pScratch;
    }
    for (int u = 0; u < plan.unitCount; ++u) {
      const TTapSortUnit& unit = plan.units[u];
      // The destination line follows from the group row number alone, so a stripe needs nothing
      // from the rows sorted by another stripe.
      uint8_t* pLine = image.pDestination + (unit.startLine + i * unit.lineStep) * image.destinationPitch;
      unit.gather(pLine + unit.destinationColumn, pRun + unit.sourceOffset, plan.groups);
    }
  }
}

void SortTapImage(const TTapSortImage& image, const TTapSortPlan& plan, bool inPlace) {
  const int32_t processors = ModuleProcessorCount();
  const int64_t lineBytes = static_cast<int64_t>(image.width) * image.sampleBytes;
  // Three taps on a width of 640 make 213 groups, which leaves column 639 unwritten. The copy has
  // to come before the sort, because afterwards it would overwrite sorted pixels.
  if (!inPlace && !plan.coversImage) {
    const ImageStripeInfo lines = CalculateImageStripes(processors, image.width, image.height);
    ForEachStripe(lines, [&](int32_t firstLine, int32_t count) {
      for (int64_t y = firstLine; y < firstLine + count; ++y) {
        std::memcpy(image.pDestination + y * image.destinationPitch, image.pSource + y * image.sourcePitch,
                    static_cast<size_t>(lineBytes));
      }
      return 0;
    });
  }
  // A group row counts as one long line here, so a stripe border cannot fall between the two lines
  // of a group.
  const ImageStripeInfo info = CalculateImageStripes(processors, static_cast<int32_t>(image.width * plan.linesPerGroup),
                                                     static_cast<int32_t>(plan.groupRows));
  const int64_t scratchBytes = TapSortScratchBytes(image, plan, inPlace);
  std::vector<uint8_t> scratch(static_cast<size_t>(scratchBytes * info.stripeCount));
  ForEachStripe(info, [&](int32_t firstRow, int32_t rows) {
    // The stripe's index picks its own slice of the shared vector, so stripes running in parallel
    // do not overwrite each other's lines.
    uint8_t* pScratch = scratch.data() + StripeIndexOf(info, firstRow) * scratchBytes;
    SortTapGroupRows(image, plan, inPlace, firstRow, rows, pScratch);
    return 0;
  });
}

} // namespace qx
