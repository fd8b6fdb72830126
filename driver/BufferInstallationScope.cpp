// qx::BufferInstallationScope: installing a buffer through the driver and unlocking it when the scope ends.
#include "driver/BufferInstallationScope.h"

#include "driver/CDriver.h"
#include "driver/CImageLayout2D.h"

namespace qx {

BufferInstallationScope::BufferInstallationScope(CDriver* pDriver, CImageLayout2D* pLayout, BufferPixelFormat format,
                                                 int width, int height, bool deleteWhenUnlocked)
    : m_pLayout(nullptr) {
  if (pDriver == nullptr) {
    return;
  }
  // A null layout is logged by the installation and installs nothing.
  pDriver->InstallBuffer(pLayout, format, width, height, deleteWhenUnlocked, 0, 0, 0, true);
  m_pLayout = pLayout;
}

BufferInstallationScope::~BufferInstallationScope() {
  if (m_pLayout != nullptr) {
    m_pLayout->UnlockBuffer();
  }
}

} // namespace qx
