// The board's capture node: issuing reads, the acquisition thread, collecting reads and the kernel's results.
#include <cstdint>

#include "board/CVantikorFuncBase.h"
#include "board/CVantikorModule.h"
#include "board/KernelResultArea.h"
#include "board/ProcHeadVANTIKOR.h"
#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "platform/os/QxErrors.h"
#include "platform/os/QxSync.h"

namespace qx {

namespace {

// How long the acquisition thread waits at a time, so that it sees its run flag.
constexpr uint32_t kAcquisitionWait_ms = 200;
// How long a teardown waits for one read still pending after the abort.
constexpr uint32_t kTeardownWait_ms = 2000;

// StartSnap treats both of the first two codes as an accepted read: it is collected through
// waitForAsyncReadWrite even when the transfer was already over as asyncRead returned. Any other
// code means that nothing is in flight.
constexpr int kReadCompletedAtOnce = 0;
constexpr int kReadPending = -100;
constexpr int kReadOutOfResources = -101;

// The 32-bit value of a result entry, or nothing when the kernel did not write the entry.
bool Value(const KernelResultArea& area, uint32_t tag, uint32_t& value) {
  // GetValue answers in 64 bits, so a negative number can stand for a missing entry while every
  // 32-bit value up to 4294967295 stays distinguishable. On false the caller's variable is left
  // untouched.
  const int64_t v = area.GetValue(tag);
  if (v < 0) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Issuing a read (the worker)

int CVantikorFuncBase::Execute(CProcHead* pRequest) {
  // The queue time ends here; the capture time counts from here. Taken before the read is issued: from then on
  // the acquisition thread owns the request.
  pRequest->m_queueTime_s = pRequest->GetTimer(0).Restart();
  int result = PrepareRequestBuffer(pRequest);
  if (result == 0) result = StartSnap(pRequest);
  if (result != 0) CompleteWithoutImage(pRequest, result);
  return 0;
}

// Returns 0 once the read is accepted. Any other code means that no read is in flight, which lets
// Execute complete the request itself without the acquisition thread completing it a second time.
int CVantikorFuncBase::StartSnap(CProcHead* pRequest) {
  if (const int written = WriteRequestParameters(pRequest); written != 0) return written;
  CImageLayout2D* pLayout = pRequest->m_pCurrentLayout;
  if (pLayout == nullptr) return rrUnprocessibleRequest;
  // The sum is formed in 64 bits because asyncRead takes a 32-bit length: 4294967295 bytes still
  // pass, one more is refused instead of being cut down to 0.
  const uint64_t length = pLayout->GetPayloadSize() + pLayout->GetFooterSize();
  if (length > UINT32_MAX) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! A read of %llu bytes is more than one read can transfer.\n",
                          "qx::CVantikorFuncBase::StartSnap", static_cast<unsigned long long>(length));
    }
    return rrNotEnoughMemory;
  }
  void* pBuffer = pLayout->GetBufferPointer();
  // A read that ends without a result area (aborted, failed) is never parsed from the area of an earlier one.
  KernelResultArea::Clear(pBuffer, pLayout->GetPayloadSize());
  // The extension carries the request through the read to the thread that collects it. After an
  // accepted read TakeCollectedRead deletes it; after a refused one nobody will collect it, so it
  // is deleted below.
  auto* pExtension = new CImageExtension(pRequest);
  const int read = m_pModule->asyncRead(pBuffer, static_cast<uint32_t>(length), pExtension);
  if (read == kReadCompletedAtOnce || read == kReadPending) {
    // One count stands for one read to collect, and the acquisition thread takes one count per
    // turn. If the count cannot be added, the read is in flight all the same, so 0 is still
    // returned: a failure code would make Execute complete a request whose read is still to be
    // collected.
    if (!m_acquisitionSemaphore.Release(1)) {
      if (LogMsgWriter* pWriter = Log()) {
        pWriter->writeError("%s: ERROR!!! More than %d reads in flight: request %d is collected with a later one.\n",
                            "qx::CVantikorFuncBase::StartSnap", kSemaphoreMaximum, pRequest->GetRequestNr());
      }
    }
    return 0;
  }
  delete pExtension;
  if (read == kReadOutOfResources) return rrNotEnoughMemory;
  if (LogMsgWriter* pWriter = Log()) {
    pWriter->writeError("%s(%d): Read( %p, %x ): %x\n", "qx::CVantikorFuncBase::StartSnap", 499, pBuffer,
                        static_cast<unsigned>(length), static_cast<unsigned>(read));
  }
  return rrError;
}

