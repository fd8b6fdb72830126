// Test doubles of the board and the processing steps: a device list, a capture node, steps and a board driver.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/CGrabberDriver.h"
#include "driver/CProcessingStepFactory.h"
#include "driver/DeviceBase.h"

namespace qxtest {

// Every fake appends what happens to it here, in order.
std::vector<std::string>& CallLog();
bool LogContains(const std::string& entry);
// Index of the first entry equal to `entry`, or -1.
int LogIndex(const std::string& entry);

// Values the fake device list publishes.
struct FakeDeviceValues {
  std::string serial = "VK000123";
  std::string family = "qxVANTIKOR";
  std::string product = "qxVANTIKOR-CLe";
  int defaultRequestCount = 4;
  int resultQueueCount = 1;
  // The device list's "LoadSettings" (0 "Auto", 1 "NoLoad").
  int loadSettings = 0;
  // The capture node the board driver puts at the head (null: a
  // RecordingNode "capture").
  std::function<std::unique_ptr<qx::CFuncObj>(qx::CDriver*)> makeCaptureNode;
  // Board DMA memory handed to the memory manager (0: none, heap buffers only).
  int dmaSize = 0;
  int requestHeaderSize = 0;
  // False leaves the worker stopped, so that a test takes the completions
  // from queue B itself.
  bool startWorker = true;
};

// A device object with a device list below the library's root (entries at
// the positions the board's device list uses) and a log writer.
class FakeDevice : public qx::DeviceBase {
public:
  explicit FakeDevice(const FakeDeviceValues& values = FakeDeviceValues());
  ~FakeDevice() override;
  void GetDriverLibName(std::string& name) const override { name = "qxVANTIKORfg"; }
  void SetPropertiesWriteProtected(bool protect) override;
  // The write-access bit of device-list entry `position`.
  bool IsWritable(int position) const;
  const FakeDeviceValues& Values() const { return m_values; }

private:
  CCompHandle m_hHostList{-1};
  FakeDeviceValues m_values;
};

// A chain node that records its calls as "<name>.<call>".
class RecordingNode : public qx::CFuncObj {
public:
  RecordingNode(qx::CDriver* pDriver, std::string name);
  ~RecordingNode() override;
  int Prepare(qx::CProcHead* pRequest) override;
  int Execute(qx::CProcHead* pRequest) override;
  int InstallBuffer(qx::CProcHead* pRequest) override;
  void Close() override;
  void OnDriverReady() override;
  bool IsReady() override { return true; }
  void InitExternalListAccess() override;
  std::unique_ptr<CFuncObjData> CreateData() override;
  const std::string& Name() const { return m_name; }
  // Result the node's Prepare answers (after asking its predecessor).
  int m_prepareResult = 0;

  // Per-request data that knows its creation order.
  struct Data : CFuncObjData {
    explicit Data(int serial) : serial(serial) {}
    int serial;
  };
  int m_dataCreated = 0;

private:
  std::string m_name;
};

// Makes a RecordingNode named after every processing step.
class RecordingStepFactory : public qx::CProcessingStepFactory {
public:
  RecordingStepFactory() { m_pPrevious = Set(this); }
  ~RecordingStepFactory() override { Set(m_pPrevious); }
  std::unique_ptr<qx::CFuncObj> CreateStep(qx::TProcessingStep step, qx::CDriver* pDriver, bool flag) override;
  static const char* StepName(qx::TProcessingStep step);

private:
  CProcessingStepFactory* m_pPrevious;
};

// The board driver's construction and teardown, as the board's "DriverInit"
// and "DriverClose" run them, with the device values' capture node (a
// RecordingNode "capture" by default) as head, and the board's DMA memory
// when the values give some.
class FakeBoardDriver : public qx::CGrabberDriver {
public:
  explicit FakeBoardDriver(FakeDevice* pDevice);
  ~FakeBoardDriver() override;
  void CreateDeviceRequestInfo(int hRequestTemplate, qx::TRequestInfoItems& items) override;
  void CreateDeviceSetting(int hDeviceSpecificData) override;
  // As the board does: publishes the estimator's lost frames as "LostImagesCount".
  void SyncDeviceProperty(int resultType, qx::CProcHead* pRequest, bool reset) override;
  uint64_t GetMaxImageSize() const override { return m_maxImageSize; }
  uint64_t m_maxImageSize = 1 << 20;
  uint8_t* GetDMAMemory() const { return m_pDMAMemory.get(); }
  qx::CRequestQueue& QueueA() { return m_queueA; }

  // Test access to the engine's state.
  std::deque<qx::CProcHead*>& FreeRequests() { return m_freeRequests; }
  qx::CRequestQueue& QueueB() { return m_queueB; }
  qx::CCriticalSection& RequestListLock() { return m_requestListLock; }
  int WorkerPriority() const { return m_pWorkerThread->GetPriority(); }
  // Takes request `n` off the free list and makes it Ready, as a capture would.
  void TakeRequest(int n);
  // Replaces the head of the chain (only while the worker is stopped).
  void SetHead(qx::CFuncObj* pHead) { m_pHeadFuncObj = pHead; }

private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, FreeDeleter> m_pDMAMemory;
};

// "DriverInit" on a fake device: the handle of "DriverData".
int FakeDriverInit(FakeDevice* pDevice);

} // namespace qxtest
