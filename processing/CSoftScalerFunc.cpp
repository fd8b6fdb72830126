// The soft-scaler step: its published properties, the visibility handler, Prepare and the layout-only pass.
#include "processing/CSoftScalerFunc.h"

#include <vector>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"

namespace qx {

namespace {

// "ScalerInterpolationMode" values as the resize primitives' codes.
int InterpolationCode(int mode, int previous) {
  switch (mode) {
  case 0: return ip::InterNearest;
  case 1: return ip::InterLinear;
  case 2: return ip::InterCubic;
  // A value outside 0 to 2 leaves the filter's interpolation as it was, because Prepare passes in
  // the code the filter holds at that moment.
  default: return previous;
  }
}

} // namespace

CSoftScalerFunc::CSoftScalerFunc(CDriver* pDriver) : CImageProcFunc(pDriver) {
  const CCompHandle list = TemplateImageDestination();
  const CCompHandle mode = list.CreateProperty("ScalerMode", vtInt, 0x7, 1, "", kModePosition)
                               .AddDictEntry("Off", 0)
                               .AddDictEntry("On", 1)
                               .WriteInt(0)
                               .SetDocString("Enables the scaling filter")
                               .SetRepresentation(1);
  list.CreateProperty("ScalerInterpolationMode", vtInt, 0x7, 1, "", kInterpolationPosition)
      .AddDictEntry("NearestNeighbor", 0)
      .AddDictEntry("Linear", 1)
      .AddDictEntry("Cubic", 2)
      .WriteInt(0)
      .SetDocString("The interpolation mode will only be taken into account when the scaling is done in software")
      .SetRepresentation(1);
  // The step of 4 applies to width and height alike. The minima differ, 64 here and 48 for the
  // height, and the defaults give 640 x 480.
  list.CreateProperty("ImageWidth", vtInt, 0x7, 1, "", kWidthPosition)
      .WriteInt(64, ValueIndexMin)
      .WriteInt(0x7FFFFFFF, ValueIndexMax)
      .WriteInt(4, ValueIndexStep)
      .WriteInt(640)
      .SetDocString("The desired width of the image after the scaling process")
      .SetRepresentation(1);
  list.CreateProperty("ImageHeight", vtInt, 0x7, 1, "", kHeightPosition)
      .WriteInt(48, ValueIndexMin)
      .WriteInt(0x7FFFFFFF, ValueIndexMax)
      .WriteInt(4, ValueIndexStep)
      .WriteInt(480)
      .SetDocString("The desired height of the image after the scaling process")
      .SetRepresentation(1);
  // Attached only after all four properties exist, since the handler reaches the other three by
  // position.
  AttachChangeHandler(mode, "ScalerModeChangedHandler",
                      &ImageProcHandlerStub<CSoftScalerFunc, &CSoftScalerFunc::ScalerModeChanged>);
}

int CSoftScalerFunc::ScalerModeChanged(int hChanged) {
  const CCompHandle changed(hChanged);
  // The four entries are addressed as children of the handle passed in, by the same position
  // constants the constructor published them under, so moving a property means changing its
  // constant and nothing here.
  const bool off = changed.ChildAt(kModePosition).ReadInt() == 0;
  for (int position : {kInterpolationPosition, kHeightPosition, kWidthPosition}) {
    changed.ChildAt(position).SetFlags(off, cfInvisible);
  }
  return hChanged;
}

bool CSoftScalerFunc::IsOff(CProcHead* pRequest) {
  // Answers from the mode the last Prepare stored for this request number, not from the setting,
  // so a later write to "ScalerMode" does not change the answer for a request already prepared.
  return static_cast<CData*>(GetData(pRequest->GetRequestNr()))->mode == 0;
}

int CSoftScalerFunc::Prepare(CProcHead* pRequest) {
  CData& data = *static_cast<CData*>(GetData(pRequest->GetRequestNr()));
  CFltSoftScaler& filter = data.filter;
  const CCompHandle list = pRequest->GetSettingImageDestination();
  data.mode = CDriver::ListEntry(list, kModePosition).ReadInt();
  // The mode, size and format demand are taken before the predecessor prepares, so the scaler's
  // supported formats have been put to the request by the time the steps in front make their
  // choices.
  if (data.mode != 0) {
    std::vector<int> scratch;
    pRequest->IntersectFormats(filter.GetSupportedInputFormats(), scratch);
    data.width = CDriver::ListEntry(list, kWidthPosition).ReadInt();
    data.height = CDriver::ListEntry(list, kHeightPosition).ReadInt();
  }
  if (m_pPredecessor) {
    // The steps in front prepare first. When one of them fails, the filter keeps its earlier
    // state, although mode and size in the request's data have already been overwritten.
    const int result = m_pPredecessor->Prepare(pRequest);
    if (result != 0) {
      return result;
    }
  }
  // Read only after the predecessor's Prepare has returned, because the steps in front may still
  // change the processing format.
  filter.SetTargetFormat(pRequest->m_processingFormat);
  if (data.mode != 0) {
    // The flag travels with the request: whoever finds it clear sets interpolation and size and
    // raises it. If it is already raised, this filter keeps the parameters it has and is merely
    // switched on.
    if (!pRequest->m_scalerConfigured) {
      const int previous = filter.GetParameters().interpolation;
      filter.SetInterpolation(
          InterpolationCode(CDriver::ListEntry(list, kInterpolationPosition).ReadInt(), previous));
      filter.SetDestinationSize(data.width, data.height);
      pRequest->m_scalerConfigured = true;
    }
    filter.SetEnabled(true);
  } else {
    filter.SetEnabled(false);
  }
  // Asked after SetEnabled, so that the answer reflects whether this request is scaled. The sum
  // tells how many output buffers the request's steps still need.
  pRequest->m_pendingOutputBuffers += filter.NeedsOutputBuffer();
  return 0;
}

int CSoftScalerFunc::InstallBuffer(CProcHead* pRequest) {
  const CFltSoftScaler& filter = static_cast<CData*>(GetData(pRequest->GetRequestNr()))->filter;
  if (filter.IsEnabled()) {
    // The size comes from the region Prepare set in the filter, not from the setting. With the
    // default 640 x 480, a 1280 x 960 layout becomes 640 x 480 and keeps its pixel format; only a
    // request without a current layout takes the filter's target format.
    const ip::Rect& region = filter.GetParameters().destinationRegion;
    const CImageLayout2D* pLayout = pRequest->m_pCurrentLayout;
    InstallLayout(pRequest, pLayout ? pLayout->GetPixelFormat() : filter.GetTargetFormat(), region.width,
                  region.height);
  }
  // Reached with the scaler off as well, so the request is handed on in either case.
  return CFuncObj::InstallBuffer(pRequest);
}

} // namespace qx
