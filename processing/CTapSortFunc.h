// The tap-sort step: qx::CTapSortFunc, which sorts multi-tap CameraLink images into pixel order.
#pragma once

#include <memory>

#include "filters/sensor/CFltTapSort.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// The step "TapSort" at position 3 of every setting's "ImageProcessing". The
// board driver builds it and inserts it behind the capture node's corrections
// (InsertTapSortStep), so every step behind it sees an image in pixel order.
// Prepare decides per request, from the tap geometry the capture node put
// into the request, whether the image is sorted and whether in place
// ("ImageProcessingOptimization" "MinimizeMemoryUsage"); Execute is the
// generic one. No change handler, no lock (see qx::CImageProcFunc).
class CTapSortFunc : public CImageProcFunc {
public:
  // Position of "TapSort" in "ImageProcessing", of "ImageProcessingOptimization" in "System".
  static constexpr int kListPosition = 3;
  static constexpr int kOptimizationPosition = 3;

  class CData : public CFilterData {
  public:
    CFltBase& GetFilter() override { return filter; }
    CFltTapSort filter;
  };

  // Creates "TapSort" with "TapSortEnable" ("On") in the setting template;
  // a library failure leaves as its exception.
  explicit CTapSortFunc(CDriver* pDriver);

  // 0, or the predecessor's non-zero result (the filter then keeps what the
  // last preparation left in it).
  int Prepare(CProcHead* pRequest) override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(); }
};

} // namespace qx
