// The driver's buffer installation: attaching memory to a layout, and the hand-over of user memory.
#include <functional>

#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "driver/CImageLayout2D.h"
#include "foundation/Eqx.h"

namespace qx {

// Attaches memory to an image layout and sizes it for an image or a plain payload. The overloads
// without a request pass a sizing callback to InstallIntoLayout, which reuses the layout's buffer
// or creates one through CreateBufferObject. The overload with a request first decides whether the
// caller's layout or the request's user layout receives the image, then goes the same way. A
// requested lock is taken before sizing, and an exception from sizing is passed on to the caller.
std::unique_ptr<CBuffer> CDriver::CreateBufferObject(int kind, bool deleteWhenUnlocked) {
  std::unique_ptr<CBuffer> pBuffer = m_memMGR.CreateBuffer(kind, deleteWhenUnlocked);
  if (!pBuffer) {
    // No pool is active (or an unknown kind): the request fails with "No
    // buffer available" instead of using a missing buffer object.
    throw ENoBufferAvailable(kind == CMemMGR::bkPool ? "No pool buffer available" : "Invalid buffer kind");
  }
  return pBuffer;
}

bool CDriver::InstallIntoLayout(CImageLayout2D* pLayout, const std::function<bool(CImageLayout2D&)>& size,
                                bool deleteWhenUnlocked, int kind, int dataOffset, int footerSize, bool lock) {
  if (!pLayout) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! Invalid image layout pointer(%p, %d, %d).\n",
                               "qx::CDriver::InstallBuffer", static_cast<void*>(nullptr), kind, dataOffset);
    }
    return false;
  }
  pLayout->SetFooterSize(static_cast<uint64_t>(footerSize));
  bool result = false;
  bool locked = false;
  try {
    if (CBuffer* pBuffer = pLayout->GetBuffer()) {
      if (lock) {
        pBuffer->Lock();
        locked = true;
      }
      pBuffer->SetDataOffset(dataOffset);
      result = size(*pLayout);
    } else {
      std::unique_ptr<CBuffer> pNew = CreateBufferObject(kind, deleteWhenUnlocked);
      if (lock) pNew->Lock();
      pNew->SetDataOffset(dataOffset);
      size(*pLayout);
      // Set only after sizing has succeeded: until here pNew alone owns the buffer, so an
      // exception from sizing destroys it, and the layout has nothing to unlock.
      locked = lock;
      result = pLayout->SetBuffer(std::move(pNew));
    }
  } catch (...) {
    // A refused size gives the lock back, so that the buffer is not kept
    // locked by an installation that never happened.
    if (locked) pLayout->UnlockBuffer();
    throw;
  }
  ApplyMemoryInit(pLayout);
  return result;
}

bool CDriver::InstallBuffer(CImageLayout2D* pLayout, uint64_t payloadSize) {
  return InstallIntoLayout(
      pLayout, [payloadSize](CImageLayout2D& layout) { return layout.SetPayloadSize(payloadSize); }, false, 0, 0, 0,
      true);
}

bool CDriver::InstallBuffer(CImageLayout2D* pLayout, int pixelFormat, int width, int height, bool deleteWhenUnlocked,
                            int kind, int dataOffset, int footerSize, bool lock) {
  return InstallIntoLayout(
      pLayout,
      [=](CImageLayout2D& layout) { return layout.Allocate(static_cast<BufferPixelFormat>(pixelFormat), width, height); },
      deleteWhenUnlocked, kind, dataOffset, footerSize, lock);
}

bool CDriver::InstallBuffer(CProcHead* pRequest, CImageLayout2D*& pLayout, int pixelFormat, int width, int height,
                            bool deleteWhenUnlocked, int kind, int dataOffset, int footerSize) {
  if (pRequest && pRequest->GetUserLayout().HasBuffer()) {
    if (pRequest->m_userBufferInstalled && m_pLogWriter) {
      m_pLogWriter->writeError("%s: Internal error: The driver tried to install a user supplied buffer more than once "
                               "for the current acquisition into request number %d.\n",
                               "qx::CDriver::InstallBuffer", pRequest->GetRequestNr());
    }
    // Output buffers still pending are served first, from the caller's own layout. With
    // m_pendingOutputBuffers at 2, two calls count it down to 0 and leave pLayout alone, and the
    // third switches to the user memory.
    if (pRequest->m_pendingOutputBuffers > 0) {
      --pRequest->m_pendingOutputBuffers;
    } else {
      // pLayout is a reference, so the caller continues with the user layout; the lock on the
      // layout it held until now has to go back before the switch.
      if (pLayout) pLayout->UnlockBuffer();
      pLayout = &pRequest->GetUserLayout();
      pRequest->m_userBufferInstalled = true;
    }
  }
  // The user layout already has a buffer, so after a switch kind and deleteWhenUnlocked have no
  // effect.
  return InstallBuffer(pLayout, pixelFormat, width, height, deleteWhenUnlocked, kind, dataOffset, footerSize, true);
}

} // namespace qx
