// The board driver object: construction in the board's order, the memory manager on the board's DMA memory, teardown.
#include "board/CVantikor.h"

#include "board/CVantikorCLFunc.h"
#include "board/DeviceVANTIKOR.h"
#include "board/KernelMessageEntry.h"
#include "board/ProcHeadVANTIKOR.h"
#include "processing/ProcessingSteps.h"
#include "sdi/CVantikorHDSDIFunc.h"

namespace qx {

namespace {

// Positions and values in the driver's property lists; the entry at this position receives the
// alignment that InitializeMemoryMGR is also called with.
constexpr int kInfoCaptureBufferAlignment = 6;
constexpr int kStatePresent = 1;
constexpr int kDeviceSpecificDataPosition = 8;

const char* const kDefaultFirmwareMessage =
    "The currently used firmware version complies to the default firmware. This firmware is used only for booting "
    "the vantikor with a broken user flash. Please check the position of dip-switch S1. This switch should be set to "
    "position 'User'.";

} // namespace

// The module is created in the initializer list, before the try block, because the failure path
// calls ShutdownDevice, which uses it without a null check.
CVantikor::CVantikor(DeviceVANTIKOR& device)
    : CGrabberDriver(&device), m_device(device), m_pModule(std::make_unique<CVantikorModule>()) {
  try {
    Construct();
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Exception while setting up the driver instance: %s(%d).\n", "qx::CVantikor::CVantikor",
                               e.GetMessage().c_str(), e.GetCode());
    }
    // C++ does not run the destructor of an object whose constructor throws, so the teardown is
    // called here. It must cope with any stage of Construct, including one before the worker or
    // the memory manager exists.
    ShutdownDevice();
    throw;
  }
}

// The order matters: the node needs the open module, the settings and the memory manager need the
// node at the head of the chain, and the worker starts after all of them.
void CVantikor::Construct() {
  static const char* const kWhere = "qx::CVantikor::CVantikor";
  // Version 0 marks the boot-only firmware. Such a board is refused before its kernel device is
  // opened.
  if (ReadDeviceInt(DeviceBase::dlFirmwareVersion) == 0) {
    if (m_pLogWriter) m_pLogWriter->writeError("%s: %s\n", kWhere, kDefaultFirmwareMessage);
    throw Eqx(kDefaultFirmwareMessage, kDefaultFirmware);
  }
  if (!m_device.OpenKernelDevice(*m_pModule)) {
    const std::string message = "The kernel device of board " + ReadDeviceString(DeviceBase::dlSerial) +
                                " (device ID " + std::to_string(ReadDeviceInt(DeviceBase::dlDeviceID)) +
                                ") cannot be opened";
    if (m_pLogWriter) m_pLogWriter->writeError("%s: ERROR!!! %s.\n", kWhere, message.c_str());
    throw Eqx(message, kKernelDeviceNotOpened);
  }
  ListEntry(m_hInfo, kInfoCaptureBufferAlignment).WriteInt(kCaptureBufferAlignment);

  std::unique_ptr<CVantikorFuncBase> pNode;
  // Any ID without a case of its own gets the node with the on-board processor, whose constructor
  // boots that processor and throws when the boot fails or the firmware is below 54.
  switch (m_device.GetPCIDeviceID()) {
  case vantikor::kPciDeviceCameraLinkE: pNode = std::make_unique<CVantikorCLFunc>(this, m_pModule.get()); break;
  case vantikor::kPciDeviceHdSdi: pNode = std::make_unique<CVantikorHDSDIFunc>(this, m_pModule.get()); break;
  default: pNode = std::make_unique<CVantikorCLFunc2>(this, m_pModule.get()); break;
  }
  // Taken before pNode is moved into the chain, after which pNode is empty; StartAcquisition below
  // still needs to reach the node.
  CVantikorFuncBase& node = *pNode;
  RegisterProcessingSteps();
  CreateFuncObjChain(std::move(pNode), false);
  // Needs the finished chain and must precede the start of the thread, which would otherwise run a
  // chain that is still being changed.
  InsertTapSortStep(*this);
  // The thread calls the node's virtual operations and runs the chain: both are complete from here on.
  node.StartAcquisition();
  CreateDefRequest(m_hSettingTemplate, m_hRequestTemplate);
  CreateSystemSettings(kDeviceSpecificDataPosition, m_hDriverData.GetHandle());
  CreateDeviceSetting(m_hDeviceSpecificData.GetHandle());
  m_hBaseSetting = CreateSetting("Base", "");
  // The result is ignored on purpose: a board without mapped memory is no failure, and the manager
  // then only gets its heap alignment.
  InitializeMemoryMGR(kCaptureBufferAlignment);
  UpdateRequestArray();
  StartWorkerThread();
  AutoLoadSettings();
  NotifyFuncObjectsReady();
  // Reached only when no earlier step has thrown, so a board that failed to open is not marked
  // present here.
  m_hInfoState.WriteInt(kStatePresent);
  if (m_pHeadFuncObj) m_pHeadFuncObj->InitExternalListAccess();
  // Attached as the last step, after the settings have been created and loaded.
  m_hSystem.AttachChangeHandler(m_hDriverUpdateSystemSettings);
}

