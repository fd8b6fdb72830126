// The channel-split step: qx::CImageProcFuncChannelSplit re-arranges the channels of every image into one mono image.
#pragma once

#include <memory>

#include "filters/format/CFltChannelSplit.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// The step "ChannelSplit" (position 19 of "ImageProcessing") behind the
// soft scaler and in front of the watermark. Publishes the switch, the mode,
// the channel to extract and the deinterlacing switch; the handler
// "ChannelSplitPropertyChangedHandler@ii" shows the mode and deinterlacing
// only while the filter is on, and the channel only for "ExtractSingle"; it
// runs through the handler stub. Prepare tells the steps behind the mono
// format the split delivers. Execute is the generic one. No lock (see
// qx::CImageProcFunc).
class CImageProcFuncChannelSplit : public CImageProcFunc {
public:
  static constexpr int kListPosition = 19;

  class CData : public CFilterData {
  public:
    CFltBase& GetFilter() override { return filter; }
    CFltChannelSplit filter;
  };

  // Creates "ChannelSplit" in the setting template; a library failure leaves
  // as its exception.
  explicit CImageProcFuncChannelSplit(CDriver* pDriver);

  // 0, or the predecessor's non-zero result.
  int Prepare(CProcHead* pRequest) override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(); }
  // True while the request's "ChannelSplitEnable" is off.
  bool IsOff(CProcHead* pRequest) override { return !IsOn(pRequest); }

  // "ChannelSplitEnable" or "ChannelSplitMode" changed. Library failures are
  // logged; returns 0.
  int PropertyChanged(int hChanged);

private:
  // "ChannelSplitEnable" of the request's setting is on.
  static bool IsOn(const CProcHead* pRequest);
};

} // namespace qx
