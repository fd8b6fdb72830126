// The defective-pixels step: qx::CDefectivePixelsFunc, the first step behind capture, with its defect list.
#pragma once

#include <memory>

#include "filters/sensor/CFltDefectivePixel.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// The step "DefectivePixelsFilter" at position 0 of every setting's
// "ImageProcessing". It owns the defect list that the filters of all its
// requests share (the list has its own lock: see qx::CDefectList). Prepare
// copies the setting into the request's filter and writes "Off" back after a
// calibration request (a calibration takes one image; the layout request takes
// none, and Unprepare gives the calibration back to a request that will not
// run); Execute runs the filter
// and publishes "DefectivePixelsFound"; OnDriverReady loads the stored list;
// the change handler of "Mode", in the writing application thread, carries
// out "Reset Calibration Data" (empties the list, "Mode" back to "Off").
class CDefectivePixelsFunc : public CImageProcFunc {
public:
  static constexpr int kListPosition = 0;

  class CData : public CFilterData {
  public:
    explicit CData(CDefectList* pList) : filter(pList) {}
    CFltBase& GetFilter() override { return filter; }
    CFltDefectivePixel filter;
    // The calibration mode this request's Prepare wrote "Off" over (Off: none), for Unprepare.
    int calibrationTaken = 0;
  };

  explicit CDefectivePixelsFunc(CDriver* pDriver);

  int Prepare(CProcHead* pRequest) override;
  void Unprepare(CProcHead* pRequest) override;
  int Execute(CProcHead* pRequest) override;
  void OnDriverReady() override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(&m_list); }

  // The handler of "Mode": returns the handle it was given.
  int PropertyChanged(int hMode);
  CDefectList& GetDefectList() { return m_list; }

private:
  // Writes the list's size into "DefectivePixelsFound" of the template and of `list` (a setting's
  // "DefectivePixelsFilter", or none); a library failure is logged.
  void PublishFound(const CCompHandle& list);

  CDefectList m_list;
  CCompHandle m_hFound;
};

} // namespace qx
