// The registered processing-step factory and the built-in transparent step.
#include "driver/CProcessingStepFactory.h"

namespace qx {

namespace {
// Set swaps a plain process-wide pointer that Get reads afresh on every call, so a new
// registration affects only steps created afterwards.
CProcessingStepFactory g_builtInFactory;
CProcessingStepFactory* g_pRegisteredFactory = nullptr;
} // namespace

std::unique_ptr<CFuncObj> CProcessingStepFactory::CreateStep(TProcessingStep, CDriver* pDriver, bool) {
  return std::make_unique<CPassThroughFunc>(pDriver);
}

CProcessingStepFactory& CProcessingStepFactory::Get() {
  return g_pRegisteredFactory ? *g_pRegisteredFactory : g_builtInFactory;
}

CProcessingStepFactory* CProcessingStepFactory::Set(CProcessingStepFactory* pFactory) {
  // Saved before the overwrite, so a caller can later pass it back to Set, null included, to undo
  // its registration.
  CProcessingStepFactory* pPrevious = g_pRegisteredFactory;
  g_pRegisteredFactory = pFactory;
  return pPrevious;
}

int CPassThroughFunc::Execute(CProcHead* pRequest) {
  // With no successor the request ends here and 0 is returned; otherwise the successor's result
  // passes back unchanged.
  return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
}

} // namespace qx
