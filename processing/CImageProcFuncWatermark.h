// The watermark step: qx::CImageProcFuncWatermark marks every image of a request with a cross-hair.
#pragma once

#include <memory>

#include "filters/format/CFltWatermark.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// The step "WatermarkGenerator" (position 20 of "ImageProcessing") behind
// the channel split and in front of the format conversion. Publishes the
// switch, the layout, the position, the colour and the thickness of the mark;
// the handler "WatermarkPropHandler@ii" shows only the settings that apply
// and runs through the handler stub. Execute is the generic one. No lock
// (see qx::CImageProcFunc).
class CImageProcFuncWatermark : public CImageProcFunc {
public:
  static constexpr int kListPosition = 20;

  class CData : public CFilterData {
  public:
    CFltBase& GetFilter() override { return filter; }
    CFltWatermark filter;
  };

  // Creates "WatermarkGenerator" in the setting template; a library failure
  // leaves as its exception.
  explicit CImageProcFuncWatermark(CDriver* pDriver);

  // 0, or the predecessor's non-zero result.
  int Prepare(CProcHead* pRequest) override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(); }
  // True while the request's filter is off.
  bool IsOff(CProcHead* pRequest) override { return IsFilterOff(pRequest); }

  // A switch of "WatermarkGenerator" changed: hides what the switches make
  // meaningless and shows the rest. Library failures are logged; returns 0.
  int PropertyChanged(int hChanged);
};

} // namespace qx
