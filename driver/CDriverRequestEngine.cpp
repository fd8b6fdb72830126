// The driver's request engine: the request operations behind the host methods, the worker thread, resets and statistics.
#include <algorithm>
#include <climits>
#include <limits>

#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "driver/CImageBuffer.h"
#include "driver/CPropDataLock.h"
#include "foundation/Eqx.h"
#include "foundation/StringHelpers.h"

namespace qx {

namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// The worker's longest wait for an item of either input queue.
constexpr uint32_t kWorkerWait_ms = 200;
// How long the worker watches for the next item before it goes to sleep: an
// item that follows within this time (the application unlocking a request
// and queueing the next) costs no wake-up of the worker. Watches in vain
// shorten it (m_workerWatch), so a worker whose items come milliseconds
// apart sleeps at once.
constexpr uint32_t kWorkerSpin_us = 20;
// How long a wait for a result watches its queue before it goes to sleep:
// kResultSpin_us, and kResultSpinPerRequest_us more for every request in
// the driver's hands (the worker handles them one after the other), at most
// kMaxResultSpin_us. Each result queue shortens it after watches in vain
// (CSpinBudget), and no more readers watch at once than the queues allow
// (one per two processors), so watching threads leave the worker and the
// threads that queue the next requests their processors.
constexpr uint32_t kResultSpin_us = 25;
constexpr uint32_t kResultSpinPerRequest_us = 10;
constexpr uint32_t kMaxResultSpin_us = 200;
// The most completions the worker handles in one go.
constexpr size_t kDoneBatch = 16;
// How long a reset is awaited before the warning (then without limit).
constexpr uint32_t kResetWarning_ms = 10000;
// "Highest": the worker's level until "WorkerPriority" is applied.
constexpr int kWorkerStartLevel = 5;
// The device control that aborts the transfers in flight.
constexpr int kDeviceControlAbort = 4;
// Modes of a request control.
constexpr int kModeTrial = 3;
constexpr int kModeUpdateBufferLayout = 4;
// "Info"/"CaptureBufferAlignment".
constexpr int kInfoCaptureBufferAlignment = 6;

constexpr int kResultNoFreeRequest = -2118;
constexpr int kResultAlreadyUnlocked = -2115;
constexpr int kResultInvalidRequestNr = -2116;
constexpr int kResultWaitFailed = -2119;
constexpr int kResultUserBufferSizeZero = -2123;
constexpr int kResultInternal = -2124;
constexpr int kResultWaitAbandoned = -2135;
constexpr int kResultRequestInUse = -2137;
constexpr int kResultInvalidUserBuffer = -2138;
constexpr int kResultMisalignedUserBuffer = -2139;
constexpr int kResultInvalidResultQueue = -2144;

// Sets every event of `events` and forgets them.
void SetAll(std::vector<CEvent*>& events) {
  for (CEvent* pEvent : events) {
    if (pEvent) pEvent->Set();
  }
  events.clear();
}

std::string Format(const char* format, int value) {
  std::string text;
  StringPrintf(text, format, value);
  return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Worker thread: start and stop

void CDriver::StartWorkerThread() {
  m_pWorkerThread->SetPriority(kWorkerStartLevel);
  if (m_pWorkerThread->Begin(&CDriver::WorkerThreadProc, this, &m_workerRunFlag) == 0 && m_pLogWriter) {
    m_pLogWriter->writeError("%s: ERROR!!! The worker thread could not be started.\n",
                             "qx::CDriver::StartWorkerThread");
  }
}

void CDriver::StopWorkerThread() {
  m_workerRunFlag = false;
  // Wakes the worker from its wait, so that it sees the flag at once.
  m_waiter.Set();
  m_pWorkerThread->End(kInfinite);
}

uint32_t CDriver::WorkerThreadProc(void* pDriver) {
  static_cast<CDriver*>(pDriver)->WorkerThread();
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Request operations of the application's threads

int CDriver::GetFreeRequestCount() const {
  CCriticalSectionLock lock(const_cast<CCriticalSection&>(m_requestListLock));
  return static_cast<int>(m_freeRequests.size());
}

int CDriver::LockRequest(int requestNr, CProcHead*& pRequest, int newState) {
  pRequest = nullptr;
  if (m_freeRequests.empty()) {
    return kResultNoFreeRequest;
  }
  if (requestNr < 0) {
    pRequest = m_freeRequests.front();
    m_freeRequests.pop_front();
  } else {
    auto it = std::find_if(m_freeRequests.begin(), m_freeRequests.end(),
                           [requestNr](const CProcHead* p) { return p->GetRequestNr() == requestNr; });
    if (it == m_freeRequests.end()) {
      if (requestNr >= GetRequestCount()) {
        throw ERequest(Format("Request number %d is invalid", requestNr), kResultInvalidRequestNr);
      }
      throw ERequest(Format("Request %d is already in use", requestNr), kResultRequestInUse);
    }
    pRequest = *it;
    m_freeRequests.erase(it);
  }
  // Waiting is not written: a read of "State" publishes it.
  const int taken = newState == rsBeingConfigured ? pRequest->SetState(newState, rsIdle, true)
                                                  : pRequest->ClaimState(newState, rsIdle);
  if (taken != 0) {
    throw ERequest(Format("Unexpected error while trying to modify the request state of request %d",
                          pRequest->GetRequestNr()),
                   kResultInternal);
  }
  return 0;
}

void CDriver::ReleaseCurrentLayout(CProcHead* pRequest) {
  // The layout pointer is forgotten with its image, so that no later path
  // gives the same lock back a second time.
  if (CImageLayout2D* pLayout = pRequest->m_pCurrentLayout) {
    pRequest->m_pCurrentLayout = nullptr;
    pLayout->UnlockBuffer();
  }
}

void CDriver::UnprepareRequest(CProcHead* pRequest) noexcept {
  if (!m_pTailFuncObj) {
    return;
  }
  try {
    m_pTailFuncObj->Unprepare(pRequest);
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("qx::CDriver::UnprepareRequest: Request %d. An exception occurred: %s(%d)\n",
                               pRequest->GetRequestNr(), e.GetMessage().c_str(), e.GetCode());
    }
  }
}

void CDriver::GiveBackRequest(CProcHead* pRequest) {
  pRequest->SetState(rsReady, rsCapturing, true);
  ImageRequestUnlock(pRequest->GetRequestNr());
}

int CDriver::ImageRequestSingle(int controlNr) {
  static const char* const kWhere = "qx::CDriver::ImageRequestSingle";
  if (m_resetPending.load()) {
    // A reset is in progress: wait at a barrier until it has ended.
    CEvent barrier(false, false);
    if (m_queueA.Push(CRQItem(rqfClearQueue, &barrier)) != 0) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: Failed to push clear queue message to queue. Driver might be shutting done.\n",
                                 kWhere);
      }
    } else {
      barrier.WaitFor(kInfinite);
    }
  }
  CProcHead* pRequest = nullptr;
  bool prepareBegun = false;
  try {
    int containerListId = m_requestCtrlContainerListId.load();
    if (containerListId < 0) {
      containerListId = m_hRequestCtrlContainer.GetListID();
      m_requestCtrlContainerListId = containerListId;
    }
    TRequestControlValues control;
    CProcHead::TSettingView setting;
    {
      // One hold of the library's data lock for the control's change stamp
      // (and its values when they changed) and what configuring reads of
      // its setting; released before the request-list lock is taken (whose
      // holders may call the library).
      CPropDataLock dataLock;
      control = m_requestControls.Read(containerListId, controlNr);
      if (control.mode != kModeUpdateBufferLayout) {
        setting = CProcHead::ViewSetting(control.setting);
      }
    }
    if (control.mode == kModeUpdateBufferLayout) {
      return UpdateBufferLayout(control);
    }
    {
      CCriticalSectionLock lock(m_requestListLock);
      const int result = LockRequest(control.requestToUse, pRequest, rsWaiting);
      if (result != 0) {
        if (pRequest) {
          GiveBackRequest(pRequest);
        }
        return result;
      }
    }
    pRequest->SetControl(control.hControl);
    if (!pRequest->ConfigureUnchanged(control, setting)) {
      // The setting changed since the request was last configured from it
      // (or it is another setting): one hold for its queries and writes.
      CPropDataLock dataLock;
      pRequest->ConfigureFromControl(control);
    }
    prepareBegun = true;
    const int prepared = m_pTailFuncObj ? m_pTailFuncObj->Prepare(pRequest) : 0;
    if (prepared != 0) {
      CProcHead* pFailed = pRequest;
      pRequest = nullptr;
      UnprepareRequest(pFailed);
      GiveBackRequest(pFailed);
      return prepared;
    }
    pRequest->m_sequenceStamp = m_requestSequenceCounter++;
    pRequest->GetTimer(0).Restart();
    const int requestNr = pRequest->GetRequestNr();
    CRQItem item(rqfNewRequest);
    item.SetPayload(RQNewRequest{pRequest});
    CProcHead* pQueued = pRequest;
    pRequest = nullptr;
    ++m_requestsInFlight;
    if (m_queueA.Push(item) != 0) {
      // The worker takes no more requests (shutdown): the request is not
      // queued, so it must not be reported as such.
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: RequestControl %d. Request %d could not be queued. Driver might be shutting "
                                 "down.\n",
                                 kWhere, controlNr, requestNr);
      }
      --m_requestsInFlight;
      UnprepareRequest(pQueued);
      GiveBackRequest(pQueued);
      return kResultInternal;
    }
    WakeResultReaders();
    return requestNr;
  } catch (const Eqx& e) {
    if (pRequest) {
      if (prepareBegun) {
        UnprepareRequest(pRequest);
      }
      GiveBackRequest(pRequest);
    }
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: RequestControl %d. An exception occurred: %s(%d)\n", kWhere, controlNr,
                               e.GetMessage().c_str(), e.GetCode());
    }
    return e.GetCode();
  }
}