// Ends a request for failed issues, failed collections and the teardown alike. The layout is
// detached before its buffer is unlocked and before the request is posted, so a completed request
// no longer points at a buffer it has given up. A request without a layout is only posted.
void CVantikorFuncBase::CompleteWithoutImage(CProcHead* pRequest, int result) {
  if (CImageLayout2D* pLayout = pRequest->m_pCurrentLayout) {
    pRequest->m_pCurrentLayout = nullptr;
    pLayout->UnlockBuffer();
  }
  m_pDriver->PostRequestDone(result, pRequest, true);
}

// ---------------------------------------------------------------------------------------------------------------
// The acquisition thread

void CVantikorFuncBase::ThreadImageGenerator() {
  while (IsRunFlagSet()) {
    if (m_acquisitionSemaphore.Wait(kAcquisitionWait_ms) != qxos::kWaitObject0) continue;
    CProcHead* pRequest = nullptr;
    int result = rrError;
    try {
      result = WaitForMultipleRequests(pRequest);
    } catch (...) {
      if (LogMsgWriter* pWriter = Log()) {
        pWriter->writeError("%s: Unknown exception\n", "qx::CVantikorFuncBase::ThreadImageGenerator");
      }
      result = rrError;
    }
    if (pRequest == nullptr) continue;
    pRequest->SetResult(result);
    // An incomplete frame goes through the chain like a good one and keeps its layout, with its
    // result already set on the request. Other failures give the buffer back at once.
    if (result != rrOK && result != rrFrameIncomplete) {
      CompleteWithoutImage(pRequest, result);
      continue;
    }
    if (m_pSuccessor == nullptr) {
      m_pDriver->PostRequestDone(result, pRequest, true);
      continue;
    }
    try {
      m_pSuccessor->Execute(pRequest);
    } catch (const std::exception& e) {
      // The tail queues the completion as its last step: a chain that threw never reached it.
      if (LogMsgWriter* pWriter = Log()) {
        pWriter->writeError("%s: ERROR!!! The processing chain failed on request %d: %s\n",
                            "qx::CVantikorFuncBase::ThreadImageGenerator", pRequest->GetRequestNr(), e.what());
      }
      CompleteWithoutImage(pRequest, rrError);
    } catch (const Eqx& e) {
      if (LogMsgWriter* pWriter = Log()) {
        pWriter->writeError("%s: ERROR!!! The processing chain failed on request %d: %s(%d)\n",
                            "qx::CVantikorFuncBase::ThreadImageGenerator", pRequest->GetRequestNr(),
                            e.GetMessage().c_str(), e.GetCode());
      }
      CompleteWithoutImage(pRequest, rrError);
    }
  }
}

int CVantikorFuncBase::WaitForMultipleRequests(CProcHead*& pRequest) {
  pRequest = nullptr;
  CModuleExtension* pExtension = nullptr;
  uint32_t bytes = 0;
  // Of the wait's codes, 2 means that the time slice ran out and 1 that a read was collected. The
  // loop waits at least once, even if the run flag is cleared already.
  unsigned wait = 2;
  // The wait has no limit, but is taken in slices so that a teardown can stop the thread while a read the abort
  // did not reach is still pending (the teardown collects it).
  do {
    wait = m_pModule->waitForAsyncReadWrite(kAcquisitionWait_ms, &pExtension, &bytes);
  } while (wait == 2 && IsRunFlagSet());
  SendControl(vantikor::IoctlReadDone);
  if (wait != 1 || pExtension == nullptr) {
    if (wait == 2) {
      // Stopping with the read still pending: its count stays for the teardown.
      m_acquisitionSemaphore.Release(1);
    } else if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s CModule::waitForAsyncReadWrite returns 0x%x, pModuleExtension %p\n",
                          "qx::CVantikorFuncBase::WaitForMultipleRequests", wait, static_cast<void*>(pExtension));
    }
    return rrError;
  }
  return TakeCollectedRead(pExtension, bytes, pRequest);
}

