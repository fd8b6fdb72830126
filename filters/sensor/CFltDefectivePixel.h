// The defective-pixel filter: qx::CFltDefectivePixel finds leaky and cold pixels and replaces listed ones.
#pragma once

#include <cstdint>

#include "filters/sensor/DefectList.h"
#include "processing/CFltBase.h"

class LogMsgWriter;

namespace qx {

// What the defective-pixel filter does with the next image.
enum TDefectivePixelMode : int {
  dpmOff = 0,
  dpmReplace3x1Average = 1,
  dpmReplace3x3Median = 2,
  dpmResetCalibrationData = 3, // the step's command; nothing here
  dpmCalibrateLeaky = 4,
  dpmCalibrateCold = 5,
};

// Works in place on Mono8 to Mono16 images on the step's defect list (not
// owned): a calibration run searches the image for leaky pixels (above an
// absolute limit) or cold pixels (a percentage below the mean of their
// colour, by the image's Bayer parity; mono images have one colour), adds
// what it finds (no duplicates, at most 1000 entries) and stores the whole
// list; otherwise it replaces the listed pixels by neighbours of their
// colour. Owned by the step's per-request data; settings are written in the
// preparing thread, DoExecute runs in the chain's thread and holds the list's
// lock while it uses the list.
class CFltDefectivePixel : public CFltBase {
public:
  explicit CFltDefectivePixel(CDefectList* pList);

  int NeedsOutputBuffer() const override { return 0; }
  void SetMode(int mode) { m_mode = mode; }
  void SetLeakyLimit(uint8_t limit) { m_leakyLimit = limit; }
  void SetColdDeviation(int percent) { m_coldDeviation = percent; }
  int GetMode() const { return m_mode; }
  uint8_t GetLeakyLimit() const { return m_leakyLimit; }
  int GetColdDeviation() const { return m_coldDeviation; }

  // The replacements of the listed pixels (entries outside the image are skipped): `d` is the distance of a
  // neighbour of the same colour (2 for Bayer data, else 1). Call with the list's lock held.
  static void Replace3x1Average(uint8_t* pImage, int sampleBytes, int width, int height, int64_t pitch, int d,
                                const std::vector<TDefect>& list);
  static void Replace3x3Median(uint8_t* pImage, int sampleBytes, int width, int height, int64_t pitch, int d,
                               const std::vector<TDefect>& list);
  // Replaces the list by a stored payload; false (the list unchanged) when there is none to load.
  bool LoadDefectList(const uint8_t* pPayload, size_t size);

protected:
  // Replaces or calibrates and returns the input. A failure to store the list is logged; the list in memory is
  // in use either way.
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  void DetectDefectivePixels(const CImageLayout2D& input, std::vector<TDefect>& list) const;
  void StoreDefectList(CDriver* pDriver, const std::vector<TDefect>& list) const;

  CDefectList* m_pList;
  int m_mode = dpmOff;
  uint8_t m_leakyLimit = 50;
  int m_coldDeviation = 15;
};

} // namespace qx