int CDriver::UpdateBufferLayout(const TRequestControlValues& control) {
  CCriticalSectionLock lock(m_layoutRequestLock);
  CProcHead* pRequest = m_pLayoutRequest.get();
  if (!pRequest) {
    throw EInternalError("There is no layout request");
  }
  pRequest->SetControl(control.hControl);
  pRequest->ConfigureFromControl(control);
  int result = m_pTailFuncObj ? m_pTailFuncObj->Prepare(pRequest) : 0;
  if (result == 0) {
    result = m_pHeadFuncObj ? m_pHeadFuncObj->InstallBuffer(pRequest) : 0;
    CImageBuffer* pImage = pRequest->GetImageBuffer();
    pImage->SetImageLayout(pRequest->m_pCurrentLayout);
    pImage->UpdateProps();
    ReleaseCurrentLayout(pRequest);
  }
  return result;
}

int CDriver::ImageRequestWaitFor(int timeout_ms, int resultQueue) {
  static const char* const kWhere = "qx::CDriver::ImageRequestWaitFor";
  if (resultQueue < 0 || resultQueue >= GetResultQueueCount()) {
    return kResultInvalidResultQueue;
  }
  WakeResultReaders();
  try {
    CRQItem item;
    const uint32_t inFlight = static_cast<uint32_t>(std::max(0, m_requestsInFlight.load()));
    const uint32_t spin_us = std::min(kMaxResultSpin_us, kResultSpin_us + kResultSpinPerRequest_us * inFlight);
    const int result = m_resultQueues[static_cast<size_t>(resultQueue)]->WaitPop(static_cast<uint32_t>(timeout_ms),
                                                                                 &item, spin_us);
    switch (result) {
    case 0: return kResultWaitAbandoned;
    case 1:
      if (item.Function == rqfResult) {
        const RQResult delivered = item.GetPayload<RQResult>();
        PublishCompletion(delivered.pRequest);
        return delivered.hRequestList & 0xFFFF;
      }
      if (m_pLogWriter) m_pLogWriter->writeError("%s: ERROR!!! item.Function == %d.\n", kWhere, item.Function);
      return kResultWaitFailed;
    case 2: return kResultWaitFailed;
    default:
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! Unexpected result while waiting %d ms for result queue %d: %d.\n",
                                 kWhere, timeout_ms, resultQueue, result);
      }
      return kResultWaitFailed;
    }
  } catch (const Eqx& e) {
    return e.GetCode();
  }
}

