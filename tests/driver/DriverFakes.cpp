// Test doubles of the board and the processing steps.
#include "tests/driver/DriverFakes.h"

#include <algorithm>

#include "driver/ProcHeadFrameGrabber.h"

namespace qxtest {

// The function-local static is built on first use, so a fake can log at any time without depending
// on initialization order between source files. Entries accumulate across actions, which is why
// the chain tests remember the size first and read only from there.
std::vector<std::string>& CallLog() {
  static std::vector<std::string> log;
  return log;
}

bool LogContains(const std::string& entry) { return LogIndex(entry) >= 0; }

// Only a whole entry matches, so "mirror" does not find "mirror.prepare". Two indices can be
// compared to check order, but an event logged several times is represented by its earliest entry.
int LogIndex(const std::string& entry) {
  const auto& log = CallLog();
  auto it = std::find(log.begin(), log.end(), entry);
  return it == log.end() ? -1 : static_cast<int>(it - log.begin());
}

// ---------------------------------------------------------------------------------------------------------------

FakeDevice::FakeDevice(const FakeDeviceValues& values) : m_values(values) {
  // The host's device list holds the board's list, as in the framework.
  m_hHostList = CCompHandle(0).CreateList("FakeHostDevices", 0, 3, -1);
  m_hDeviceList = m_hHostList.CreateList(values.serial, 0, 3, -1);
  const CCompHandle& list = m_hDeviceList;
  // The last argument is the entry's position. It is given explicitly because the numbering has
  // gaps (3, 5 to 8 and 10 stay free), and IsWritable looks entries up by position, so a new entry
  // must not shift the others.
  list.CreateProperty("DeviceClass", qx::vtInt, 5, 1, "", 0).WriteInt(3);
  list.CreateProperty("Family", qx::vtString, 5, 1, "", 1).WriteString(values.family);
  list.CreateProperty("Product", qx::vtString, 5, 1, "", 2).WriteString(values.product);
  list.CreateProperty("Serial", qx::vtString, 5, 1, "", 4).WriteString(values.serial);
  list.CreateProperty("LoadSettings", qx::vtInt, 7, 1, "", 9).WriteInt(values.loadSettings);
  list.CreateProperty("InterfaceLayout", qx::vtInt, 7, 1, "", 11).WriteInt(1);
  list.CreateProperty("CustomDataDirectory", qx::vtString, 7, 1, "", 12).WriteString("");
  list.CreateProperty("DriverLib", qx::vtString, 21, 1, "", 13).WriteString("qxVANTIKORfg");
  list.CreateProperty("DefaultRequestCount", qx::vtInt, 7, 1, "", 14)
      .WriteInt(-100000, qx::ValueIndexMin)
      .WriteInt(100000, qx::ValueIndexMax)
      .WriteInt(values.defaultRequestCount);
  list.CreateProperty("ResultQueueCount", qx::vtInt, 7, 1, "", 15)
      .WriteInt(-100, qx::ValueIndexMin)
      .WriteInt(32, qx::ValueIndexMax)
      .WriteInt(values.resultQueueCount);
  list.CreateProperty("AllowUnrecommendedFeatures", qx::vtInt, 23, 1, "", 16).WriteInt(0);
  list.CreateProperty("AcquisitionStartStopBehaviour", qx::vtInt, 23, 1, "", 17).WriteInt(0);
  m_pLogWriter = std::make_unique<LogMsgWriter>("qxVANTIKOR0", "qxDebugFlags.qxd");
}

FakeDevice::~FakeDevice() {
  if (m_hHostList.IsValid()) {
    m_hHostList.DeleteList();
  }
}

void FakeDevice::SetPropertiesWriteProtected(bool protect) {
  CallLog().push_back(protect ? "device.protect" : "device.unprotect");
  DeviceBase::SetPropertiesWriteProtected(protect);
}

bool FakeDevice::IsWritable(int position) const {
  // Bit 0x2 is contained in 7 and 23 but not in 5 and 21, the values passed to CreateProperty in
  // the constructor.
  return (GetDeviceListEntry(position).GetIntParam(QXP_SEL_FLAGS_GET) & 0x2) != 0;
}

// ---------------------------------------------------------------------------------------------------------------

RecordingNode::RecordingNode(qx::CDriver* pDriver, std::string name) : CFuncObj(pDriver), m_name(std::move(name)) {
  // Uses the member because the parameter has already been moved from.
  CallLog().push_back(m_name + ".construct");
}

RecordingNode::~RecordingNode() { CallLog().push_back(m_name + ".destroy"); }

// The base call asks the predecessor before this node logs. A Prepare on the tail therefore leaves
// its ".prepare" entries in head-to-tail order, although the calls start at the other end.
int RecordingNode::Prepare(qx::CProcHead* pRequest) {
  const int result = CFuncObj::Prepare(pRequest);
  CallLog().push_back(m_name + ".prepare");
  // An upstream failure wins over this node's own m_prepareResult, so the caller sees the failure
  // nearest the head. The entry above is logged in either case.
  return result != 0 ? result : m_prepareResult;
}

// Logs before handing on, so entries follow the chain from the head. Without a successor the
// result is 0, which happens when a node is inserted behind the tail.
int RecordingNode::Execute(qx::CProcHead* pRequest) {
  CallLog().push_back(m_name + ".execute");
  return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
}

int RecordingNode::InstallBuffer(qx::CProcHead* pRequest) {
  CallLog().push_back(m_name + ".install");
  return CFuncObj::InstallBuffer(pRequest);
}

void RecordingNode::Close() { CallLog().push_back(m_name + ".close"); }

void RecordingNode::OnDriverReady() { CallLog().push_back(m_name + ".ready"); }

void RecordingNode::InitExternalListAccess() { CallLog().push_back(m_name + ".external"); }

std::unique_ptr<qx::CFuncObj::CFuncObjData> RecordingNode::CreateData() {
  // The serial is the count before the increment: asking a new node for data 3 creates serials 0
  // to 3 and leaves the count at 4.
  return std::make_unique<Data>(m_dataCreated++);
}

// ---------------------------------------------------------------------------------------------------------------

const char* RecordingStepFactory::StepName(qx::TProcessingStep step) {
  using S = qx::TProcessingStep;
  // These names become node names and have to match the ones the chain tests expect. Tap sort has
  // no case because the board driver creates that node itself. A value without a case yields "?".
  switch (step) {
  case S::DefectivePixels: return "defective";
  case S::DarkCurrent: return "dark";
  case S::FlatField: return "flat";
  case S::Mirror: return "mirror";
  case S::BayerConversion: return "bayer";
  case S::SoftScaler: return "scaler";
  case S::FormatConvert: return "format";
  case S::LUT: return "lut";
  case S::ColorTwist: return "twist";
  case S::GainOffsetKnee: return "gain";
  case S::Watermark: return "watermark";
  case S::ChannelSplit: return "split";
  }
  return "?";
}

std::unique_ptr<qx::CFuncObj> RecordingStepFactory::CreateStep(qx::TProcessingStep step, qx::CDriver* pDriver,
                                                               bool) {
  return std::make_unique<RecordingNode>(pDriver, StepName(step));
}

// ---------------------------------------------------------------------------------------------------------------

FakeBoardDriver::FakeBoardDriver(FakeDevice* pDevice) : CGrabberDriver(pDevice) {
  CallLog().push_back("board.construct");
  GetInfoList().FirstChild().ChildAt(6).WriteInt(65536);
  const FakeDeviceValues& values = pDevice->Values();
  CreateFuncObjChain(values.makeCaptureNode ? values.makeCaptureNode(this)
                                            : std::make_unique<RecordingNode>(this, "capture"),
                     false);
  // With a capture node of its own the chain runs in several threads: its
  // tap-sort step then only hands requests on, like the built-in steps.
  std::unique_ptr<qx::CFuncObj> pTapSort;
  if (values.makeCaptureNode) {
    pTapSort = std::make_unique<qx::CPassThroughFunc>(this);
  } else {
    pTapSort = std::make_unique<RecordingNode>(this, "tapsort");
  }
  // Has to come after CreateFuncObjChain, since the new node is linked behind the flat-field node.
  // A node whose position is unknown, or whose key is already in use, is destroyed instead of
  // linked.
  InsertCustomFuncObject({std::move(pTapSort), qx::fokFlatField, qx::fokTapSort});
  CreateDefRequest(m_hSettingTemplate, m_hRequestTemplate);
  CreateSystemSettings(8, m_hDriverData.GetHandle());
  CreateDeviceSetting(m_hDeviceSpecificData.GetHandle());
  m_hBaseSetting = CreateSetting("Base", "");
  if (values.dmaSize > 0) {
    constexpr int kAlignment = 65536;
    // std::aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up:
    // 100000 becomes 2 * 65536 = 131072. The memory manager is still told the unrounded dmaSize.
    const size_t size = (static_cast<size_t>(values.dmaSize) + kAlignment - 1) / kAlignment * kAlignment;
    m_pDMAMemory.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, size)));
    m_memMGR.SetPoolAlignment(kAlignment);
    m_memMGR.CreateBase(m_hImagingSubsystem.GetHandle(), m_hInvisibleRoot.GetHandle());
    m_memMGR.InitDMAMemory(m_pDMAMemory.get(), values.dmaSize, kAlignment, 1);
    m_memMGR.RegisterUpdateHandler(m_hCallbacks.GetHandle());
    m_memMGR.SetHeaderSize(values.requestHeaderSize);
  }
  UpdateRequestArray();
  // Started only once the chain and the request array exist, because the worker runs concurrently
  // with the rest of this constructor.
  if (values.startWorker) {
    StartWorkerThread();
  }
  AutoLoadSettings();
  NotifyFuncObjectsReady();
  // Called on the head alone. RecordingNode's version logs without forwarding, so a recording head
  // is the only node to log ".external" here.
  m_pHeadFuncObj->InitExternalListAccess();
  m_hSystem.AttachChangeHandler(m_hDriverUpdateSystemSettings);
  CallLog().push_back("board.ready");
}

