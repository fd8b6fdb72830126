// The driver's buffer installation: attaching memory to a layout, and the hand-over of user memory.
#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "driver/CImageLayout2D.h"
#include "foundation/Eqx.h"

namespace qx {

std::unique_ptr<CBuffer> CDriver::CreateBufferObject(int kind, bool deleteWhenUnlocked) {
  std::unique_ptr<CBuffer> pBuffer = m_memMGR.CreateBuffer(kind, deleteWhenUnlocked);
  if (!pBuffer) {
    // No pool is active (or an unknown kind): the request fails with "No
    // buffer available" instead of using a missing buffer object.
    throw ENoBufferAvailable(kind == CMemMGR::bkPool ? "No pool buffer available" : "Invalid buffer kind");
  }
  return pBuffer;
}

bool CDriver::InstallIntoLayout(CImageLayout2D* pLayout, int pixelFormat, int width, int height,
                                bool deleteWhenUnlocked, int kind, int dataOffset, int footerSize, bool lock) {
  if (!pLayout) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! Invalid image layout pointer(%p, %d, %d).\n",
                               "qx::CDriver::InstallBuffer", static_cast<void*>(nullptr), kind, dataOffset);
    }
    return false;
  }
  pLayout->SetFooterSize(static_cast<uint64_t>(footerSize));
  if (m_memMGR.IsStalePoolBuffer(pLayout->GetBuffer())) {
    // Bound to a pool that is no longer active: it must not take memory
    // from it any more (both pools share the DMA memory).
    pLayout->DetachBuffer();
  }
  // The lock is taken only once the layout holds the image: a refused size
  // or memory throws before it, so no lock is left that nobody gives back.
  bool result;
  if (CBuffer* pBuffer = pLayout->GetBuffer()) {
    pBuffer->SetDataOffset(dataOffset);
    result = pLayout->Allocate(static_cast<BufferPixelFormat>(pixelFormat), width, height);
  } else {
    std::unique_ptr<CBuffer> pNew = CreateBufferObject(kind, deleteWhenUnlocked);
    pNew->SetDataOffset(dataOffset);
    pLayout->Allocate(static_cast<BufferPixelFormat>(pixelFormat), width, height);
    result = pLayout->SetBuffer(std::move(pNew));
  }
  if (lock) pLayout->GetBuffer()->Lock();
  ApplyMemoryInit(pLayout);
  return result;
}

bool CDriver::InstallBuffer(CImageLayout2D* pLayout, uint64_t payloadSize) {
  if (!pLayout) {
    return InstallIntoLayout(nullptr, 0, 0, 0, false, 0, 0, 0, true);
  }
  pLayout->SetFooterSize(0);
  bool result;
  if (CBuffer* pBuffer = pLayout->GetBuffer()) {
    pBuffer->SetDataOffset(0);
    result = pLayout->SetPayloadSize(payloadSize);
  } else {
    pLayout->SetPayloadSize(payloadSize);
    result = pLayout->SetBuffer(CreateBufferObject(0, false));
  }
  pLayout->GetBuffer()->Lock();  // after the memory is there, as above
  ApplyMemoryInit(pLayout);
  return result;
}

bool CDriver::InstallBuffer(CImageLayout2D* pLayout, int pixelFormat, int width, int height, bool deleteWhenUnlocked,
                            int kind, int dataOffset, int footerSize, bool lock) {
  return InstallIntoLayout(pLayout, pixelFormat, width, height, deleteWhenUnlocked, kind, dataOffset, footerSize,
                           lock);
}

bool CDriver::InstallBuffer(CProcHead* pRequest, CImageLayout2D*& pLayout, int pixelFormat, int width, int height,
                            bool deleteWhenUnlocked, int kind, int dataOffset, int footerSize) {
  if (pRequest && pRequest->GetUserLayout().HasBuffer()) {
    if (pRequest->m_userBufferInstalled && m_pLogWriter) {
      m_pLogWriter->writeError("%s: Internal error: The driver tried to install a user supplied buffer more than once "
                               "for the current acquisition into request number %d.\n",
                               "qx::CDriver::InstallBuffer", pRequest->GetRequestNr());
    }
    if (pRequest->m_pendingOutputBuffers > 0) {
      --pRequest->m_pendingOutputBuffers;
    } else {
      if (pLayout) pLayout->UnlockBuffer();
      pLayout = &pRequest->GetUserLayout();
      pRequest->m_userBufferInstalled = true;
    }
  }
  return InstallIntoLayout(pLayout, pixelFormat, width, height, deleteWhenUnlocked, kind, dataOffset, footerSize,
                           true);
}

} // namespace qx