int CDriver::ImageRequestUnlock(int requestNr) {
  static const char* const kWhere = "qx::CDriver::ImageRequestUnlock";
  try {
    CProcHead* pRequest = nullptr;
    {
      CCriticalSectionLock lock(m_requestListLock);
      pRequest = GetRequest(requestNr);
      if (!pRequest) {
        if (m_pLogWriter) m_pLogWriter->writeError("%s: requestNr number %d is invalid\n", kWhere, requestNr);
        return kResultInvalidRequestNr;
      }
      if (pRequest->GetState() == rsBeingConfigured) {
        return UnlockConfiguredRequest(pRequest, requestNr);
      }
      if (pRequest->ClaimState(rsIdle, rsReady) != 0) {
        if (m_pLogWriter) {
          m_pLogWriter->writeError("%s: ERROR!!! requestNr %d was already unlocked or is in use.\n",
                                   kWhere, requestNr);
        }
        return kResultAlreadyUnlocked;
      }
    }
    // Claimed: no longer ready and not yet free, so no other thread hands the
    // request on, and the request array keeps it (it shrinks only while every
    // request is free). Its image is published and it is given back without
    // the list lock (Idle is not written: a read of "State" publishes it); a
    // failed publication still gives it back.
    int result = 0;
    try {
      pRequest->GetImageBuffer()->SetImageLayout(nullptr);
    } catch (const Eqx& e) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: request %d is given back, but its state or image could not be published: "
                                 "%s(%d)\n",
                                 kWhere, requestNr, e.GetMessage().c_str(), e.GetCode());
      }
      result = kResultInternal;
    }
    ReleaseCurrentLayout(pRequest);
    {
      CCriticalSectionLock lock(m_requestListLock);
      m_freeRequests.push_back(pRequest);
    }
    m_memMGR.PublishUsage(false);
    if (m_headWaiting.load(std::memory_order_relaxed)) {
      // The worker holds new requests back until the head is ready: it looks
      // again now that memory came back.
      m_queueB.Push(CRQItem(rqfUnlocked));
    }
    WakeResultReaders();
    return result;
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: exception caught while processing requestNr number %d: %s(%d)\n", kWhere,
                               requestNr, e.GetMessage().c_str(), e.GetCode());
    }
    return kResultInternal;
  }
}

