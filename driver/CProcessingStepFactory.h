// Where the driver core gets its processing steps from: qx::CProcessingStepFactory.
#pragma once

#include <memory>

#include "driver/CFuncObj.h"

namespace qx {

class CDriver;

// The processing steps the driver core builds into every chain, in the order
// of their chain keys' first use while the chain is built.
enum class TProcessingStep {
  DefectivePixels,
  DarkCurrent,
  FlatField,
  Mirror,
  BayerConversion,
  SoftScaler,
  FormatConvert,
  LUT,
  ColorTwist,
  GainOffsetKnee,
  Watermark,
  ChannelSplit,
};

// Makes the processing steps for qx::CDriver::CreateFuncObjChain. The driver
// core sits below the processing layer, so the processing layer registers its
// factory here (SetProcessingStepFactory) before a driver builds its chain.
// Without a registered factory every step is a transparent node that hands
// the request on unchanged. The registered factory is not owned; it must
// outlive every chain built with it. Registration is not locked: it is made
// before any driver is opened.
class CProcessingStepFactory {
public:
  virtual ~CProcessingStepFactory() = default;
  // A new step for the driver; `bayerFlag` is the flag that
  // CreateFuncObjChain received (used by the Bayer conversion only).
  virtual std::unique_ptr<CFuncObj> CreateStep(TProcessingStep step, CDriver* pDriver, bool bayerFlag);

  // The factory in use (never null).
  static CProcessingStepFactory& Get();
  // Registers a factory (null restores the built-in one); returns the
  // previous registration (null when it was the built-in one).
  static CProcessingStepFactory* Set(CProcessingStepFactory* pFactory);
};

// The built-in step: hands every request on to its successor untouched.
class CPassThroughFunc : public CFuncObj {
public:
  explicit CPassThroughFunc(CDriver* pDriver) : CFuncObj(pDriver) {}
  int Execute(CProcHead* pRequest) override;
  std::unique_ptr<CFuncObjData> CreateData() override { return nullptr; }
};

} // namespace qx
