// A driver whose chain holds the processing layer's steps behind a capture node that delivers test images.
#include "tests/processing/ProcessingFixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "driver/CProcHead.h"
#include "foundation/DataDirectories.h"
#include "foundation/Eqx.h"
#include "platform/host/HostComponent.h"
#include "processing/CTapSortFunc.h"

namespace qxtest {

// Only stores the camera description and the image; the chain sees them when a request is prepared
// and executed. Each request run before the next call delivers the same image, so one call can
// serve a whole run queued at once. The attributes and the Bayer parity are left as they were.
void TapCaptureNode::Deliver(const TTapSortCase& camera, const TTestImage& image) {
  m_tapsX = camera.tapsX;
  m_tapsY = camera.tapsY;
  m_pixelFormat = camera.pixelFormat;
  m_image = image;
}

int TapCaptureNode::Prepare(qx::CProcHead* pRequest) {
  pRequest->m_tapGeometryX = m_tapsX;
  pRequest->m_tapGeometryY = m_tapsY;
  pRequest->m_processingFormat = m_pixelFormat;
  return m_prepareResult;
}

// Shared by Execute and InstallBuffer, so a request that only asks for the layout gets the same
// pitch, payload size and attributes as one that captures. An Eqx thrown while the buffer is set
// up becomes a null result, which both callers turn into rrNoBufferAvailable.
qx::CImageLayout2D* TapCaptureNode::InstallCapture(qx::CProcHead* pRequest) {
  qx::CImageLayout2D* pLayout = &static_cast<Data*>(GetData(pRequest->GetRequestNr()))->layout;
  try {
    m_pDriver->InstallBuffer(pRequest, pLayout, m_pixelFormat, m_image.width, m_image.height, false, 0, 0, 0);
    // The layout takes over the pitch of the test image, because Execute copies the bytes as one
    // block, line padding included. With a pitch of 28 and 7 lines the payload becomes 196 bytes,
    // whatever the pixel width.
    if (m_image.pitch != pLayout->GetLinePitch(0)) {
      pLayout->SetLinePitch(0, static_cast<int>(m_image.pitch));
      pLayout->SetPayloadSize(static_cast<uint64_t>(m_image.pitch) * m_image.height);
    }
  } catch (const qx::Eqx&) {
    return nullptr;
  }
  pLayout->SetAttributes(m_attributes);
  // Set after the attribute map, so a parity of 0 or more wins over one in the map; a negative one
  // leaves the map's entry alone.
  if (m_bayerParity >= 0) {
    pLayout->SetAttribute(qx::ilaBayerMosaicParity, m_bayerParity);
  }
  return pLayout;
}

int TapCaptureNode::Execute(qx::CProcHead* pRequest) {
  qx::CImageLayout2D* pLayout = InstallCapture(pRequest);
  if (!pLayout) {
    // The request is completed here with its error and the successors are skipped. The 0 returned
    // means the failure shows in the request's result, not in the return value.
    m_pDriver->PostRequestDone(qx::rrNoBufferAvailable, pRequest, true);
    return 0;
  }
  std::memcpy(pLayout->GetBufferPointer(), m_image.bytes.data(), m_image.bytes.size());
  pRequest->m_pCurrentLayout = pLayout;
  pRequest->SetResult(qx::rrOK);
  return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
}

// Installs the layout without copying pixels, and reports a missing buffer through the return
// value instead of completing the request.
int TapCaptureNode::InstallBuffer(qx::CProcHead* pRequest) {
  qx::CImageLayout2D* pLayout = InstallCapture(pRequest);
  if (!pLayout) {
    return qx::rrNoBufferAvailable;
  }
  pRequest->m_pCurrentLayout = pLayout;
  return CFuncObj::InstallBuffer(pRequest);
}

ProcessingTestDriver::ProcessingTestDriver(FakeDevice* pDevice) : CGrabberDriver(pDevice) {
  GetInfoList().FirstChild().ChildAt(6).WriteInt(65536);
  // The capture node has to stay the head of the chain: ProcessingTest::Capture() casts the head
  // to it unchecked.
  CreateFuncObjChain(std::make_unique<TapCaptureNode>(this), false);
  qx::InsertTapSortStep(*this);
  CreateDefRequest(m_hSettingTemplate, m_hRequestTemplate);
  CreateSystemSettings(8, m_hDriverData.GetHandle());
  CreateDeviceSetting(m_hDeviceSpecificData.GetHandle());
  m_hBaseSetting = CreateSetting("Base", "");
  UpdateRequestArray();
  StartWorkerThread();
  AutoLoadSettings();
  NotifyFuncObjectsReady();
  m_pHeadFuncObj->InitExternalListAccess();
  m_hSystem.AttachChangeHandler(m_hDriverUpdateSystemSettings);
}

ProcessingTestDriver::~ProcessingTestDriver() {
  // The worker stops first, so it cannot be running a request through steps that are being closed.
  StopWorkerThread();
  CloseAllFuncObjects();
}

void ProcessingTest::SetUp() {
  // The device's writer logs every level to the debugger output, which m_log collects.
  const std::string logDir = qx::GetLogDirectory();
  std::filesystem::create_directories(logDir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the device and the driver are created.
  std::ofstream(logDir + "/qxDebugFlags.qxd")
      << "<?xml version=\"1.0\"?>\n<DebugWriterList>\n"
         "<DebugWriter name=\"qxVANTIKOR0\" flags=\"101110\" outputmask=\"10\" />\n</DebugWriterList>\n";
  m_pPreviousFactory = qx::CProcessingStepFactory::Set(&m_factory);
  m_pDevice = std::make_unique<FakeDevice>();
  try {
    m_pDriver = new ProcessingTestDriver(m_pDevice.get());
  } catch (const qx::Eqx& e) {
    // FAIL leaves SetUp at once and the test body is skipped; TearDown still runs and restores the
    // factory.
    FAIL() << "opening the driver failed: " << e.GetMessage() << "(" << e.GetCode() << ")";
  }
  m_hDriverData = m_pDriver->GetDriverData().GetHandle();
}

TTestImage ProcessingTest::CaptureImage(int pixelFormat, const TTestImage& image,
                                        const qx::CImageLayout2D::AttributeMap& attributes) {
  Capture()->Deliver({1, qx::tgx1X, qx::tgy1Y, pixelFormat}, image);
  Capture()->m_attributes = attributes;
  const int queued = Single();
  EXPECT_GE(queued, 0);
  const int n = WaitFor(30000);
  EXPECT_EQ(n, queued);
  // Starting from a copy keeps size, pitch and padding of the input; just the pixels of each line
  // are replaced below, read at the delivered pitch, which may differ.
  TTestImage delivered = image;
  if (n < 0) return delivered;
  const std::string at = "ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Image/";
  const auto* pData = static_cast<const uint8_t*>(Find(at + "Data").ReadPointer());
  EXPECT_NE(pData, nullptr);
  const int64_t pitch = Find(at + "LinePitch").ReadInt();
  for (int y = 0; pData && y < image.height; ++y) {
    std::memcpy(delivered.Pixel(0, y), pData + y * pitch, size_t(image.width) * image.sampleBytes);
  }
  // Unlocked only after the pixels are copied out, as the data pointer refers to the request's
  // buffer.
  EXPECT_EQ(Unlock(n), 0);
  return delivered;
}

void ProcessingTest::Reopen() {
  qx::DestroyDriverInstance(m_hDriverData);
  // Cleared before the new driver is built, so that TearDown does not destroy the old one again if
  // the constructor throws. Step pointers and handles taken before Reopen are stale afterwards;
  // the device object is kept.
  m_pDriver = nullptr;
  m_pDriver = new ProcessingTestDriver(m_pDevice.get());
  m_hDriverData = m_pDriver->GetDriverData().GetHandle();
}

void ProcessingTest::TearDown() {
  if (m_pDriver) {
    qx::DestroyDriverInstance(m_hDriverData);
    m_pDriver = nullptr;
  }
  // The device goes after the driver, which was constructed with a pointer to it.
  m_pDevice.reset();
  qx::CProcessingStepFactory::Set(m_pPreviousFactory);
}

CCompHandle ProcessingTest::Find(const std::string& path) const {
  return CCompHandle::FindComponent(CCompHandle(m_hDriverData), path);
}

int ProcessingTest::Call(const std::string& name, const std::vector<int>& args) const {
  std::vector<qxhost::Arg> records;
  for (int value : args) {
    records.push_back(qxhost::Arg::Int(value));
  }
  return qxhost::Component(m_hDriverData).Child("Methods/" + name).Call(records);
}

void ProcessingTest::SetOptimization(int value) const { Find("System/ImageProcessingOptimization").WriteInt(value); }

CCompHandle ProcessingTest::BaseImageProcessing(const std::string& path) const {
  return Find("ImagingSubsystem/Setting/Base/ImageProcessing/" + path);
}

bool ProcessingTest::AllRequestsIdle() const {
  for (int n = 0; n < m_pDriver->GetRequestCount(); ++n) {
    if (Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/State").ReadInt() != qx::rsIdle) {
      return false;
    }
  }
  return true;
}

qx::CProcHead* ProcessingTest::ConfiguredRequest(int requestNr) const {
  qx::CProcHead* pRequest = m_pDriver->GetRequest(requestNr);
  pRequest->SetControl(Find("ImagingSubsystem/ImageRequestCtrl/Base").GetHandle());
  pRequest->ConfigureFromControl();
  return pRequest;
}

TapCaptureNode* ProcessingTest::Capture() const { return static_cast<TapCaptureNode*>(m_pDriver->GetHeadFuncObj()); }

qx::CTapSortFunc* ProcessingTest::TapSort() const {
  return dynamic_cast<qx::CTapSortFunc*>(m_pDriver->GetFuncObj(qx::fokTapSort));
}

RefusingNode* ProcessingTest::InsertRefusingNode(int afterKey) {
  auto pNode = std::make_unique<RefusingNode>(m_pDriver);
  // The raw pointer is taken before ownership moves to the driver, and is valid only as long as
  // that driver keeps the node. A driver built by Reopen does not contain it.
  RefusingNode* pRefusing = pNode.get();
  m_pDriver->InsertCustomFuncObject({std::move(pNode), afterKey, 90});
  return pRefusing;
}

// Switches the request mode for a single request and puts the previous value back even if that
// request was refused, so captures that follow run normally.
int ProcessingTest::UpdateBufferLayout() const {
  const CCompHandle mode = Find("ImagingSubsystem/ImageRequestCtrl/Base/Mode");
  const int previous = mode.ReadInt();
  mode.WriteInt(4);
  const int result = Single();
  mode.WriteInt(previous);
  return result;
}

} // namespace qxtest