FakeBoardDriver::~FakeBoardDriver() {
  CallLog().push_back("board.abort");
  // The worker stops before the nodes are closed, so it cannot be working with a node during its
  // Close. "board.destroy" is logged before the members and base classes are destroyed.
  StopWorkerThread();
  CloseAllFuncObjects();
  CallLog().push_back("board.destroy");
}

void FakeBoardDriver::CreateDeviceRequestInfo(int hRequestTemplate, qx::TRequestInfoItems& items) {
  AddCameraOutputUsedInfo(hRequestTemplate, items);
}

void FakeBoardDriver::CreateDeviceSetting(int) { CallLog().push_back("board.devicesetting"); }

void FakeBoardDriver::SyncDeviceProperty(int, qx::CProcHead*, bool reset) {
  if (!reset) {
    GetStatisticsProperty(spLostImagesCount).WriteInt(PublishedStatistics().lostFrames);
  }
}

void FakeBoardDriver::TakeRequest(int n) {
  // Held across both steps, so a thread taking the same lock never sees the request off the free
  // list but not yet Ready.
  qx::CCriticalSectionLock lock(m_requestListLock);
  qx::CProcHead* pRequest = GetRequest(n);
  // Erasing does nothing if the request is not in the free list; the state change below is still
  // carried out.
  m_freeRequests.erase(std::remove(m_freeRequests.begin(), m_freeRequests.end(), pRequest), m_freeRequests.end());
  pRequest->SetState(qx::rsReady, qx::rsIdle, true);
}

// The caller receives only the handle, not the object; the teardown above runs when the driver is
// deleted.
int FakeDriverInit(FakeDevice* pDevice) {
  auto* pDriver = new FakeBoardDriver(pDevice);
  return pDriver->GetDriverData().GetHandle();
}

} // namespace qxtest
