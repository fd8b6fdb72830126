// The format-conversion step: qx::CImageFormatConvertFunc, the chain's last step, which delivers the destination format.
#pragma once

#include <memory>

#include "filters/format/CFltFormatConvert.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// "PixelFormat" at position 0 of every setting's "ImageDestination": the
// pixel format in which the request's image is delivered. The step sits in
// front of the chain's tail. Prepare starts the chain's format negotiation:
// it puts the converter's preferred formats for the destination into the
// request's candidates before the steps in front prepare ("Auto" and "Raw"
// take the list for Raw and leave the image as the steps in front make it),
// then enables the converter when the image that will arrive differs from
// the destination. Execute times the conversion and the processing up to
// here. Every request has its own converter with its own scratch images
// (per-request data); no change handler, no lock (see qx::CImageProcFunc).
class CImageFormatConvertFunc : public CImageProcFunc {
public:
  // Position of "PixelFormat" in "ImageDestination".
  static constexpr int kListPosition = 0;

  class CData : public CFilterData {
  public:
    CFltBase& GetFilter() override { return filter; }
    CFltFormatConvert filter;
  };

  // Creates "PixelFormat" ("Auto") in the setting template with the
  // destination formats, then the custom formats the device registered; a
  // library failure leaves as its exception.
  explicit CImageFormatConvertFunc(CDriver* pDriver);

  // 0, or the predecessor's non-zero result (the converter keeps what the
  // last preparation left in it). A "PixelFormat" value that names no format
  // throws qx::EInternalError (-2124).
  int Prepare(CProcHead* pRequest) override;
  // Converts, stores the request's "FormatConvertTime_s" and
  // "ImageProcTime_s", and hands the request on (0 without a successor).
  int Execute(CProcHead* pRequest) override;
  // The layout-only pass: gives the request's layout the destination format
  // (a buffer of its own when it has none) when the converter will run.
  int InstallBuffer(CProcHead* pRequest) override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(); }
};

} // namespace qx