int CDriver::UnlockConfiguredRequest(CProcHead* pRequest, int requestNr) {
  static const char* const kWhere = "qx::CDriver::UnlockConfiguredRequest";
  CImageLayout2D& userLayout = pRequest->GetUserLayout();
  if (userLayout.HasBuffer()) {
    if (m_pHeadFuncObj) m_pHeadFuncObj->UnlockRequest(pRequest);
    userLayout.DetachBuffer();
    userLayout.SetPayloadSize(0);
  }
  CImageBuffer* pImage = pRequest->GetImageBuffer();
  if (!pImage) {
    if (m_pLogWriter) m_pLogWriter->writeError("%s: Invalid image buffer detected at request number %d\n", kWhere, requestNr);
    return kResultInternal;
  }
  pImage->MarkUserValuesDirty();
  if (pImage->GetMemoryMode() == ibmmUser) {
    void* pData = pImage->GetData();
    const int size = pImage->GetSize();
    const int alignment = ListEntry(m_hInfo, kInfoCaptureBufferAlignment).ReadInt();
    if (!pData) {
      if (m_pLogWriter) m_pLogWriter->writeError("%s: Invalid user buffer assigned to request number %d\n", kWhere, requestNr);
      return kResultInvalidUserBuffer;
    }
    if (alignment > 0 && reinterpret_cast<uintptr_t>(pData) % static_cast<uintptr_t>(alignment) != 0) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: Someone tried to assign a misaligned user buffer to request number %d. "
                                 "Alignment needed: %d, address got: %p\n",
                                 kWhere, requestNr, alignment, pData);
      }
      return kResultMisalignedUserBuffer;
    }
    if (size <= 0) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: Someone tried to assign a user buffer with size 0 to request number %d.\n",
                                 kWhere, requestNr);
      }
      return kResultUserBufferSizeZero;
    }
    userLayout.SetBuffer(std::make_unique<CUserSuppliedBuffer>(pData, static_cast<uint64_t>(size)));
  }
  if (pRequest->SetState(rsIdle, rsBeingConfigured, false) == 0) {
    m_freeRequests.push_back(pRequest);
  }
  return 0;
}

int CDriver::ImageRequestConfigure(int requestNr) {
  try {
    CCriticalSectionLock lock(m_requestListLock);
    CProcHead* pRequest = nullptr;
    return LockRequest(requestNr, pRequest, rsBeingConfigured);
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: exception caught while processing requestNr number %d: %s(%d)\n",
                               "qx::CDriver::ImageRequestConfigure", requestNr, e.GetMessage().c_str(), e.GetCode());
    }
    return e.GetCode();
  }
}

int CDriver::ImageRequestReset(int a, int b) {
  static const char* const kWhere = "qx::CDriver::ImageRequestReset";
  CEvent done(false, false);
  CRQItem item(rqfReset, &done);
  item.SetPayload(RQReset{{a, b}});
  if (m_queueB.Push(item) != 0) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Failed to push image request reset message into queue. Driver might be shutting "
                               "down.\n",
                               kWhere);
    }
    return kResultInternal;
  }
  if (done.WaitFor(kResetWarning_ms) == 2) {
    if (m_pLogWriter) {
      m_pLogWriter->writeWarning("%s: Timeout while waiting for request queue clearing (scheduler thread). Now "
                                 "waiting with infinite timeout\n",
                                 kWhere);
    }
    done.WaitFor(kInfinite);
  }
  return 0;
}

