// What the driver core and the board driver get from the processing layer: its step factory and the tap-sort step.
#pragma once

#include <memory>

#include "driver/CProcessingStepFactory.h"

namespace qx {

class CDriver;

// The processing layer's steps for qx::CDriver::CreateFuncObjChain: each
// step that is built, at its fixed place in the chain; a step not built yet
// is the driver core's transparent node until it joins.
class CImageProcStepFactory : public CProcessingStepFactory {
public:
  std::unique_ptr<CFuncObj> CreateStep(TProcessingStep step, CDriver* pDriver, bool bayerFlag) override;
};

// Registers the processing layer's factory with the driver core, unless
// another factory (a test's) is registered; later calls change nothing.
// Call it before the first driver builds its chain (the board's
// "DriverInit"); like the registration itself it takes no lock.
void RegisterProcessingSteps();

// Builds the tap-sort step and inserts it behind the flat-field step under
// the chain key qx::fokTapSort (the board driver, after CreateFuncObjChain).
void InsertTapSortStep(CDriver& driver);

} // namespace qx
