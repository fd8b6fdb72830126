// The processing layer's step factory, its registration and the tap-sort step's insertion.
#include "processing/ProcessingSteps.h"

#include "driver/CDriver.h"
#include "processing/CBayerConversionFunc.h"
#include "processing/CColorTwistFunc.h"
#include "processing/CDefectivePixelsFunc.h"
#include "processing/CImageFormatConvertFunc.h"
#include "processing/CImageProcFuncChannelSplit.h"
#include "processing/CImageProcFuncGainOffsetKnee.h"
#include "processing/CImageProcFuncLUT.h"
#include "processing/CImageProcFuncMirror.h"
#include "processing/CSoftScalerFunc.h"
#include "processing/CImageProcFuncWatermark.h"
#include "processing/CPixelCorrectionFunc.h"
#include "processing/CTapSortFunc.h"

namespace qx {

// Connects the processing layer to the driver core: a step kind goes in, and a newly built node
// bound to the given driver comes out, owned by the caller. The driver core reaches this through
// the factory pointer that the registration sets, so registering has to come before a chain is
// built. Tap sorting takes another way: it is inserted into a driver's finished chain and does not
// pass through the factory.
std::unique_ptr<CFuncObj> CImageProcStepFactory::CreateStep(TProcessingStep step, CDriver* pDriver, bool bayerFlag) {
  // The steps of the driver core's chain join here as they are built; until
  // then each is the transparent node, so the chain keeps every position.
  switch (step) {
  case TProcessingStep::LUT: return std::make_unique<CImageProcFuncLUT>(pDriver);
  case TProcessingStep::SoftScaler: return std::make_unique<CSoftScalerFunc>(pDriver);
  case TProcessingStep::Mirror: return std::make_unique<CImageProcFuncMirror>(pDriver);
  case TProcessingStep::BayerConversion: return std::make_unique<CBayerConversionFunc>(pDriver, 0);
  case TProcessingStep::FormatConvert: return std::make_unique<CImageFormatConvertFunc>(pDriver);
  case TProcessingStep::ColorTwist: return std::make_unique<CColorTwistFunc>(pDriver);
  case TProcessingStep::Watermark: return std::make_unique<CImageProcFuncWatermark>(pDriver);
  case TProcessingStep::ChannelSplit: return std::make_unique<CImageProcFuncChannelSplit>(pDriver);
  case TProcessingStep::DefectivePixels: return std::make_unique<CDefectivePixelsFunc>(pDriver);
  case TProcessingStep::DarkCurrent: return std::make_unique<CDarkCurrentFunc>(pDriver, "DarkCurrentFilter", 1);
  case TProcessingStep::FlatField: return std::make_unique<CFlatFieldFunc>(pDriver, "FlatFieldFilter", 2);
  case TProcessingStep::GainOffsetKnee: return std::make_unique<CImageProcFuncGainOffsetKnee>(pDriver, bayerFlag);
  // Kinds without a case fall back to the base factory, so a new step needs its own case above to
  // take effect.
  default: return CProcessingStepFactory::CreateStep(step, pDriver, bayerFlag);
  }
}

void RegisterProcessingSteps() {
  // Static, because the driver core keeps the pointer after this function has returned.
  static CImageProcStepFactory factory;
  // Set hands back the factory that was registered before. If there was one, it is put back; on a
  // second call that is this same object.
  CProcessingStepFactory* pPrevious = CProcessingStepFactory::Set(&factory);
  if (pPrevious) {
    CProcessingStepFactory::Set(pPrevious);
  }
}

void InsertTapSortStep(CDriver& driver) {
  // The driver takes ownership of the step; the two keys name the step to insert behind and the
  // new step's own place.
  driver.InsertCustomFuncObject({std::make_unique<CTapSortFunc>(&driver), fokFlatField, fokTapSort});
}

} // namespace qx
