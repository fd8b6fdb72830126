// A driver whose chain holds the processing layer's steps behind a capture node that delivers test images.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/CGrabberDriver.h"
#include "driver/CImageLayout2D.h"
#include "processing/CameraFormatSource.h"
#include "processing/ProcessingSteps.h"
#include "tests/driver/DriverFakes.h"
#include "tests/filters/sensor/TapSortReference.h"
#include "tests/support/PlatformRootScope.h"

namespace qx {
class CTapSortFunc;
}

namespace qxtest {

// The head of the test chain. Prepare puts the camera's tap geometry and
// pixel format into the request, as the CameraLink capture node does;
// Execute (in the worker) installs the request's capture buffer (heap memory,
// with the image's line pitch), copies `m_image` into it as the captured
// read-out and runs the rest of the chain in the same thread. The
// configuration is written by the test thread before a request is queued.
// It answers the camera format of every setting with `m_cameraFormat`, and
// marks the capture with the Bayer parity `m_bayerParity` (none when negative).
class TapCaptureNode : public qx::CFuncObj, public qx::ICameraFormatSource {
public:
  explicit TapCaptureNode(qx::CDriver* pDriver) : CFuncObj(pDriver) {}
  int GetCameraFormat(int) override { return m_cameraFormat; }
  int Prepare(qx::CProcHead* pRequest) override;
  int Execute(qx::CProcHead* pRequest) override;
  int InstallBuffer(qx::CProcHead* pRequest) override;
  struct Data : CFuncObjData {
    qx::CImageLayout2D layout;
  };
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<Data>(); }
  // The camera's geometry and pixel format, and the read-out it sends.
  void Deliver(const TTapSortCase& camera, const TTestImage& image);

  int m_tapsX = 0;
  int m_tapsY = 0;
  int m_pixelFormat = qx::ibpfMono8;
  // Attributes the captured layout carries (offsets, scan mode, a Bayer parity; `m_bayerParity` overrides it).
  qx::CImageLayout2D::AttributeMap m_attributes;
  TTestImage m_image = MakeSensorImage(8, 2, 1, 0);
  int m_prepareResult = 0;
  int m_cameraFormat = 0;
  int m_bayerParity = -1;

private:
  // Installs the capture buffer for m_image; the layout, or null.
  qx::CImageLayout2D* InstallCapture(qx::CProcHead* pRequest);
};

// The board driver's construction with the processing layer's chain: the
// capture node at the head, the factory's steps, the tap-sort step behind the
// flat field.
class ProcessingTestDriver : public qx::CGrabberDriver {
public:
  explicit ProcessingTestDriver(FakeDevice* pDevice);
  ~ProcessingTestDriver() override;
  void CreateDeviceRequestInfo(int hRequestTemplate, qx::TRequestInfoItems& items) override {
    AddCameraOutputUsedInfo(hRequestTemplate, items);
  }
  void CreateDeviceSetting(int) override {}
};

// A node that refuses every request while `refuse` is set (after its predecessors prepared it): a step behind the
// one under test that turns a request down.
class RefusingNode : public qx::CFuncObj {
public:
  static constexpr int kRefused = -2199;
  using CFuncObj::CFuncObj;
  int Prepare(qx::CProcHead* pRequest) override {
    const int result = CFuncObj::Prepare(pRequest);
    return refuse ? kRefused : result;
  }
  int Execute(qx::CProcHead* pRequest) override { return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0; }
  std::unique_ptr<CFuncObjData> CreateData() override { return nullptr; }
  bool refuse = false;
};

// Opens a ProcessingTestDriver (with the processing layer's factory
// registered while it is built) and closes it at the end of the test. The
// request methods are called through the published "Methods" list.
class ProcessingTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  CCompHandle Find(const std::string& path) const;
  int Call(const std::string& name, const std::vector<int>& args) const;
  int Single() const { return Call("ImageRequestSingle@ii", {0}); }
  int WaitFor(int timeout_ms) const { return Call("ImageRequestWaitFor@iii", {timeout_ms, 0}); }
  int Unlock(int requestNr) const { return Call("ImageRequestUnlock@ii", {requestNr}); }
  // "System/ImageProcessingOptimization": 0 "MaximizeSpeed", 1 "MinimizeMemoryUsage".
  void SetOptimization(int value) const;
  // Value 0 of an entry below the "Base" setting's "ImageProcessing".
  CCompHandle BaseImageProcessing(const std::string& path) const;
  // Every request Idle (all came back and were unlocked).
  bool AllRequestsIdle() const;
  // Configures request `requestNr` from the "Base" control, as queueing does.
  qx::CProcHead* ConfiguredRequest(int requestNr) const;
  std::string LogText() const { return m_log.Text(); }
  // Queues one request for `image` (a one-tap camera of `pixelFormat` whose layouts carry `attributes`), waits
  // for it, copies the delivered pixels into an image like `image`, unlocks the request and returns the copy.
  TTestImage CaptureImage(int pixelFormat, const TTestImage& image,
                          const qx::CImageLayout2D::AttributeMap& attributes = {});
  // A RefusingNode linked in behind the step of `afterKey` (owned by the chain).
  RefusingNode* InsertRefusingNode(int afterKey);
  // Sends the "Base" control's layout request ("UpdateBufferLayout"): its result.
  int UpdateBufferLayout() const;
  // Closes the driver and opens it again on the same device and platform root (stored settings reload).
  void Reopen();

  TapCaptureNode* Capture() const;
  qx::CTapSortFunc* TapSort() const;

  PlatformRootScope m_root;
  DebugOutputCapture m_log;
  qx::CImageProcStepFactory m_factory;
  qx::CProcessingStepFactory* m_pPreviousFactory = nullptr;
  std::unique_ptr<FakeDevice> m_pDevice;
  ProcessingTestDriver* m_pDriver = nullptr;
  int m_hDriverData = -1;
};

} // namespace qxtest