void CDriver::PostRequestDone(int result, CProcHead* pRequest, bool updateStatistics) {
  CRQItem item(rqfRequestDone);
  item.SetPayload(RQRequestDone{pRequest, result, updateStatistics});
  // A refused push (the worker has stopped) drops the completion.
  m_queueB.Push(item);
}

// ---------------------------------------------------------------------------------------------------------------
// The worker

void CDriver::WorkerThread() {
  TWorkerCounters counters;
  while (m_workerRunFlag.load()) {
    const bool ready = !m_pHeadFuncObj || m_pHeadFuncObj->IsReady();
    m_headWaiting.store(!ready, std::memory_order_relaxed);
    CRQItem item;
    // Items already queued are taken without arming the queues, new requests
    // first (as the arming order below decides when it finds both queues
    // holding items).
    const bool taken = (ready && m_queueA.HasItems() && m_queueA.WaitPop(0, &item) == 1) ||
                       (m_queueB.HasItems() && m_queueB.WaitPop(0, &item) == 1);
    if (!taken && !WaitForWorkerItem(ready, counters, item)) {
      continue;
    }
    try {
      switch (item.Function) {
      case rqfNewRequest: HandleNewRequest(item.GetPayload<RQNewRequest>().pRequest, counters); break;
      case rqfRequestDone: HandleRequestDone(item, counters); break;
      case rqfReset: HandleReset(item, counters); break;
      case rqfClearQueue:
        if (m_resetPending.load()) {
          counters.barriers.push_back(item.pEvent);
        } else if (item.pEvent) {
          item.pEvent->Set();
        }
        break;
      case rqfUnlocked: break; // the next pass looks at the head again
      default: break;
      }
    } catch (const Eqx& e) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! An exception occurred while handling item %d: %s(%d)\n",
                                 "qx::CDriver::WorkerThread", item.Function, e.GetMessage().c_str(), e.GetCode());
      }
    }
  }
  LeaveWorkerThread(counters);
}

bool CDriver::WaitForWorkerItem(bool ready, TWorkerCounters& counters, CRQItem& item) {
  WakeResultReaders();
  m_waiter.Clear();
  if (!m_workerRunFlag.load()) {
    // A stop signalled before the reset above: the loop ends without a wait.
    return false;
  }
  m_queueB.Arm();
  if (ready) {
    // Armed last, so new requests win when both queues hold items.
    m_queueA.Arm();
  }
  bool signalled = m_waiter.IsPending();
  if (!signalled) {
    if (const uint32_t watch_us = m_workerWatch.Next(kWorkerSpin_us)) {
      signalled = m_waiter.SpinForFire(watch_us);
      m_workerWatch.Record(signalled);
    }
  }
  if (!signalled && m_statisticsUnpublished.load(std::memory_order_relaxed)) {
    // Nothing came while the worker watched: the statistics counted since
    // the last publication are published before it sleeps.
    try {
      CPropDataLock dataLock;
      PublishStatistics();
    } catch (const Eqx& e) {
      LogUnpublished(-1, e);
    }
    signalled = m_waiter.IsPending();
  }
  if (!signalled) {
    signalled = m_waiter.WaitFor(kWorkerWait_ms) != 2;
  }
  CRequestQueue* pFired = m_waiter.GetFiredQueue();
  m_queueA.Disarm();
  m_queueB.Disarm();
  if (!signalled) {
    if (counters.inDevice <= 0) {
      bool reset = false;
      {
        CCriticalSectionLock lock(m_statisticsLock);
        CFrameRateEstimator& e = m_frameRateEstimator;
        if (e.m_period != 0.0 && e.m_pTimer->Elapsed() > e.m_gapFactor * e.m_period) {
          e.Reset();
          m_statistics.framesPerSecond = 0.0;
          ++m_statisticsChanges;
          reset = true;
        }
      }
      if (reset) {
        try {
          CPropDataLock dataLock;
          PublishStatistics();
        } catch (const Eqx&) {
          // The statistics are gone (teardown); nothing to publish.
        }
      }
    }
    return false;
  }
  return pFired != nullptr && pFired->WaitPop(0, &item) == 1;
}

