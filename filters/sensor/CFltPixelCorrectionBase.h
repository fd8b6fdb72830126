// The base of the dark-current and flat-field filters: qx::CFltPixelCorrectionBase, its calibration and checks.
#pragma once

#include <cstdint>
#include <string>

#include "filters/sensor/CalibrationRecord.h"
#include "filters/sensor/PixelCorrectionKernels.h"
#include "processing/CFltBase.h"

class LogMsgWriter;

namespace qx {

// What a pixel-correction filter does with the next image.
enum TPixelCorrectionMode : int {
  pcmOff = 0,
  pcmOn = 1,                     // correct it
  pcmCalibrate = 2,              // add it to the sums of the run
  pcmTransmitCorrectionData = 3, // replace it by the correction image
  pcmCalibrateLast = 4,          // add it; the run ends with it
  pcmCalibrateFirst = 5,         // clear the sums, then add it
  pcmCalibrateSingle = 6,        // clear the sums and add it: a run of one image, which also ends with it
};

// The common part of the dark-current and flat-field filters. Works in place
// on Mono8 to Mono16 images (Bayer or mono). The correction image is the
// step's (not owned): one 32-bit value per pixel, the running sums during a
// calibration run, the correction values after it; it carries attributes 1
// and 2 (where it lies on the sensor), 5 (1 for a line-scan calibration) and
// 0 (Bayer parity, line-scan Bayer only). The step writes the mode and the
// enabled flag in the preparing thread; DoExecute and UpdateCalibration run in
// the chain's thread, their line loops in OpenMP teams. The correction image
// is shared by the filters of all requests of one step without a lock: the
// chain runs one image at a time.
class CFltPixelCorrectionBase : public CFltBase {
public:
  CFltPixelCorrectionBase(CImageLayout2D* pCorrection, std::string name);

  int NeedsOutputBuffer() const override { return 0; }
  // The narrow copy of the correction image this filter shares with the step's other filters (none: null).
  void ShareNarrowCopy(TNarrowCorrection* pNarrow) { m_pNarrow = pNarrow; }
  // Marks the narrow copy out of date: the correction image changed.
  void CorrectionChanged() {
    if (m_pNarrow) m_pNarrow->current = false;
  }
  void SetMode(int mode) { m_mode = mode; }
  int GetMode() const { return m_mode; }
  bool EndsRun() const { return m_mode == pcmCalibrateLast || m_mode == pcmCalibrateSingle; }

  // Ends a run after its last image passed the filter: the averages of the
  // `endCount` images become correction values, the correction image takes
  // the input's region, and the record is written into the filter's
  // "DeviceSpecificData" entry (nothing is stored for more than 32
  // attributes, which is logged). Failures of the property library leave as
  // their exceptions; the correction image in memory is in use either way.
  void UpdateCalibration(CDriver* pDriver, const CImageLayout2D* pInput, int endCount);
  // Checks that the input lies inside the calibrated region (line scan: the
  // columns, and as many correction lines as the input uses) and returns its
  // scan mode; qx::EImageProcessing otherwise. A correction image read from
  // an older record (no size) takes the size of the first input whose pixel
  // count it holds.
  int ValidateROI(const CImageLayout2D* pInput);

  // The "DeviceSpecificData" entry of the filter's records, and the form of their samples.
  virtual int EntryIndex() const = 0;
  virtual bool SignedSamples() const = 0;
  virtual int StoredSampleBytes() const = 0;

  // Makes `image` a Mono32 image of width x height with memory (kept and grown when it has some).
  static void SizeCorrectionImage(CImageLayout2D& image, int width, int height);

protected:
  // The calibration modes and the transmission here; mode On calls Correct.
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;
  // The correction of an input that passed ValidateROI and the scan-mode check:
  // `dx`, `dy` the input's place in the correction image, `lineScan` its scan
  // mode, `bayer` whether it carries a Bayer parity.
  virtual void Correct(CDriver* pDriver, CImageLayout2D& input, int dx, int dy, bool lineScan, bool bayer) = 0;
  // Turn the averaged image into correction values (`scale` = 2^bits).
  virtual void CalculateCorrectionImage(LogMsgWriter* pLog, int parity, uint32_t scale) = 0;
  virtual void CalculateCorrectionImageGrey(LogMsgWriter* pLog, uint32_t scale) = 0;

  // Helpers of the derived classes.
  // Bytes per sample of a supported input (1 or 2); otherwise logged with `where` and refused.
  int SampleBytes(CDriver* pDriver, const CImageLayout2D& input, const char* where, const char* what) const;
  // Bayer parity of a layout, or -1.
  static int ParityOf(const CImageLayout2D& layout);
  // Line r of the correction image.
  template <class T>
  T* CorrectionLine(int r) const {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(m_pCorrection->GetBufferPointer()) +
                                int64_t(r) * m_pCorrection->GetLinePitch(0));
  }

  CImageLayout2D* m_pCorrection;
  TNarrowCorrection* m_pNarrow = nullptr;
  int m_mode = pcmOff;

private:
  void SumCorrectionData(CDriver* pDriver, const CImageLayout2D& input, bool reset);
  void AverageCorrectionLayout(LogMsgWriter* pLog, int endCount);
  void CopyCorrectionImage(CDriver* pDriver, CImageLayout2D& input);
};

} // namespace qx