// Takes ownership of the extension and deletes it after copying out the request and the I/O error.
// The thread and the teardown both come through here. The order is: cycle counters, an I/O error
// without result entries, the kernel's own result, and only after a result of 0 the time stamp,
// frame numbers and trigger counters.
int CVantikorFuncBase::TakeCollectedRead(CModuleExtension* pExtension, uint32_t, CProcHead*& pRequest) {
  static const char* const kWhere = "qx::CVantikorFuncBase::WaitForMultipleRequests";
  auto* pImage = dynamic_cast<CImageExtension*>(pExtension);
  pRequest = pImage != nullptr ? pImage->GetRequest() : nullptr;
  const uint32_t ioError = pExtension->GetCompletionError();
  delete pExtension;
  if (pRequest == nullptr) return rrError;
  CImageLayout2D* pLayout = pRequest->m_pCurrentLayout;
  const KernelResultArea area(pLayout != nullptr ? pLayout->GetBufferPointer() : nullptr,
                              pLayout != nullptr ? pLayout->GetPayloadSize() : 0);
  CVantikorData& data = *GetRequestData(pRequest->GetRequestNr());

  uint32_t value = 0;
  // The first two tags go to the data cycle counters, the third to the line counter. This runs
  // before the error checks, so a failed read updates them too if the kernel wrote them.
  for (int i = 0; i < 3; ++i) {
    if (!Value(area, vantikor::result::DataCycleLine0 + static_cast<uint32_t>(i), value)) continue;
    data.resultValues[i] = static_cast<int>(value);
    const CCompHandle property = i < 2 ? m_hDataCycleCounter[i] : m_hLineCounter;
    // The published value loses its lowest bit, so 1081 is shown as 1080, while resultValues keeps
    // 1081.
    if (property.GetHandle() != -1) property.WriteInt(static_cast<int>(value & ~1u));
  }

  // A read that ended with an I/O error before the kernel wrote its results: the error is the result.
  if (area.GetCount() < 0 && ioError != qxos::kErrorSuccess) {
    const uint32_t result = KernelResultCodeTable::RequestResultForCompletion(ioError);
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s ERROR: the read ended with error %u and no result entries\n", kWhere, ioError);
    }
    return static_cast<int>(result);
  }
  const int64_t kernelResult = area.GetKernelResult();
  if (kernelResult != 0) {
    const KernelResultCodeTable::Entry* pEntry = m_resultCodes.Find(static_cast<uint32_t>(kernelResult));
    LogMsgWriter* pWriter = Log();
    if (pEntry == nullptr && pWriter) {
      pWriter->writeError("%s errorcode 0x%x returned from low level driver not found\n", kWhere,
                          static_cast<unsigned>(kernelResult));
    }
    if (pWriter) {
      pWriter->writeError("%s ERROR: %s, result property count: %d\n", kWhere, pEntry ? pEntry->text.c_str() : "",
                          static_cast<int>(area.GetCount()));
    }
    return static_cast<int>(pEntry ? pEntry->requestResult : m_resultCodes.RequestResult(static_cast<uint32_t>(kernelResult)));
  }

  // A value the kernel did not write leaves the request's value as it was.
  uint32_t low = 0, high = 0;
  // The time stamp needs both halves: high 1 and low 5 make 4294967301. The exposure start uses
  // the low half alone, so with the high half missing it is still updated while the time stamp
  // stays. A changed bit is set only when the new value differs from the request's.
  const bool hasLow = Value(area, vantikor::result::TimeStampLow, low);
  if (hasLow && Value(area, vantikor::result::TimeStampHigh, high)) {
    const int64_t timeStamp = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    if (timeStamp != pRequest->m_timeStamp_us) {
      pRequest->m_timeStamp_us = timeStamp;
      pRequest->m_changedMask |= ricTimeStamp_us;
    }
  }
  if (hasLow && static_cast<int>(low) != pRequest->m_exposeStart_us) {
    pRequest->m_exposeStart_us = static_cast<int>(low);
    pRequest->m_changedMask |= ricExposeStart_us;
  }
  if (Value(area, vantikor::result::FrameId, value) && static_cast<int64_t>(value) != pRequest->m_frameID) {
    pRequest->m_frameID = value;
    pRequest->m_changedMask |= ricFrameID;
  }
  if (Value(area, vantikor::result::FrameNumber, value) && static_cast<int64_t>(value) != pRequest->m_frameNr) {
    pRequest->m_frameNr = value;
    pRequest->m_changedMask |= ricFrameNr;
  }
  if (Value(area, vantikor::result::BytesTransferred, value)) data.resultValues[3] = static_cast<int>(value);
  // Every channel other than 1 counts in slot 0. The counters outlive the request, so a board
  // request gets the running totals even when this read brought no new counter values.
  TChannelCounters& counters = m_triggerCounters[data.channel == 1 ? 1 : 0];
  if (Value(area, vantikor::result::AcquisitionStartCounter, value)) counters.acquisitionStart.Add(value);
  if (Value(area, vantikor::result::FrameStartCounter, value)) counters.frameStart.Add(value);
  if (auto* pBoardRequest = dynamic_cast<ProcHeadVANTIKOR*>(pRequest)) {
    pBoardRequest->m_triggerCounterAcquisitionStart = counters.acquisitionStart.total;
    pBoardRequest->m_triggerCounterFrameStart = counters.frameStart.total;
  }
  return rrOK;
}

