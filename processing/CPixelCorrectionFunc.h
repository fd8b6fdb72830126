// The dark-current and flat-field steps: qx::CPixelCorrectionFunc, a correction image gained by calibration runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "filters/sensor/CFltDarkCurrent.h"
#include "filters/sensor/CFltFlatField.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// One pixel-correction step: "DarkCurrentFilter" at position 1 or
// "FlatFieldFilter" at position 2 of "ImageProcessing", behind the defective
// pixels. It owns the correction image that the filters of all its requests
// share. Prepare (in the preparing thread) counts a calibration run down over
// the requests prepared with "Mode" "Calibrate" (N = "CalibrationImageCount",
// read when the run starts; a run of 1 is one request that starts and ends
// it), marks each request's filter, and writes "Off" back into the setting
// with the run's last request; Execute (in the chain's thread) runs the filter
// and, after the last image of a run, computes and stores the correction
// image; a failure to store it is logged and the request goes on.
// OnDriverReady loads the stored record (clamped to what the image holds,
// logged). The filters keep a narrow copy of the correction image for their
// kernels beside it (made again after every change). The count-down is touched by Prepare and Unprepare (under
// m_countLock: requests may be queued from several threads), the correction image only in the chain's thread and
// while the driver is built. A request a later step refuses gives its image back to the run (Unprepare); the
// layout request ("UpdateBufferLayout") is never counted. Each request carries its run and the run's image count:
// the chain's thread takes a run's first and last image as it runs them (requests queued from several threads may
// reach it in another order than they were counted in), and a run that starts while the last one's final request
// is still in the chain divides by its own count.
template <class TFilter>
class CPixelCorrectionFunc : public CImageProcFunc {
public:
  // Result of a calibration request whose format the filter does not take.
  static constexpr int kFormatNotSupported = -2108;

  class CData : public CFilterData {
  public:
    CData(CImageLayout2D* pCorrection, TNarrowCorrection* pNarrow) : filter(pCorrection) {
      filter.ShareNarrowCopy(pNarrow);
    }
    CFltBase& GetFilter() override { return filter; }
    TFilter filter;
    // What this request's Prepare did to the count-down, for Unprepare.
    bool counted = false;
    bool endedRun = false;      // it wrote "Off" into "Mode"
    int remainingBefore = -1;
    uint64_t countSerial = 0;   // the step's serial after counting it
    int runImageCount = 0;      // the image count of the run it belongs to
    uint64_t runSerial = 0;     // which run that is
  };

  CPixelCorrectionFunc(CDriver* pDriver, const std::string& listName, int listPosition);
  ~CPixelCorrectionFunc() override;

  int Prepare(CProcHead* pRequest) override;
  void Unprepare(CProcHead* pRequest) override;
  int Execute(CProcHead* pRequest) override;
  void Close() override;
  void OnDriverReady() override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(&m_correction, &m_narrow); }

  CImageLayout2D& GetCorrectionImage() { return m_correction; }
  int GetRemainingImages() const {
    std::lock_guard<std::mutex> lock(m_countLock);
    return m_remaining;
  }

  // Installs a stored record's payload as the correction image: a described
  // record sets size, attributes (at most 32) and the values it has room for;
  // a record of an older form leaves the size to the first corrected image.
  // Whatever is clamped is logged through `pLog`.
  static void LoadCorrectionImage(CImageLayout2D& image, const TRecordPayload& payload, bool signedSamples,
                                  LogMsgWriter* pLog);

private:
  // Counts R into the calibration run (started, continued or ended; "Mode" of `list` goes back to "Off" with the
  // last image) and returns R's filter mode.
  int CountDown(const CCompHandle& list, CData& data, const char* where);
  // The filter mode of a calibrating request as the chain runs it (chain's thread): the chain runs a run's
  // requests in the order they were queued, which with several queueing threads need not be the order Prepare
  // counted them in, so the first and the last image of a run are the first and the last the chain runs.
  int ChainRunMode(const CData& data);

  CImageLayout2D m_correction;
  TNarrowCorrection m_narrow; // the filters' copy of m_correction for their kernels
  int m_listPosition;
  mutable std::mutex m_countLock;
  int m_remaining = -1;
  int m_imageCount = 0;
  uint64_t m_countSerial = 0; // raised with every counted request
  uint64_t m_runSerial = 0;   // raised with every run started
  uint64_t m_chainRun = 0;    // the run the chain's thread is summing, and its images so far
  int m_chainImages = 0;
};

using CDarkCurrentFunc = CPixelCorrectionFunc<CFltDarkCurrent>;
using CFlatFieldFunc = CPixelCorrectionFunc<CFltFlatField>;

extern template class CPixelCorrectionFunc<CFltDarkCurrent>;
extern template class CPixelCorrectionFunc<CFltFlatField>;

} // namespace qx
