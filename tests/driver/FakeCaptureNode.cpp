// A capture node for the request engine's tests: buffer installation, reads completed by its own thread, aborts.
#include "tests/driver/FakeCaptureNode.h"

#include <chrono>

#include "driver/CImageLayout2D.h"
#include "driver/CProcHead.h"
#include "foundation/Eqx.h"

namespace qxtest {

// Takes requests from the engine, gives them a capture buffer and queues them for a thread of its
// own, which finishes the reads in the order they came. A good read fills the image and goes on to
// the successor; a failed one unlocks its buffer and is posted to the driver directly. m_mutex
// guards the read list and the abort and stop flags, and m_changed wakes both the acquisition
// thread and WaitInDevice. The thread starts in the constructor, so m_thread is declared last in
// the class, after everything Run touches.
FakeCaptureNode::FakeCaptureNode(qx::CDriver* pDriver) : CFuncObj(pDriver), m_thread([this] { Run(); }) {}

FakeCaptureNode::~FakeCaptureNode() { Close(); }

// Can be called again after a first Close, since joinable() is then false; the destructor relies
// on this. Reads still listed stay uncompleted, because Run tests m_stop first.
void FakeCaptureNode::Close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

int FakeCaptureNode::Prepare(qx::CProcHead* pRequest) {
  const int result = CFuncObj::Prepare(pRequest);
  return result != 0 ? result : m_prepareResult.load();
}

int FakeCaptureNode::InstallCapture(qx::CProcHead* pRequest) {
  qx::CImageLayout2D* pLayout = &static_cast<CaptureData*>(GetData(pRequest->GetRequestNr()))->layout;
  // Read once, so the pool flag and the kind passed below agree even if a test changes the field
  // meanwhile.
  const int kind = m_bufferKind.load();
  try {
    // Pool memory goes back to its pool as soon as the request is unlocked.
    m_pDriver->InstallBuffer(pRequest, pLayout, qx::ibpfMono8, m_width, m_height, kind == 1, kind, 0, 0);
  } catch (const qx::EBuffer&) {
    return qx::rrNoBufferAvailable;
  } catch (const qx::Eqx&) {
    return qx::rrUnprocessibleRequest;
  }
  pRequest->m_pCurrentLayout = pLayout;
  return 0;
}

int FakeCaptureNode::Execute(qx::CProcHead* pRequest) {
  ++m_executed;
  pRequest->m_queueTime_s = pRequest->GetTimer(0).Restart();
  const int installed = InstallCapture(pRequest);
  if (installed != 0) {
    pRequest->SetResult(installed);
    m_pDriver->PostRequestDone(installed, pRequest, true);
    // Zero here too: the caller learns of the failure through the posted completion, not the
    // return value.
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reads.push_back(pRequest);
  }
  m_changed.notify_all();
  return 0;
}

int FakeCaptureNode::ExecuteNoAcquisition(qx::CProcHead* pRequest) {
  ++m_trials;
  const int installed = InstallCapture(pRequest);
  if (installed != 0) {
    m_pDriver->PostRequestDone(installed, pRequest, true);
    return 0;
  }
  pRequest->SetResult(0);
  return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
}

int FakeCaptureNode::InstallBuffer(qx::CProcHead* pRequest) {
  const int installed = InstallCapture(pRequest);
  return installed != 0 ? installed : CFuncObj::InstallBuffer(pRequest);
}

int FakeCaptureNode::DeviceControl(int code, qx::ValSlot*, int) {
  if (code == 4) {
    ++m_aborts;
    {
      // Aborts what is in the device now; later reads capture as usual.
      std::lock_guard<std::mutex> lock(m_mutex);
      // With an empty list the flag stays false; otherwise it would linger and abort the next read
      // issued.
      m_abort = !m_reads.empty();
    }
    m_changed.notify_all();
  }
  return 0;
}

int FakeCaptureNode::UnlockRequest(qx::CProcHead*) {
  ++m_unlockRequests;
  return 0;
}

void FakeCaptureNode::Release() {
  {
    // The flags are atomic, but changing them under the mutex keeps Run from testing its condition
    // just before and then missing the notification.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = false;
    m_holdAborted = false;
  }
  m_changed.notify_all();
}

int FakeCaptureNode::InDevice() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_reads.size());
}

bool FakeCaptureNode::WaitInDevice(int count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return static_cast<int>(m_reads.size()) >= count; });
}

void FakeCaptureNode::Complete(qx::CProcHead* pRequest, int result) {
  if (result == qx::rrOK || result == qx::rrFrameIncomplete) {
    // fetch_add returns the old number: with a step of 2 the frames are 0, 2, 4, stamped 1000,
    // 3000 and 5000 us.
    const int64_t frameNr = m_nextFrameNr.fetch_add(m_frameStep.load());
    qx::CImageLayout2D* pLayout = pRequest->m_pCurrentLayout;
    auto* p = static_cast<uint8_t*>(pLayout->GetBufferPointer());
    for (int y = 0; y < pLayout->GetHeight(); ++y) {
      for (int x = 0; x < pLayout->GetWidth(); ++x) {
        p[y * pLayout->GetLinePitch(0) + x] = Pixel(x, y, frameNr);
      }
    }
    pRequest->m_frameNr = frameNr;
    pRequest->m_timeStamp_us = 1000 + frameNr * 1000;
    pRequest->m_missingData_pc = result == qx::rrFrameIncomplete ? m_missingData_pc.load() : 0.0;
    if (m_imageProcTime_s.load() >= 0.0) pRequest->m_imageProcTime_s = m_imageProcTime_s.load();
    pRequest->m_changedMask |= qx::ricFrameNr | qx::ricTimeStamp_us | qx::ricMissingData_pc;
    pRequest->SetResult(result);
    if (m_pSuccessor) {
      m_pSuccessor->Execute(pRequest);
    }
    return;
  }
  // A failed read takes its frame's time on the device clock, but carries
  // no frame number.
  const int64_t frameNr = m_nextFrameNr.fetch_add(m_frameStep.load());
  pRequest->m_frameNr = -1;
  pRequest->m_timeStamp_us = 1000 + frameNr * 1000;
  pRequest->m_changedMask |= qx::ricFrameNr | qx::ricTimeStamp_us;
  pRequest->SetResult(result);
  if (qx::CImageLayout2D* pLayout = pRequest->m_pCurrentLayout) {
    // Cleared and unlocked before the completion is posted, so the request no longer refers to a
    // buffer when the driver gets it.
    pRequest->m_pCurrentLayout = nullptr;
    pLayout->UnlockBuffer();
  }
  m_pDriver->PostRequestDone(result, pRequest, true);
}

void FakeCaptureNode::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] {
      // An abort gets past m_hold unless m_holdAborted is set as well.
      return m_stop || (!m_reads.empty() && ((m_abort && !m_holdAborted) || (!m_abort && !m_hold)));
    });
    if (m_stop) {
      return;
    }
    qx::CProcHead* pRequest = m_reads.front();
    m_reads.pop_front();
    const int result = m_abort ? static_cast<int>(qx::rrRequestAborted) : m_readResult.load();
    // With three reads listed, an abort gives all three rrRequestAborted, and the flag is cleared
    // with the last.
    if (m_reads.empty()) {
      m_abort = false;
    }
    // Complete runs unlocked, because the chain or the driver may call back into methods that take
    // this non-recursive mutex.
    lock.unlock();
    m_changed.notify_all();
    Complete(pRequest, result);
    lock.lock();
  }
}

} // namespace qxtest