void CDriver::HandleNewRequest(CProcHead* pRequest, TWorkerCounters& counters) {
  pRequest->MoveState(rsCapturing);
  ++counters.requestsTaken;
  ++counters.inDevice;
  if (!m_pHeadFuncObj) {
    // Nothing could ever complete it: give it back at once.
    PostRequestDone(rrUnprocessibleRequest, pRequest, false);
    return;
  }
  if (pRequest->GetQueuedMode() == kModeTrial) {
    m_pHeadFuncObj->ExecuteNoAcquisition(pRequest);
  } else {
    m_pHeadFuncObj->Execute(pRequest);
  }
}

void CDriver::HandleRequestDone(const CRQItem& item, TWorkerCounters& counters) {
  // A reset pends only between two items of the worker, so it is the same for
  // every completion taken here.
  const bool resetPending = m_resetPending.load();
  CRQItem items[kDoneBatch];
  items[0] = item;
  const size_t count = 1 + (resetPending ? 0 : m_queueB.TakeFront(rqfRequestDone, items + 1, kDoneBatch - 1));
  CProcHead* requests[kDoneBatch];
  for (size_t i = 0; i < count; ++i) {
    requests[i] = items[i].GetPayload<RQRequestDone>().pRequest;
    // Completed before it is Ready: a read of "State" that finds it Ready
    // publishes this completion.
    requests[i]->Complete(items[i].GetPayload<RQRequestDone>().result);
    requests[i]->MoveState(rsReady);
  }
  {
    // The statistics read the requests, so they are counted before any is
    // handed on (the application may take it back and queue it again at
    // once). They are published by whoever publishes next: the thread that
    // receives one of these requests, or this thread before it sleeps.
    CCriticalSectionLock lock(m_statisticsLock);
    for (size_t i = 0; i < count; ++i) {
      const RQRequestDone done = items[i].GetPayload<RQRequestDone>();
      CProcHead* pRequest = requests[i];
      ++counters.results;
      --m_requestsInFlight;
      if (!resetPending) {
        m_frameRateEstimator.Update(pRequest->m_timeStamp_us > 0 ? pRequest->m_timeStamp_us : 0,
                                    pRequest->m_frameNr >= 0 ? pRequest->m_frameNr
                                                             : CFrameRateEstimator::kNoFrameNumber);
      }
      CountStatistics(done.result, pRequest, !resetPending && done.countInStatistics);
    }
    const CProcHead* pLast = requests[count - 1];
    m_statistics.framesPerSecond = m_frameRateEstimator.GetFramesPerSecond();
    m_statistics.lostFrames = m_frameRateEstimator.m_lostFrames;
    m_statistics.times[0] = pLast->m_queueTime_s;
    m_statistics.times[1] = pLast->m_captureTime_s;
    m_statistics.times[2] = pLast->m_imageProcTime_s;
    m_statistics.times[3] = pLast->m_formatConvertTime_s;
    m_statistics.lastResult = items[count - 1].GetPayload<RQRequestDone>().result;
    ++m_statisticsChanges;
    for (size_t i = 0; i < count; ++i) {
      requests[i]->m_statisticsMark = m_statisticsChanges;
    }
  }
  m_statisticsUnpublished.store(true, std::memory_order_relaxed);
  counters.inDevice -= static_cast<int>(count);
  if (counters.inDevice <= 0 && m_pHeadFuncObj) {
    m_pHeadFuncObj->OnQueueEmpty();
  }
  m_memMGR.PublishUsage();
  for (size_t i = 0; i < count; ++i) {
    DeliverResult(requests[i], resetPending, counters);
  }
}

void CDriver::PublishCompletion(CProcHead* pRequest) {
  // Unclaimed: a read of its "State" has published it already.
  const bool claimed = pRequest->ClaimCompletion();
  if ((!claimed || !pRequest->HasCompletionToPublish()) &&
      m_publishedStatisticsMark.load(std::memory_order_acquire) >= pRequest->m_statisticsMark) {
    // Nothing changed, and the statistics are published that far: the
    // receiver takes no lock of the library.
    if (claimed) pRequest->SkipCompletion();
    return;
  }
  try {
    CPropDataLock dataLock;
    if (claimed) pRequest->PublishCompletion();
    // Another receiver may have published the statistics of this completion
    // already, with those of later ones.
    if (m_publishedStatisticsChanges < pRequest->m_statisticsMark) {
      PublishStatistics();
    }
  } catch (const Eqx& e) {
    LogUnpublished(pRequest->GetRequestNr(), e);
  }
}

void CDriver::LogUnpublished(int requestNr, const Eqx& e) const {
  // The request is handed on all the same: a lost request would be worse than a stale value.
  if (m_pLogWriter) {
    m_pLogWriter->writeError("%s: ERROR!!! The values of the completion of request %d could not be published: "
                             "%s(%d)\n",
                             "qx::CDriver::HandleRequestDone", requestNr, e.GetMessage().c_str(), e.GetCode());
  }
}

