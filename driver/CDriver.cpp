// The driver core object: construction, teardown, settings, request controls and the two change handlers.
#include "driver/CDriver.h"

#include <algorithm>

#include "driver/CPropDataLock.h"
#include "driver/DeviceBase.h"
#include "driver/DriverMethodStubs.h"
#include "foundation/ComponentWalk.h"
#include "foundation/Eqx.h"

namespace qx {

// Sets up the driver core, takes it down again and serves its settings, request controls and
// requests. The constructor needs a non-null device, whose log writer it uses, and builds the
// property tree; the destructor and a failed construction share one cleanup routine. New settings
// are entered in the dictionaries from which request controls choose. The two change handlers turn
// an Eqx into a logged warning and a return code, while the creation functions let it pass to
// their caller.
CDriver::CDriver(DeviceBase* pDevice)
    : m_queueA(&m_waiter),
      m_queueB(&m_waiter),
      m_pWorkerThread(std::make_unique<CThread>()),
      m_pDevice(pDevice),
      m_pLogWriter(pDevice->GetLogWriter()),
      m_memMGR(pDevice->GetLogWriter()),
      m_instance(PointerRecord(this)) {
  m_pWorkerThread->SetPriority(3);
  ForgetPublishedStatistics();
  try {
    CreateTree();
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Exception while setting up the driver instance: %s(%d).\n", "qx::CDriver::CDriver",
                               e.GetMessage().c_str(), e.GetCode());
    }
    // The destructor does not run for an object whose constructor throws, so the cleanup is called
    // by hand before the exception goes on.
    CDriverCleanup();
    throw;
  }
}

CDriver::~CDriver() { CDriverCleanup(); }

void CDriver::CDriverCleanup() {
  // The board stops the worker before its teardown; a worker still running
  // here would use the requests destroyed below.
  if (m_pWorkerThread && m_pWorkerThread->IsRunning()) {
    StopWorkerThread();
  }
  // The function objects are destroyed before the requests, and the requests before the property
  // lists further down.
  for (auto& entry : m_funcObjMap) {
    entry.second.reset();
  }
  m_pHeadFuncObj = nullptr;
  m_pTailFuncObj = nullptr;
  {
    // No read of a request's state finds it from now on.
    CPropDataLock dataLock;
    m_requestsByState.clear();
  }
  if (m_stateCallback) {
    PropLibDeleteCallback(m_stateCallback, 1);
    // Nulled so that a repeated cleanup does not delete the callback twice.
    m_stateCallback = nullptr;
  }
  // Resetting keeps the slots: GetRequestCount still gives the old number afterwards, while
  // GetRequest returns null for each of them.
  for (auto& pRequest : m_requests) {
    pRequest.reset();
  }
  m_pLayoutRequest.reset();
  try {
    // The loop runs over pointers so that the members themselves are set to -1. Handles that are
    // -1, 0 or no longer valid have no list to delete and are just overwritten.
    for (CCompHandle* pRoot : {&m_hInvisibleRoot, &m_hDeviceRoot}) {
      const int h = pRoot->GetHandle();
      if (h != -1 && h != 0 && pRoot->IsValid()) {
        pRoot->DeleteList();
      }
      *pRoot = CCompHandle(-1);
    }
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeWarning("%s: Exception %s(%d).\n", "qx::CDriver::CDriverCleanup", e.GetMessage().c_str(),
                                 e.GetCode());
    }
  }
  // A try block of its own, so that an Eqx from deleting the lists does not keep the write
  // protection from being lifted.
  try {
    if (m_pDevice) {
      m_pDevice->SetPropertiesWriteProtected(false);
    }
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeWarning("%s: Exception %s(%d).\n", "qx::CDriver::CDriverCleanup", e.GetMessage().c_str(),
                                 e.GetCode());
    }
  }
  m_resultQueues.clear();
}

CCompHandle CDriver::ListEntry(const CCompHandle& list, int position) {
  // A handle carries the list ID in its upper 16 bits and the position in the lower ones: list 5,
  // position 3 gives 0x50003. The mask keeps a position from spilling into the list ID.
  const CCompHandle entry((list.GetListID() << 16) | (position & 0xFFFF));
  return entry.IsValid() ? entry : CCompHandle(-1);
}

CCompHandle CDriver::CreateDriverMethod(const CCompHandle& list, const std::string& name, MethodFunction function,
                                        unsigned flags, int position) {
  // Passes m_instance, the single record that the constructor made from this object's pointer, as
  // the method's instance data.
  return list.CreateMethod(name, function, &m_instance, 1, flags, position);
}

std::string CDriver::ReadDeviceString(int position) const {
  return m_pDevice->GetDeviceListEntry(position).ReadString();
}

int CDriver::ReadDeviceInt(int position) const { return m_pDevice->GetDeviceListEntry(position).ReadInt(); }

// ---------------------------------------------------------------------------------------------------------------
// Settings and request controls

