// The driver's reaction to the "System" settings, memory initialisation and the statistics reset.
#include "driver/CDriver.h"
#include "foundation/Eqx.h"

namespace qx {

int CDriver::UpdateSystemSettings() {
  try {
    UpdateRequestArray();
    m_pWorkerThread->SetPriority(ListEntry(m_hSystem, 0).ReadInt());
    return OnSystemSettingsUpdated();
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! Failed to update system settings(%s/%d).\n",
                               "qx::CDriver::UpdateSystemSettings", e.GetMessage().c_str(), e.GetCode());
    }
    return e.GetCode();
  }
}

int CDriver::MemoryInitFeatureChanged(int) { return 0; }

int CDriver::MemoryInitPatternLoad(int) { return -2127; }

int CDriver::ResetStatistics(int) { return -2127; }

void CDriver::ApplyMemoryInit(CImageLayout2D*) {}

} // namespace qx
