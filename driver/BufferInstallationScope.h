// qx::BufferInstallationScope: a buffer installed on a layout for the duration of one processing step.
#pragma once

#include "driver/BufferPixelFormat.h"

namespace qx {

class CDriver;
class CImageLayout;
class CImageLayout2D;

// Holds the buffer that was installed on a layout and unlocks it
// (qx::CImageLayout::UnlockBuffer) when the scope ends, also by exception.
// Lives on the stack of the thread that runs the step; takes no lock.
class BufferInstallationScope {
public:
  // Installs a heap buffer for `format`, `width` x `height` on the layout
  // through qx::CDriver::InstallBuffer (lock count + 1). A null layout or
  // driver installs nothing.
  BufferInstallationScope(CDriver* pDriver, CImageLayout2D* pLayout, BufferPixelFormat format, int width, int height,
                          bool deleteWhenUnlocked = false);
  // Takes over the unlock of a layout whose buffer the caller installed.
  explicit BufferInstallationScope(CImageLayout* pLayout) : m_pLayout(pLayout) {}
  BufferInstallationScope(const BufferInstallationScope&) = delete;
  BufferInstallationScope& operator=(const BufferInstallationScope&) = delete;
  virtual ~BufferInstallationScope();

  CImageLayout* GetLayout() const { return m_pLayout; }

private:
  CImageLayout* m_pLayout;
};

} // namespace qx