CCompHandle CDriver::CreateRequestControl(const std::string& name, const std::string& baseName) {
  // An empty base name selects the template; any other name is looked up among the request
  // controls already in the container.
  const CCompHandle base =
      baseName.empty() ? m_hRequestCtrlTemplate : m_hRequestCtrlContainer.FirstChild().FindChild(baseName);
  return m_hRequestCtrlContainer.CreateDerivedList(base, name, -1);
}

CCompHandle CDriver::CreateSetting(const std::string& name, const std::string& baseName) {
  // The name goes into settings files and registry keys.
  CheckSettingName(name);
  const CCompHandle base = baseName.empty() ? m_hSettingTemplate : m_hSettingContainer.FirstChild().FindChild(baseName);
  const CCompHandle setting = m_hSettingContainer.CreateDerivedList(base, name, -1);
  if (!baseName.empty()) {
    // Entry 0 of the new list keeps the name of its base; a setting derived from the template
    // leaves the entry as inherited.
    ListEntry(setting, 0).WriteString(baseName);
  }
  // Has to be read before the entry is added, as the dictionary is no longer empty after that.
  const bool firstSetting = m_hRequestCtrlSetting.GetDictEntryCount() == 0;
  m_hRequestCtrlSetting.AddDictEntry(name, setting.GetHandle());
  if (firstSetting) {
    // Request controls select the first setting until told otherwise.
    m_hRequestCtrlSetting.WriteInt(setting.GetHandle());
  }
  // The second dictionary is optional: without a valid m_hSettingUsed the setting is entered only
  // in the request controls' one.
  if (m_hSettingUsed.IsValid()) {
    m_hSettingUsed.AddDictEntry(name, setting.GetHandle());
  }
  return setting;
}

int CDriver::DriverAOIPropChanged(int hAoiList) {
  try {
    CCompHandle changed(hAoiList);
    // The handler belongs to the list; it may be told the list or the entry that changed.
    const CCompHandle list = changed.GetType() == ctList ? changed : changed.ParentList();
    const IntQuad aoi = ReadIntQuad(list.FirstChild());
    // The four values become one line of text for the list, for example "X:0 Y:0 W:640 H:480".
    std::string text = "X:" + std::to_string(aoi.v[0]) + " Y:" + std::to_string(aoi.v[1]) +
                       " W:" + std::to_string(aoi.v[2]) + " H:" + std::to_string(aoi.v[3]);
    list.SetStringParam(25, text);
    return 0;
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeWarning("%s: Exception %s(%d)\n", "qx::CDriver::DriverAOIPropChanged", e.GetMessage().c_str(),
                                 e.GetCode());
    }
    return e.GetCode();
  }
}

int CDriver::DriverRequestControlPropChanged(int hMode) {
  try {
    const CCompHandle mode(hMode);
    // Hide flags of "Setting", "ResultQueue", "RequestToUse" per Mode.
    static const bool kHidden[5][3] = {
        {false, false, false}, // Manual
        {true, true, true},    // Live
        {true, true, true},    // Counting
        {false, false, false}, // Trial
        {false, true, true},   // UpdateBufferLayout
    };
    const int value = mode.ReadInt();
    // The value is used as a row index into the table. An unknown mode leaves the flags as they
    // are and still counts as success.
    if (value < 0 || value > 4) {
      return 0;
    }
    for (int i = 0; i < 3; ++i) {
      // Columns 0 to 2 of the table belong to positions 2 to 4. In mode 4 position 2 stays visible
      // while 3 and 4 are hidden; a position without an entry is skipped.
      const CCompHandle entry = mode.ChildAt(2 + i);
      if (entry.GetHandle() != -1) {
        entry.SetFlags(kHidden[value][i], cfInvisible);
      }
    }
    return 0;
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeWarning("%s: Exception %s(%d)\n", "qx::CDriver::DriverRequestControlPropChanged",
                                 e.GetMessage().c_str(), e.GetCode());
    }
    return e.GetCode();
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Virtual operations with an empty base behaviour

std::unique_ptr<CProcHead> CDriver::CreateProcHead(int hRequestList) {
  // The base version makes a plain CProcHead tied to this driver; ownership passes to the caller.
  return std::make_unique<CProcHead>(hRequestList, this);
}

void CDriver::CreateDeviceRequestInfo(int, TRequestInfoItems&) {}

int CDriver::OnSystemSettingsUpdated() { return 0; }

void CDriver::GetStoredListNames(std::vector<std::string>&) {}

void CDriver::SyncDeviceProperty(int, CProcHead*, bool) {}

// 256 << 20 is 268435456, which is 256 MiB counted in bytes.
uint64_t CDriver::GetMaxImageSize() const { return uint64_t{256} << 20; }

// ---------------------------------------------------------------------------------------------------------------
// Requests by number

int CDriver::GetRequestCount() const { return static_cast<int>(m_requests.size()); }

CProcHead* CDriver::GetRequest(int requestNr) const {
  // Negative numbers must be refused before the cast to size_t below, which would turn them into
  // huge indexes. Null can also come from a valid number whose slot has been reset, so callers
  // have to test the result.
  if (requestNr < 0 || requestNr >= GetRequestCount()) {
    return nullptr;
  }
  return m_requests[static_cast<size_t>(requestNr)].get();
}

} // namespace qx