void CDriver::DeliverResult(CProcHead* pRequest, bool resetPending, TWorkerCounters& counters) {
  if (resetPending) {
    PublishCompletion(pRequest);
    ImageRequestUnlock(pRequest->GetRequestNr());
    ++counters.resultsRemoved;
    if (counters.inDevice <= 0) {
      EndReset(counters);
    }
    return;
  }
  int queue = pRequest->m_resultQueue;
  if (queue < 0 || queue >= GetResultQueueCount()) {
    queue = 0;
  }
  CRQItem result(rqfResult);
  result.SetPayload(RQResult{pRequest->GetListHandle(), pRequest});
  CRequestQueue& resultQueue = *m_resultQueues[static_cast<size_t>(queue)];
  if (m_queueA.HasItems() || m_queueB.HasItems()) {
    // More work waits: a sleeping reader is woken by the next application
    // thread that passes, or by this thread before it waits.
    bool owed = false;
    resultQueue.Push(result, &owed);
    if (owed) ++m_resultWakesOwed;
  } else {
    resultQueue.Push(result);
  }
}

void CDriver::WakeResultReaders() {
  if (m_resultWakesOwed.load(std::memory_order_relaxed) == 0 || m_resultWakesOwed.exchange(0) == 0) {
    return;
  }
  for (auto& pQueue : m_resultQueues) {
    pQueue->WakeReaders();
  }
}

void CDriver::HandleReset(const CRQItem& item, TWorkerCounters& counters) {
  // Every caller of a reset is kept: a second reset while one is pending
  // must not lose the first caller's event.
  counters.resetEvents.push_back(item.pEvent);
  const RQReset reset = item.GetPayload<RQReset>();
  ValSlot slots[2];
  slots[0].l = reset.slots[0];
  slots[1].l = reset.slots[1];
  SendDeviceControl(kDeviceControlAbort, slots, 2);
  ResetQueues(counters);
  if (counters.inDevice <= 0) {
    EndReset(counters);
  } else {
    m_resetPending = true;
  }
  m_memMGR.PublishUsage();
}

void CDriver::SendDeviceControl(int code, ValSlot* pSlots, int count) {
  if (!m_pHeadFuncObj) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! Invalid CDeviceFuncObj pointer.\n", "qx::CDriver::SendDeviceControl");
    }
    return;
  }
  m_pHeadFuncObj->DeviceControl(code, pSlots, count);
}

void CDriver::ResetQueues(TWorkerCounters& counters) {
  CRQItem item;
  while (m_queueA.WaitPop(0, &item) == 1) {
    if (item.Function == rqfNewRequest) {
      CProcHead* pRequest = item.GetPayload<RQNewRequest>().pRequest;
      pRequest->SetState(rsReady, rsWaiting, true);
      // The unlock releases the request's image; nothing is released twice.
      ImageRequestUnlock(pRequest->GetRequestNr());
      ++counters.requestsTaken;
      ++counters.requestsRemoved;
      --m_requestsInFlight;
    } else if (item.Function == rqfClearQueue) {
      // A caller waiting at a barrier is released when this reset ends.
      counters.barriers.push_back(item.pEvent);
    }
  }
  for (auto& pQueue : m_resultQueues) {
    while (pQueue->WaitPop(0, &item) == 1) {
      if (item.Function == rqfResult) {
        ImageRequestUnlock(item.GetPayload<RQResult>().hRequestList & 0xFFFF);
        ++counters.resultsRemoved;
      }
    }
  }
}

void CDriver::EndReset(TWorkerCounters& counters) {
  for (auto& pQueue : m_resultQueues) {
    pQueue->Abort();
  }
  m_resetPending = false;
  SetAll(counters.barriers);
  // The callers return last, when everything else is done.
  SetAll(counters.resetEvents);
}

