// The tail of the processing chain: delivering the image and queueing the completion.
#include "driver/CBufferFunc.h"

#include <cstring>

#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "driver/CImageBuffer.h"
#include "foundation/Eqx.h"
#include "foundation/StringHelpers.h"

namespace qx {

namespace {

// Copies the image of `source` into `target`, which must hold it.
void CopyImage(CImageLayout2D& source, CImageLayout2D& target) {
  const uint64_t payload = source.GetPayloadSize();
  CBuffer* pTargetBuffer = target.GetBuffer();
  void* pTarget = target.GetBufferPointer();
  const void* pSource = source.GetBufferPointer();
  if (payload == 0) {
    return;
  }
  if (!pTargetBuffer || !pTarget || !pSource) {
    throw EBuffer("The image could not be delivered: a buffer holds no memory", -4050);
  }
  const uint64_t room = pTargetBuffer->GetCapacity() -
                        (static_cast<const char*>(pTarget) - static_cast<const char*>(pTargetBuffer->GetData()));
  if (target.GetPayloadSize() < payload || room < payload) {
    std::string message;
    StringPrintf(message, "The target buffer holds %llu bytes, the image needs %llu", static_cast<unsigned long long>(room),
                 static_cast<unsigned long long>(payload));
    throw EMaxBufferSizeExceeded(message);
  }
  std::memcpy(pTarget, pSource, payload);
}

} // namespace

int CBufferFunc::Execute(CProcHead* pRequest) {
  CImageLayout2D* pSource = pRequest->m_pCurrentLayout;
  int result = pRequest->GetResult();
  if (pSource) {
    try {
      CBuffer* pSourceBuffer = pSource->GetBuffer();
      CImageLayout2D* pTarget = nullptr;
      if (pSourceBuffer && pSourceBuffer->IsPoolMemory()) {
        // The request keeps the memory it copies into from image to image (it grows for a larger image): memory
        // taken fresh for every image would be faulted in page by page during the copy. It is the request's
        // own, so an image never lands in memory another request still hands out.
        pTarget = &pRequest->GetRequestLayout();
        m_pDriver->InstallBuffer(pRequest, pTarget, pSource->GetPixelFormat(), pSource->GetWidth(),
                                 pSource->GetHeight(), false, 0, 0, 0);
      } else if (!pRequest->GetUserLayout().HasBuffer() || pRequest->m_userBufferInstalled) {
        pRequest->GetImageBuffer()->SetImageLayout(pSource);
      } else {
        pTarget = &pRequest->GetUserLayout();
        m_pDriver->InstallBuffer(pTarget, pSource->GetPixelFormat(), pSource->GetWidth(), pSource->GetHeight(), true,
                                 0, 0, 0, true);
        pRequest->m_userBufferInstalled = true;
      }
      if (pTarget) {
        CopyImage(*pSource, *pTarget);
        pTarget->SetAttributes(pSource->GetAttributes());
        pSource->UnlockBuffer();
        pRequest->m_pCurrentLayout = pTarget;
        pRequest->GetImageBuffer()->SetImageLayout(pTarget);
      }
    } catch (const Eqx& e) {
      if (LogMsgWriter* pWriter = m_pDriver->GetLogWriter()) {
        pWriter->writeError("%s: ERROR!!! Request %d could not be delivered: %s(%d)\n", "qx::CBufferFunc::Execute",
                            pRequest->GetRequestNr(), e.GetMessage().c_str(), e.GetCode());
      }
      result = rrNotEnoughMemory;
    }
  }
  pRequest->m_captureTime_s = pRequest->GetTimer(0).Elapsed();
  m_pDriver->PostRequestDone(result, pRequest, true);
  return 0;
}

} // namespace qx
