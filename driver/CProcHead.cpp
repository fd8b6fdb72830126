// One image request: construction, state changes, results, configuration and request information.
#include "driver/CProcHead.h"

#include "driver/CDriver.h"
#include "driver/CImageBuffer.h"
#include "driver/CPropDataLock.h"

namespace qx {

namespace {

// Positions inside "Info" of the values the request caches.
enum : int {
  ipFrameNr = 0,
  ipTimeStamp_us = 1,
  // Has no cached member: ConfigureFromControl writes this entry directly when the request gets
  // another setting.
  ipSettingUsed = 2,
  ipFrameID = 3,
  ipExposeStart_us = 4,
  ipExposeTime_us = 5,
  ipGain_dB = 6,
  ipVideoChannel = 7,
  ipMissingData_pc = 8,
};

// Selector 15: the library's change stamp of a component.
int64_t ChangeStamp(const CCompHandle& h) { return h.GetParam(15).v.l; }

CCompHandle EntryOf(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

} // namespace

// The request number is the low 16 bits of the list handle: 0x00120005 gives 5.
CProcHead::CProcHead(int hRequestList, CDriver* pDriver)
    : m_hList(hRequestList), m_hState(-1), m_hResult(-1), m_hInfo(-1), m_pDriver(pDriver),
      m_requestNr(hRequestList & 0xFFFF) {
  for (auto& pTimer : m_timers) {
    pTimer = std::make_unique<CPerformanceTimer>();
  }
  const CCompHandle list(hRequestList);
  m_hState = EntryOf(list, 0);
  m_hResult = EntryOf(list, 1);
  m_hInfo = EntryOf(list, 3).FirstChild();
  // The caches start from the values already in the entries, so the changed mask can start at 0
  // and SetResult and SetState compare against what is really there.
  m_frameNr = InfoEntry(ipFrameNr).ReadInt64();
  m_timeStamp_us = InfoEntry(ipTimeStamp_us).ReadInt64();
  m_frameID = InfoEntry(ipFrameID).ReadInt64();
  m_exposeStart_us = InfoEntry(ipExposeStart_us).ReadInt();
  m_exposeTime_us = InfoEntry(ipExposeTime_us).ReadInt();
  m_gain_dB = InfoEntry(ipGain_dB).ReadDouble();
  m_videoChannel = InfoEntry(ipVideoChannel).ReadInt();
  m_missingData_pc = InfoEntry(ipMissingData_pc).ReadDouble();
  m_cachedResult = m_hResult.ReadInt();
  m_state = m_hState.ReadInt();
  m_publishedState = m_state;
  m_pImageBuffer = std::make_unique<CImageBuffer>(pDriver->GetImageBufferTemplate(), list, "Image",
                                                  pDriver->GetLogWriter());
  const CCompHandle settingTemplate = pDriver->GetSettingTemplate();
  const CCompHandle requestInfo = CCompHandle::FindComponent(settingTemplate, "RequestInfo");
  // Only the position is kept, not the handle, because each setting has its own "RequestInfo"; it
  // is looked up by this position in whichever setting the request uses.
  m_infoSwitchPosition = requestInfo.GetHandle() == -1 ? -1 : (requestInfo.GetHandle() & 0xFFFF);
}

CProcHead::~CProcHead() = default;

CCompHandle CProcHead::InfoEntry(int index) const { return m_hInfo.ChildAt(index); }

// The mask alone decides what is written: a member changed without its bit stays unpublished until
// the bit is set.
void CProcHead::UpdateRequestInfo() {
  if (m_changedMask & ricFrameNr) InfoEntry(ipFrameNr).WriteInt64(m_frameNr);
  if (m_changedMask & ricTimeStamp_us) InfoEntry(ipTimeStamp_us).WriteInt64(m_timeStamp_us);
  if (m_changedMask & ricFrameID) InfoEntry(ipFrameID).WriteInt64(m_frameID);
  if (m_changedMask & ricExposeStart_us) InfoEntry(ipExposeStart_us).WriteInt(m_exposeStart_us);
  if (m_changedMask & ricExposeTime_us) InfoEntry(ipExposeTime_us).WriteInt(m_exposeTime_us);
  if (m_changedMask & ricGain_dB) InfoEntry(ipGain_dB).WriteDouble(m_gain_dB);
  if (m_changedMask & ricVideoChannel) InfoEntry(ipVideoChannel).WriteInt(m_videoChannel);
  if (m_changedMask & ricMissingData_pc) InfoEntry(ipMissingData_pc).WriteDouble(m_missingData_pc);
  m_changedMask = 0;
}

int CProcHead::SetState(int newState, int expected, bool force) {
  CCriticalSectionLock lock(m_lock);
  const int old = m_state.load();
  // A forced change goes on despite the mismatch, but the return value below is still -1, so the
  // caller can tell that the old state was another one.
  if (old != expected && !force) {
    return -1;
  }
  // The written state and the state change together for the read callback.
  CPropDataLock dataLock;
  // The written state can lag behind m_state, since ClaimState and MoveState do not write it, so
  // the two are compared separately. If ClaimState moved 0 to 1 and SetState now goes back to 0,
  // the entry still holds 0 and nothing is written, yet m_state changes.
  if (m_publishedState != newState) {
    m_hState.WriteInt(newState);
    m_publishedState = newState;
  }
  if (old != newState) {
    m_state = newState;
    if (newState == rsBeingConfigured) {
      m_pImageBuffer->SetUserBufferWritable(true);
    } else if (old == rsBeingConfigured) {
      m_pImageBuffer->SetUserBufferWritable(false);
    }
  }
  return old == expected ? 0 : -1;
}

int CProcHead::ClaimState(int newState, int expected) {
  CCriticalSectionLock lock(m_lock);
  if (m_state.load() != expected) {
    return -1;
  }
  m_state = newState;
  return 0;
}

void CProcHead::MoveState(int newState) {
  CCriticalSectionLock lock(m_lock);
  m_state = newState;
}

void CProcHead::PublishStateHeld() {
  // Loaded once, so the value written and the value remembered are the same even if another thread
  // moves the state in between; this method does not take the request's lock.
  const int state = m_state.load();
  if (m_publishedState != state) {
    m_hState.WriteInt(state);
    m_publishedState = state;
  }
}

void CProcHead::Complete(int result) {
  // The result is stored before the mark, and the release on the mark pairs with the acquire in
  // ClaimCompletion, so whoever claims the completion also sees its result.
  m_completionResult.store(result, std::memory_order_relaxed);
  m_completionMark.store(kCompletionUnpublished, std::memory_order_release);
}

bool CProcHead::ClaimCompletion() {
  int expected = kCompletionUnpublished;
  // The receiver and a reader of "State" may both try this; the exchange lets one of them through,
  // and the other gets false and must not publish.
  return m_completionMark.compare_exchange_strong(expected, kCompletionClaimed, std::memory_order_acq_rel);
}

void CProcHead::PublishCompletion() {
  m_completionMark.store(kCompletionPublished, std::memory_order_release);
  SetResult(m_completionResult.load(std::memory_order_relaxed));
  UpdateRequestInfo();
  m_pImageBuffer->UpdateProps();
}

void CProcHead::PublishCompletionIfReady() {
  // The state is tested first, so a completion is not claimed in the time between Complete and the
  // change to Ready.
  if (m_state.load() == rsReady && ClaimCompletion()) {
    PublishCompletion();
  }
}

bool CProcHead::HasCompletionToPublish() const {
  // An image without a layout is described as empty when it is published.
  return m_completionResult.load(std::memory_order_relaxed) != m_cachedResult || HasInfoToPublish() ||
         m_pImageBuffer->GetDirtyBits() != 0 || m_pImageBuffer->GetImageLayout() == nullptr;
}

void CProcHead::SetResult(int result) {
  if (result != m_cachedResult) {
    m_hResult.WriteInt(result);
    m_cachedResult = result;
  }
}

void CProcHead::SetControl(int hControl) { m_hControl = hControl; }

int CProcHead::GetControlMode() const { return EntryOf(CCompHandle(m_hControl), 0).ReadInt(); }

void CProcHead::ConfigureFromControl() {
  const CCompHandle control(m_hControl);
  TRequestControlValues values;
  values.hControl = m_hControl;
  values.setting = EntryOf(control, 2).ReadInt();
  values.resultQueue = EntryOf(control, 3).ReadInt();
  // TakeQueuedValues stores the mode again, so passing the kept one leaves the mode from queueing
  // in force even if the control's "Mode" has changed since.
  values.mode = m_queuedMode;
  ConfigureFromControl(values);
}

void CProcHead::ConfigureFromControl(const TRequestControlValues& values) {
  const CCompHandle setting(values.setting);
  m_settingChanged = false;
  const CCompHandle first = setting.FirstChild();
  if (!(first == m_hSetting)) {
    InfoEntry(ipSettingUsed).WriteInt(setting.GetHandle());
    m_hSetting = first;
    m_hSettingImageProcessing = first.ChildAt(3);
    m_hSettingImageDestination = first.ChildAt(4);
    m_hSettingImageProcessingFirst =
        m_hSettingImageProcessing.GetHandle() == -1 ? CCompHandle(-1) : m_hSettingImageProcessing.FirstChild();
    // Stamps belong to one component, so the old setting's stamp says nothing about the new one;
    // -1 keeps a chance match from hiding the change.
    m_settingChangeMark = -1;
    m_settingChanged = true;
  }
  const int64_t mark = ChangeStamp(setting);
  if (mark != m_settingChangeMark) {
    m_settingChangeMark = mark;
    m_settingChanged = true;
    const CCompHandle switches = first.ChildAt(m_infoSwitchPosition);
    if (switches.GetHandle() != -1) {
      // The setting's stamp moves for other edits too. The switches have a stamp of their own,
      // which saves walking through them when only something else changed.
      const int64_t switchMark = ChangeStamp(switches);
      if (switchMark != m_infoSwitchMark) {
        ApplyInfoSwitches();
        m_infoSwitchMark = switchMark;
      }
    }
  }
  TakeQueuedValues(values);
}

CProcHead::TSettingView CProcHead::ViewSetting(int hSetting) {
  TSettingView view;
  try {
    const CCompHandle setting(hSetting);
    view.first = setting.FirstChild();
    view.mark = ChangeStamp(setting);
  } catch (const Eqx&) {
    // An empty view has mark -1, which ConfigureUnchanged refuses, so the caller falls back to the
    // full configuration.
    view = TSettingView();
  }
  return view;
}

bool CProcHead::ConfigureUnchanged(const TRequestControlValues& values, const TSettingView& view) {
  // The test for -1 is needed because a request that was never configured also holds -1 for both
  // its mark and its setting, and would otherwise match an empty view.
  if (view.mark == -1 || view.mark != m_settingChangeMark || !(view.first == m_hSetting)) {
    return false;
  }
  m_settingChanged = false;
  TakeQueuedValues(values);
  return true;
}

void CProcHead::TakeQueuedValues(const TRequestControlValues& values) {
  m_resultQueue = values.resultQueue;
  m_queuedMode = values.mode;
  m_pendingOutputBuffers = 0;
  m_userBufferInstalled = false;
  m_scalerConfigured = false;
}

void CProcHead::ApplyInfoSwitches() {
  const CCompHandle switches = m_hSetting.ChildAt(m_infoSwitchPosition);
  if (switches.GetHandle() == -1 || switches.GetEntryCount() == 0) {
    return;
  }
  for (CCompHandle sw = switches.FirstChild(); sw.GetHandle() != -1 && sw.IsValid(); sw = sw.NextSibling()) {
    // A switch and its "Info" entry share a position, taken from the low 16 bits of the switch's
    // handle. Switches without an entry there are passed over.
    const CCompHandle entry = InfoEntry(sw.GetHandle() & 0xFFFF);
    if (entry.GetHandle() == -1) {
      continue;
    }
    // A switch value of 1 clears the invisible flag; any other value sets it.
    entry.SetFlags(sw.ReadInt() != 1, cfInvisible);
  }
}

void CProcHead::IntersectFormats(const std::set<int>& supported, std::vector<int>& scratch) {
  // The old list is copied to the caller's scratch vector so the member can be refilled in the
  // same order: candidates 4, 1, 7 with 1 and 4 supported become 4, 1. With no match the list ends
  // empty.
  scratch = m_candidateFormats;
  m_candidateFormats.clear();
  for (int format : scratch) {
    if (supported.count(format) != 0) {
      m_candidateFormats.push_back(format);
    }
  }
}

bool CProcHead::HasFormatYUV422Packed() const {
  for (int format : m_candidateFormats) {
    if (format == 4) {
      return true;
    }
  }
  return false;
}

} // namespace qx
