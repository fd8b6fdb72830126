// qx::BufferInstallationScope: unlocking the installed buffer when the scope ends.
#include "driver/BufferInstallationScope.h"

#include "driver/CImageLayout2D.h"

namespace qx {

BufferInstallationScope::~BufferInstallationScope() {
  if (m_pLayout != nullptr) {
    m_pLayout->UnlockBuffer();
  }
}

} // namespace qx
