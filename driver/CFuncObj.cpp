// The node of the processing chain: base behaviour and per-request data.
#include "driver/CFuncObj.h"

#include "driver/CDriver.h"
#include "driver/StoredListAccess.h"

namespace qx {

// Gives the nodes of a doubly linked chain their default behaviour. Prepare and Unprepare travel
// towards the predecessor and InstallBuffer towards the successor, ending where no neighbour is
// set. The remaining hooks mostly do nothing and report success, while GetData creates each
// request's data on first use.
CFuncObj::CFuncObj(CDriver* pDriver) : m_pDriver(pDriver) {}

CFuncObj::~CFuncObj() = default;

int CFuncObj::Prepare(CProcHead* pRequest) {
  return m_pPredecessor ? m_pPredecessor->Prepare(pRequest) : 0;
}

void CFuncObj::Unprepare(CProcHead* pRequest) {
  if (m_pPredecessor) {
    m_pPredecessor->Unprepare(pRequest);
  }
}

int CFuncObj::ExecuteNoAcquisition(CProcHead* pRequest) { return Execute(pRequest); }

int CFuncObj::InstallBuffer(CProcHead* pRequest) {
  return m_pSuccessor ? m_pSuccessor->InstallBuffer(pRequest) : 0;
}

int CFuncObj::SaveSettings(int hList, const std::string& name, int flags, int scope) {
  StoreList(CCompHandle(hList), name, flags, scope);
  return 0;
}

int CFuncObj::LoadSettings(int hList, const std::string& name, int flags, int scope) {
  // Loading adds the flag 0x8000 to the caller's flags; saving passes them on unchanged.
  LoadStoredList(CCompHandle(hList), name, flags | 0x8000, scope);
  return 0;
}

LogMsgWriter* CFuncObj::GetLogWriter() const { return m_pDriver ? m_pDriver->GetLogWriter() : nullptr; }

void CFuncObj::Close() {}

void CFuncObj::OnDriverReady() {}

bool CFuncObj::IsReady() { return true; }

void CFuncObj::InitExternalListAccess() {}

int CFuncObj::DeviceControl(int, ValSlot*, int) { return 0; }

int CFuncObj::UnlockRequest(CProcHead*) { return 0; }

void CFuncObj::OnQueueEmpty() {}

// Request -1 selects one shared default object, and other negative numbers yield null. The lock
// covers lookup and creation, not the later use of the returned pointer.
CFuncObj::CFuncObjData* CFuncObj::GetData(int requestNr) {
  std::lock_guard<std::mutex> lock(m_dataLock);
  if (requestNr == -1) {
    // A separate flag is tested, not the pointer, so CreateData runs once here even if it returns
    // null.
    if (!m_defaultDataCreated) {
      m_pDefaultData = CreateData();
      m_defaultDataCreated = true;
    }
    return m_pDefaultData.get();
  }
  if (requestNr < 0) {
    return nullptr;
  }
  const auto index = static_cast<size_t>(requestNr);
  // Fills all slots up to the index: request 3 on an empty vector creates data for 0 to 3.
  while (m_data.size() <= index) {
    m_data.push_back(CreateData());
  }
  return m_data[index].get();
}

} // namespace qx
