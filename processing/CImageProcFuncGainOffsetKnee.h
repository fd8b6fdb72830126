// The gain and offset step: qx::CImageProcFuncGainOffsetKnee, a master offset and a gain and offset per channel.
#pragma once

#include <memory>

#include "filters/sensor/CFltGainOffsetKnee.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// The step "GainOffsetKnee" at position 4 of every setting's "ImageProcessing"
// (behind the flat field). Prepare copies the request's setting into the
// request's filter when "GainOffsetKneeEnable" is "On"; Execute is the generic
// one. Its change handler, run in the writing application thread, hides the
// master offset and the channel lists while the step is off. No lock (see
// qx::CImageProcFunc).
class CImageProcFuncGainOffsetKnee : public CImageProcFunc {
public:
  static constexpr int kListPosition = 4;

  class CData : public CFilterData {
  public:
    CFltBase& GetFilter() override { return filter; }
    CFltGainOffsetKnee filter;
  };

  // Creates "GainOffsetKnee" in the setting template (channel texts with the
  // Bayer wording when `bayer` is set); a library failure leaves as its exception.
  CImageProcFuncGainOffsetKnee(CDriver* pDriver, bool bayer);

  int Prepare(CProcHead* pRequest) override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(); }

  // The handler of "GainOffsetKneeEnable": shows the settings for any value but 0. Always 0; a library failure is
  // logged.
  int PropertyChanged(int hEnable);
};

} // namespace qx