// The nodes were given a plain pointer to the module, so it is released only after ShutdownDevice
// has closed them.
CVantikor::~CVantikor() {
  ShutdownDevice();
  m_pModule.reset();
}

// One structure serves as input and output, so the caller's value and size are sent along and then
// overwritten with whatever it holds afterwards. Look at the result before using either.
bool CVantikor::QueryBoardMemory(uint32_t command, uint64_t& value, uint32_t& size) {
  vantikor::BoardInfoQuery query{command, 0, value, size, 0};
  uint32_t bytes = 0;
  m_pModule->deviceIoControl(vantikor::IoctlBoardInfo, &query, sizeof query, &query, sizeof query, &bytes);
  value = query.value;
  size = query.size;
  // The byte count decides, not the control's own result. It starts at 0, so a control that fails
  // without writing it counts as no answer.
  return bytes != 0;
}

bool CVantikor::InitializeMemoryMGR(int alignment) {
  uint64_t value = 0;
  uint32_t size = 0;
  uint32_t memorySize = 0;
  // The size must come as a 4-byte value; with any other answer memorySize stays 0 and the board
  // counts as having no memory.
  if (QueryBoardMemory(vantikor::kQuerySharedMemSize, value, size) && size == 4) memorySize = static_cast<uint32_t>(value);
  void* pAddress = nullptr;
  // value and size still hold the first answer here, so the address is taken only from a
  // successful query with 8 bytes and a non-null value.
  if (QueryBoardMemory(vantikor::kQuerySharedMemAddress, value, size) && size == 8 && value != 0) {
    pAddress = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
  }
  // Both parts are needed: an address without a size, or a size without an address, leaves the
  // manager on the heap.
  m_boardMemory = pAddress != nullptr && memorySize != 0 ? 1 : 0;
  if (m_boardMemory) {
    m_memMGR.SetPoolAlignment(alignment);
  } else {
    m_memMGR.SetHeapAlignment(alignment);
  }
  if (m_pLogWriter) {
    m_pLogWriter->writeInformation("%s: query MemoryManager: userVirtualAddress 0x%p, memory size 0x%x(%u) bytes\n",
                                   "qx::CVantikor::InitializeMemoryMGR", pAddress, memorySize, memorySize);
  }
  // False on a first call without board memory; true if an earlier call had already set the
  // manager up.
  if (!m_boardMemory) return m_memoryManagerSet;
  m_memMGR.CreateBase(m_hImagingSubsystem.GetHandle(), m_hInvisibleRoot.GetHandle());
  m_memMGR.InitDMAMemory(pAddress, static_cast<int>(memorySize), alignment, 1);
  m_memMGR.RegisterUpdateHandler(m_hCallbacks.GetHandle());
  // Gives null when the chain's head is missing or of another type; the fixed header size is used
  // then.
  auto* pHead = dynamic_cast<CVantikorFuncBase*>(m_pHeadFuncObj);
  m_memMGR.SetHeaderSize(pHead ? pHead->GetRequestHeaderSize(CVantikorFuncBase::CVantikorData())
                               : CVantikorFuncBase::kRequestHeaderSize);
  // From here on GetMaxImageSize reports the DMA size, and ShutdownDevice knows that it has memory
  // to release.
  m_memoryManagerSet = true;
  return true;
}

