// The flat-field filter: qx::CFltFlatField evens out the sensitivity of pixels and the fall-off of illumination.
#pragma once

#include "filters/sensor/CFltPixelCorrectionBase.h"

namespace qx {

// Calibrated on a run of evenly lit images, gives every pixel a fixed-point
// gain (2^bits is 1.0): the mean of the averaged image (for Bayer data, of the
// pixel's colour) over the pixel's own average; corrects by multiplying,
// clamped to the format's range. Records go to "FlatFieldFilterParameter"
// with 32-bit gains (gains of 2^16 and more do not fit 16 bits). Threads and
// ownership: qx::CFltPixelCorrectionBase.
class CFltFlatField : public CFltPixelCorrectionBase {
public:
  explicit CFltFlatField(CImageLayout2D* pCorrection) : CFltPixelCorrectionBase(pCorrection, "FlatField") {}

  int EntryIndex() const override { return dseFlatField; }
  bool SignedSamples() const override { return false; }
  int StoredSampleBytes() const override { return 4; }

protected:
  void Correct(CDriver* pDriver, CImageLayout2D& input, int dx, int dy, bool lineScan, bool bayer) override;
  void CalculateCorrectionImage(LogMsgWriter* pLog, int parity, uint32_t scale) override;
  void CalculateCorrectionImageGrey(LogMsgWriter* pLog, uint32_t scale) override;
};

} // namespace qx
