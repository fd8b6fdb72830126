// The dark-current filter: qx::CFltDarkCurrent removes the fixed pattern of a sensor's dark signal.
#pragma once

#include "filters/sensor/CFltPixelCorrectionBase.h"

namespace qx {

// Calibrated on a run of dark images, keeps for every pixel the deviation of
// its average from the mean dark level of the image (for Bayer data, of its
// colour: red, green, blue); corrects by subtracting that deviation, clamped
// to the format's range. Records go to "DarkCurrentFilterParameter" as
// 16-bit samples, saturated. Threads and ownership: qx::CFltPixelCorrectionBase.
class CFltDarkCurrent : public CFltPixelCorrectionBase {
public:
  explicit CFltDarkCurrent(CImageLayout2D* pCorrection) : CFltPixelCorrectionBase(pCorrection, "DarkCurrent") {}

  int EntryIndex() const override { return dseDarkCurrent; }
  bool SignedSamples() const override { return true; }
  int StoredSampleBytes() const override { return 2; }

protected:
  void Correct(CDriver* pDriver, CImageLayout2D& input, int dx, int dy, bool lineScan, bool bayer) override;
  void CalculateCorrectionImage(LogMsgWriter* pLog, int parity, uint32_t scale) override;
  void CalculateCorrectionImageGrey(LogMsgWriter* pLog, uint32_t scale) override;
};

} // namespace qx