void CDriver::LeaveWorkerThread(TWorkerCounters& counters) {
  // Nobody may stay blocked on an event of an item that will never be
  // handled: callers of resets and barriers are released.
  for (CRequestQueue* pQueue : {&m_queueB, &m_queueA}) {
    pQueue->Terminate();
    CRQItem item;
    while (pQueue->WaitPop(0, &item) == 1) {
      if (item.pEvent && (item.Function == rqfReset || item.Function == rqfClearQueue)) {
        item.pEvent->Set();
      }
    }
  }
  m_resetPending = false;
  SetAll(counters.barriers);
  SetAll(counters.resetEvents);
  if (!m_pLogWriter) {
    return;
  }
  try {
    CPropDataLock dataLock;
    PublishStatistics();
  } catch (const Eqx&) {
    // The statistics are gone; the totals line shows what they held.
  }
  int timedOut = 0, aborted = 0, incomplete = 0;
  double missing = 0.0;
  int64_t retransmits = 0;
  try {
    timedOut = m_hStatisticsProps[spTimedOutRequestsCount].ReadInt();
    aborted = m_hStatisticsProps[spAbortedRequestsCount].ReadInt();
    incomplete = m_hStatisticsProps[spFramesIncompleteCount].ReadInt();
    missing = m_hStatisticsProps[spMissingDataAverage_pc].ReadDouble();
    retransmits = m_hStatisticsProps[spRetransmitCount].ReadInt64();
  } catch (const Eqx&) {
    // The statistics are gone; the totals line shows 0.
  }
  m_pLogWriter->writeImportantInformation(
      "%s: Leaving thread. %d requests are lost (requests %d(%d deleted, statistics since last call to the 'Reset' "
      "function of the statistics module: %d request timed out, %d aborted, %d incomplete(about %.3f%% of missing "
      "data within these requests), %lld retransmit commands issued), results %d(%d deleted))\n",
      "qx::CDriver::WorkerThread", counters.requestsTaken - counters.requestsRemoved - counters.results,
      counters.requestsTaken, counters.requestsRemoved, timedOut, aborted, incomplete, missing,
      static_cast<long long>(retransmits), counters.results, counters.resultsRemoved);
}

// ---------------------------------------------------------------------------------------------------------------
// Statistics of a completion

void CDriver::PublishStatistic(int index, double value) {
  if (value != m_publishedStatistics[index]) {
    const CCompHandle& property = m_hStatisticsProps[index];
    if (index == spFramesPerSecond || index == spMissingDataAverage_pc || index >= spQueueTime_s) {
      property.WriteDouble(value);
    } else {
      property.WriteInt(static_cast<int>(value));
    }
    m_publishedStatistics[index] = value;
  }
}

void CDriver::ForgetPublishedStatistics() {
  for (double& value : m_publishedStatistics) value = std::numeric_limits<double>::quiet_NaN();
}

void CDriver::CountStatistics(int result, CProcHead* pRequest, bool counted) {
  int* const counter = m_statistics.counters;
  ++counter[scFrames];
  if (counted && result != 0) {
    ++counter[scErrors];
  }
  switch (result) {
  case rrTimeout: ++counter[scTimedOut]; break;
  case rrRequestAborted: ++counter[scAborted]; break;
  case rrFrameIncomplete: {
    if (pRequest->m_missingData_pc >= 0.0) {
      const double n = counter[scIncomplete];
      m_statistics.missingDataAverage_pc = (m_statistics.missingDataAverage_pc * n + pRequest->m_missingData_pc) / (n + 1.0);
    }
    ++counter[scIncomplete];
    break;
  }
  default: break;
  }
}

void CDriver::PublishStatistics() {
  {
    CCriticalSectionLock lock(m_statisticsLock);
    if (m_statisticsChanges == m_publishedStatisticsChanges) {
      return;
    }
    m_publishing = m_statistics;
    m_publishedStatisticsChanges = m_statisticsChanges;
    m_publishedStatisticsMark.store(m_publishedStatisticsChanges, std::memory_order_release);
    m_statisticsUnpublished.store(false, std::memory_order_relaxed);
  }
  const TStatistics& s = m_publishing;
  PublishStatistic(spFramesPerSecond, s.framesPerSecond);
  PublishStatistic(spFrameCount, s.counters[scFrames]);
  PublishStatistic(spErrorCount, s.counters[scErrors]);
  PublishStatistic(spTimedOutRequestsCount, s.counters[scTimedOut]);
  PublishStatistic(spAbortedRequestsCount, s.counters[scAborted]);
  PublishStatistic(spMissingDataAverage_pc, s.missingDataAverage_pc);
  PublishStatistic(spFramesIncompleteCount, s.counters[scIncomplete]);
  PublishStatistic(spQueueTime_s, s.times[0]);
  PublishStatistic(spCaptureTime_s, s.times[1]);
  PublishStatistic(spImageProcTime_s, s.times[2]);
  PublishStatistic(spFormatConvertTime_s, s.times[3]);
  SyncDeviceProperty(s.lastResult, nullptr, false);
}

} // namespace qx