// Used by the destructor and by a failed construction, so the worker and the memory manager are
// checked before they are touched.
void CVantikor::ShutdownDevice() {
  uint32_t bytes = 0;
  // Comes first so that the board stops its transfers before requests and memory are taken back.
  // The result is not looked at; the teardown goes on either way.
  m_pModule->deviceIoControl(vantikor::IoctlAbort, nullptr, 0, nullptr, 0, &bytes);
  // Every request still in the device comes back (aborted), and every request waiting in a queue or a result
  // queue is returned, before the worker stops: nothing is left half-way.
  if (m_pWorkerThread && m_pWorkerThread->IsRunning()) ImageRequestReset(0, 0);
  if (m_memoryManagerSet) {
    // Cleared before the release, so a second call does not release again and GetMaxImageSize
    // returns to the driver core's limit.
    m_memoryManagerSet = false;
    uint64_t value = 0;
    uint32_t size = 0;
    QueryBoardMemory(vantikor::kQuerySharedMemRelease, value, size);
  }
  // Only now, because the request reset above is done while the worker is still running.
  StopWorkerThread();
  CloseAllFuncObjects();
}

// The caller owns the new object, which keeps working with this driver through the pointer passed
// in.
std::unique_ptr<CProcHead> CVantikor::CreateProcHead(int hRequestList) {
  return std::make_unique<ProcHeadVANTIKOR>(hRequestList, this);
}

void CVantikor::CreateDeviceRequestInfo(int hRequestTemplate, TRequestInfoItems& items) {
  AddCameraOutputUsedInfo(hRequestTemplate, items);
  // The request's info list is entry 3 of the template, and both counters are added to it.
  const CCompHandle info = ListEntry(CCompHandle(hRequestTemplate), 3);
  for (const auto& [position, name] : {std::pair<int, const char*>{ProcHeadVANTIKOR::kInfoTriggerCounterAcquisitionStart,
                                                                   "TriggerCounterAcquisitionStart"},
                                       {ProcHeadVANTIKOR::kInfoTriggerCounterFrameStart, "TriggerCounterFrameStart"}}) {
    // The same position places the property in the list and keys its record in items, so the two
    // must stay equal.
    info.CreateProperty(name, vtInt64, 5, 1, "", position).WriteInt64(0);
    items[position] = TRequestInfoItem{name, 7, 0, nullptr};
  }
}

void CVantikor::SyncDeviceProperty(int, CProcHead*, bool reset) {
  const int pci = m_device.GetPCIDeviceID();
  // Nothing is written on a reset or for device IDs other than 0, 1 and 32; on those boards this
  // method leaves the lost-image count alone.
  if (reset || (pci != 0 && pci != 1 && pci != 32)) return;
  // Writes the published total over the old value rather than adding to it, so repeated calls do
  // not count a frame twice.
  GetStatisticsProperty(spLostImagesCount).WriteInt(PublishedStatistics().lostFrames);
}

uint64_t CVantikor::GetMaxImageSize() const {
  return m_memoryManagerSet ? static_cast<uint64_t>(m_memMGR.GetDMASize()) : CDriver::GetMaxImageSize();
}

void CVantikor::CreateDeviceSetting(int hDeviceSpecificData) {
  // The cast also gives null for an empty chain. That is logged, not thrown, so construction
  // continues without the hardware settings.
  if (auto* pHead = dynamic_cast<CVantikorFuncBase*>(m_pHeadFuncObj)) {
    pHead->CreateHardwareSettings(hDeviceSpecificData);
  } else if (m_pLogWriter) {
    m_pLogWriter->writeError("%s: ERROR! Invalid device function pointer.\n", "qx::CVantikor::CreateDeviceSetting");
  }
}

} // namespace qx
