// A capture node for the request engine's tests: completes reads from its own thread like a board's node.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "driver/CDriver.h"
#include "driver/CFuncObj.h"
#include "driver/CImageLayout2D.h"
#include "driver/CProcessingStepFactory.h"

namespace qxtest {

// The head of a test chain. Execute installs the request's capture buffer
// (through the driver's request form of InstallBuffer, so user memory and
// pool memory are handed over as on the board) and hands the request to the
// node's own acquisition thread, which completes reads in issue order: it
// fills the image with FakeCaptureNode::Pixel, sets the frame number and
// device time stamp, stores the result and runs the rest of the chain (or
// posts the completion itself for a failed read). Device control 4 aborts
// every read still in the device. Configuration fields may be changed from
// the test thread at any time.
//
// Threads: Prepare, InstallBuffer in application threads; Execute,
// ExecuteNoAcquisition, DeviceControl in the worker; the acquisition thread
// owns the requests it holds. One mutex guards the read list.
class FakeCaptureNode : public qx::CFuncObj {
public:
  explicit FakeCaptureNode(qx::CDriver* pDriver);
  ~FakeCaptureNode() override;

  // The pixel of an image: a pure function of position and frame.
  static uint8_t Pixel(int x, int y, int64_t frameNr) {
    return static_cast<uint8_t>(x + 3 * y + frameNr);
  }

  int Prepare(qx::CProcHead* pRequest) override;
  int Execute(qx::CProcHead* pRequest) override;
  int ExecuteNoAcquisition(qx::CProcHead* pRequest) override;
  int InstallBuffer(qx::CProcHead* pRequest) override;
  void Close() override;
  bool IsReady() override {
    const bool ready = m_ready.load();
    if (!ready) ++m_notReadyAnswers;
    return ready;
  }
  int DeviceControl(int code, qx::ValSlot* pSlots, int count) override;
  int UnlockRequest(qx::CProcHead* pRequest) override;
  void OnQueueEmpty() override { ++m_queueEmptyCalls; }
  // The node's own capture layout of a request.
  struct CaptureData : CFuncObjData {
    qx::CImageLayout2D layout;
  };
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CaptureData>(); }

  // Lets held reads complete.
  void Release();
  // Reads in the device (issued, not yet completed).
  int InDevice() const;
  // Waits up to `timeout_ms` until `count` reads are in the device.
  bool WaitInDevice(int count, int timeout_ms) const;

  // -------- configuration
  std::atomic<int> m_prepareResult{0};
  std::atomic<bool> m_ready{true};
  // Holds reads in the device until Release (an abort still completes them
  // unless m_holdAborted is set too).
  std::atomic<bool> m_hold{false};
  std::atomic<bool> m_holdAborted{false};
  // 0 heap buffers, 1 pool buffers of the memory manager.
  std::atomic<int> m_bufferKind{0};
  // Result of every completed read (0 OK, 1 time-out, 3 aborted, 4 incomplete).
  std::atomic<int> m_readResult{0};
  std::atomic<double> m_missingData_pc{0.0};
  // Image-processing time given to every completed image (negative: none).
  std::atomic<double> m_imageProcTime_s{-1.0};
  // Frame numbers advance by this much per image (2: one lost between each).
  std::atomic<int> m_frameStep{1};
  std::atomic<int64_t> m_nextFrameNr{0};
  int m_width = 17;
  int m_height = 5;

  // -------- what happened
  std::atomic<int> m_executed{0};
  std::atomic<int> m_trials{0};
  std::atomic<int> m_aborts{0};
  std::atomic<int> m_unlockRequests{0};
  std::atomic<int> m_queueEmptyCalls{0};
  // IsReady calls that answered "not ready": once one has, the worker's
  // passes leave new requests in their queue until the head is ready again.
  std::atomic<int> m_notReadyAnswers{0};

private:
  // Installs the capture buffer; 0 or the request result of a failure.
  int InstallCapture(qx::CProcHead* pRequest);
  void Complete(qx::CProcHead* pRequest, int result);
  void Run();

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::deque<qx::CProcHead*> m_reads;
  bool m_abort = false;
  bool m_stop = false;
  std::thread m_thread;
};

// Registers the built-in steps (they only hand the request on, and log
// nothing, so any thread may run them) for the life of the scope.
class BuiltInStepsScope {
public:
  BuiltInStepsScope() : m_pPrevious(qx::CProcessingStepFactory::Set(nullptr)) {}
  ~BuiltInStepsScope() { qx::CProcessingStepFactory::Set(m_pPrevious); }
  BuiltInStepsScope(const BuiltInStepsScope&) = delete;
  BuiltInStepsScope& operator=(const BuiltInStepsScope&) = delete;

private:
  qx::CProcessingStepFactory* m_pPrevious;
};

} // namespace qxtest