// ---------------------------------------------------------------------------------------------------------------
// Teardown

void CVantikorFuncBase::CollectPendingReads() {
  // The time limit holds for each read, not for the whole loop. The loop ends when nothing is
  // pending, when the wait answers 4, or at the first read that does not come back.
  while (m_pModule != nullptr && m_pModule->pendingCount() > 0) {
    CModuleExtension* pExtension = nullptr;
    uint32_t bytes = 0;
    const unsigned wait = m_pModule->waitForAsyncReadWrite(kTeardownWait_ms, &pExtension, &bytes);
    if (wait == 4) break;
    if (wait != 1 || pExtension == nullptr) {
      if (LogMsgWriter* pWriter = Log()) {
        pWriter->writeError("%s: ERROR!!! %d read(s) still pending after the abort.\n",
                            "qx::CVantikorFuncBase::CollectPendingReads", static_cast<int>(m_pModule->pendingCount()));
      }
      break;
    }
    CProcHead* pRequest = nullptr;
    // The returned result is not used: even a read that finished well is completed as aborted, and
    // its image does not enter the chain.
    TakeCollectedRead(pExtension, bytes, pRequest);
    if (pRequest != nullptr) CompleteWithoutImage(pRequest, rrRequestAborted);
  }
}

void CVantikorFuncBase::Close() {
  // The controllers are stopped first, by index, so the message goes out even for one whose object
  // was never created. Pending reads are collected after the base class has closed, and the locked
  // buffer is released last, after their requests have been completed.
  for (int i = 0; i < 4; ++i) {
    StopController(i);
    m_controllers[i].reset();
  }
  CGrabberFuncObj::Close();
  CollectPendingReads();
  ReleaseLockedBuffer(nullptr);
}

void CVantikorFuncBase::OnQueueEmpty() {
  const size_t pending = m_pModule != nullptr ? m_pModule->pendingCount() : 0;
  if (pending != 0) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeWarning("%s: WARNING!!! No request is in the device, but %d read(s) are pending.\n",
                            "qx::CVantikorFuncBase::OnQueueEmpty", static_cast<int>(pending));
    }
  }
}

} // namespace qx
