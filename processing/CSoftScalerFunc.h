// The soft-scaler step: qx::CSoftScalerFunc, which resizes images to the size a setting asks for.
#pragma once

#include <memory>

#include "filters/format/CFltSoftScaler.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// The step behind the lookup tables that publishes "ScalerMode",
// "ScalerInterpolationMode", "ImageWidth" and "ImageHeight" at positions 1
// to 4 of every setting's "ImageDestination" and, while "ScalerMode" is
// "On", resizes each request's image to that size in its own pixel format
// (qx::CFltSoftScaler). A change handler shows the size and interpolation
// only while scaling is on. Prepare runs in the preparing thread, Execute
// (the generic one) in the chain's thread, the handler in the application
// thread that writes "ScalerMode"; no lock (each request has its filter).
class CSoftScalerFunc : public CImageProcFunc {
public:
  static constexpr int kModePosition = 1;
  static constexpr int kInterpolationPosition = 2;
  static constexpr int kWidthPosition = 3;
  static constexpr int kHeightPosition = 4;

  class CData : public CFilterData {
  public:
    CFltBase& GetFilter() override { return filter; }
    CFltSoftScaler filter;
    // What this request's preparation read: "ScalerMode" and the size.
    int mode = 0;
    int width = 0;
    int height = 0;
  };

  // Publishes the four properties and the handler; a library failure leaves as its exception.
  explicit CSoftScalerFunc(CDriver* pDriver);

  // 0, or the predecessor's non-zero result.
  int Prepare(CProcHead* pRequest) override;
  // The layout-only pass: gives the request's layout the scaled size when
  // the request's scaler is on, then hands the request on.
  int InstallBuffer(CProcHead* pRequest) override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(); }
  // True while the request's "ScalerMode" is "Off".
  bool IsOff(CProcHead* pRequest) override;

  // "ScalerModeChangedHandler@ii": hides interpolation and size while
  // "ScalerMode" is "Off"; returns the changed handle.
  int ScalerModeChanged(int hChanged);
};

} // namespace qx
