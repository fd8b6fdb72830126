// One image request: qx::CProcHead, its states, results and information items.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/CImageLayout2D.h"
#include "driver/CRequestControlCache.h"
#include "foundation/CCompHandle.h"
#include "foundation/CCriticalSection.h"
#include "foundation/CPerformanceTimer.h"

namespace qx {

class CDriver;
class CImageBuffer;

// Values of a request's "State".
enum TRequestState : int {
  rsIdle = 0,
  rsWaiting = 1,
  rsCapturing = 2,
  rsReady = 3,
  rsBeingConfigured = 4,
};

// Values of a request's "Result".
enum TRequestResult : int {
  rrOK = 0,
  rrTimeout = 1,
  rrError = 2,
  rrRequestAborted = 3,
  rrFrameIncomplete = 4,
  rrDeviceAccessLost = 5,
  rrInconsistentBufferContent = 6,
  rrFrameCorrupt = 7,
  rrUnprocessibleRequest = static_cast<int>(0x80000000u),
  rrNoBufferAvailable = static_cast<int>(0x80000001u),
  rrNotEnoughMemory = static_cast<int>(0x80000002u),
  rrCameraNotSupported = static_cast<int>(0x80000005u),
};

// Bits of the request's changed mask: which information values changed since
// the last UpdateRequestInfo.
enum TRequestInfoChanged : uint32_t {
  ricFrameID = 0x01,
  ricFrameNr = 0x02,
  ricExposeTime_us = 0x04,
  ricExposeStart_us = 0x08,
  ricTimeStamp_us = 0x10,
  ricGain_dB = 0x20,
  ricMissingData_pc = 0x40,
  ricVideoChannel = 0x80,
};

// One request-information item: the entry of the request template's "Info"
// at the item's position, and the switch that every setting's "RequestInfo"
// publishes for it at the same position.
struct TRequestInfoItem {
  std::string name;
  int switchFlags = 7;   // creation flags of the switch
  int switchDefault = 0; // 0 "Off", 1 "On"
  void* pUser = nullptr; // pointer attribute of the switch
};
// Items by position in "Info".
using TRequestInfoItems = std::map<int, TRequestInfoItem>;

// One request: its published list "Entry <n>" below "Requests" (or the
// layout-only "CurrentRequestLayout"), its state machine, result, information
// values, layouts and per-capture bookkeeping. Owned by the driver (created
// through CreateProcHead). State is changed only under the request's own
// lock, which is taken after the driver's request-list lock and before the
// library's data lock; the request keeps the value it last wrote (only the
// driver writes "State"), so a state change reads nothing back. The other fields belong to whichever thread currently
// handles the request: the application thread while it queues and configures
// it, the worker, the capture node's thread after capture.
class CProcHead {
public:
  CProcHead(int hRequestList, CDriver* pDriver);
  CProcHead(const CProcHead&) = delete;
  CProcHead& operator=(const CProcHead&) = delete;
  virtual ~CProcHead();

  // Writes the information values whose changed bit is set, then clears the
  // mask. Derived requests call the base first.
  virtual void UpdateRequestInfo();
  // Whether UpdateRequestInfo would write anything. Derived requests add
  // their own values.
  virtual bool HasInfoToPublish() const { return m_changedMask != 0; }

  // Under the request's lock: when State is `expected` (or `force` is set)
  // writes `newState` if it differs. Returns 0 when the old state was the
  // expected one, else -1 (and without force nothing changes).
  int SetState(int newState, int expected, bool force);
  // Under the request's lock: when State is `expected`, moves it to
  // `newState` without writing "State" (0), else changes nothing (-1); a
  // read of "State" publishes it. Not for the configuring state, whose
  // change also opens or closes the user buffer.
  int ClaimState(int newState, int expected);
  // Writes "State" when it differs from the state last written, with the
  // library's data lock held (the driver's read callback of "State", which
  // publishes the state before any read of it).
  void PublishStateHeld();
  // Under the request's lock: the worker's changes to Capturing and Ready,
  // without a write of "State": a read of "State" publishes the state first.
  void MoveState(int newState);
  int GetStateHandle() const { return m_hState.GetHandle(); }
  // The worker's completion, before it sets the state to Ready: keeps
  // `result` for the thread that receives the request, which publishes it
  // with the information values and the image, so the worker hands
  // completions on without publishing them. A read of "State" that finds the
  // request Ready publishes them first (PublishCompletionIfReady), so a
  // reader who polls the state never sees Ready with the result of before.
  void Complete(int result);
  // The receiver's claim of the completion: true when it was left
  // unpublished; from then on only the claimer publishes it
  // (PublishCompletion) or lets it go (SkipCompletion).
  bool ClaimCompletion();
  // Publishes the claimed completion: "Result", the information values and
  // the image ("State" is published before it is read). Holding the
  // library's data lock.
  void PublishCompletion();
  // Whether PublishCompletion of a claimed completion would write anything
  // (no lock: the claimer has the request).
  bool HasCompletionToPublish() const;
  void SkipCompletion() { m_completionMark.store(kCompletionPublished, std::memory_order_release); }
  // A read of "State", holding the library's data lock: a Ready request
  // whose completion nobody has claimed publishes it.
  void PublishCompletionIfReady();
  // The state last written (no lock).
  int GetState() const { return m_state.load(); }
  // Writes "Result" when it differs from the cached result.
  void SetResult(int result);
  int GetResult() const { return m_cachedResult; }

  // Takes over the setting and the result queue of the request control the
  // request was queued with (see SetControl), read now.
  void ConfigureFromControl();
  // The same with the control's values already read (queueing); also keeps
  // the control's "Mode" as the request's queued mode.
  void ConfigureFromControl(const TRequestControlValues& values);
  // What configuring asks the library of a setting: its first entry and its
  // change stamp (-1: not read), read with the control's values under one
  // hold of the library's data lock before a request is taken.
  struct TSettingView {
    CCompHandle first{-1};
    int64_t mark = -1;
  };
  // The view of the setting `hSetting`; an unreadable setting gives an empty
  // view (ConfigureFromControl then reports it).
  static TSettingView ViewSetting(int hSetting);
  // ConfigureFromControl(values) for a setting that `view` shows unchanged
  // since this request was last configured from it, asking the library
  // nothing: true. False: nothing done (ConfigureFromControl is needed).
  bool ConfigureUnchanged(const TRequestControlValues& values, const TSettingView& view);
  // Shows or hides the "Info" entries as the setting's "RequestInfo" says.
  void ApplyInfoSwitches();
  // Keeps the control (its entries are looked up when they are read: a
  // request queued from several controls in turn costs no look-ups).
  void SetControl(int hControl);
  int GetControl() const { return m_hControl; }
  // "Mode" of the control the request was last queued with, read now.
  int GetControlMode() const;
  // "Mode" of that control when the request was queued: the worker hands
  // the request on by it.
  int GetQueuedMode() const { return m_queuedMode; }

  // Keeps only those candidate formats that `supported` contains.
  void IntersectFormats(const std::set<int>& supported, std::vector<int>& scratch);
  bool HasFormatYUV422Packed() const;
  std::vector<int>& GetCandidateFormats() { return m_candidateFormats; }

  // -------- identity and owner
  int GetRequestNr() const { return m_requestNr; }
  void SetRequestNr(int nr) { m_requestNr = nr; }
  int GetListHandle() const { return m_hList; }
  CDriver* GetDriver() const { return m_pDriver; }
  CImageBuffer* GetImageBuffer() const { return m_pImageBuffer.get(); }
  CCriticalSection& GetLock() { return m_lock; }

  // -------- timers and times (seconds)
  // 0: queue time, then capture time; 1: image processing; 2: format conversion.
  CPerformanceTimer& GetTimer(int index) { return *m_timers[index]; }
  double m_queueTime_s = 0.0;
  double m_captureTime_s = 0.0;
  double m_imageProcTime_s = 0.0;
  double m_formatConvertTime_s = 0.0;

  // -------- layouts and formats
  // The layout the chain's last step delivered (holds the image); null while
  // no image exists. Not owned.
  CImageLayout2D* m_pCurrentLayout = nullptr;
  int m_processingFormat = 1;
  int m_destinationFormat = 1;
  CImageLayout2D& GetRequestLayout() { return m_requestLayout; }
  CImageLayout2D& GetUserLayout() { return m_userLayout; }
  bool m_userBufferInstalled = false;
  int m_pendingOutputBuffers = 0;
  // The camera's tap geometry ("TapsXGeometry", "TapsYGeometry" values),
  // set by the capture node's Prepare; the tap-sort step resets both to 0
  // ("1X", "1Y") once it sorts the image into pixel order.
  int m_tapGeometryX = 0;
  int m_tapGeometryY = 0;
  // Set by the soft scaler once it configured its filter for this request;
  // cleared by every configuration.
  bool m_scalerConfigured = false;

  // -------- information values (set by the capture node)
  int64_t m_frameID = -1;
  int64_t m_frameNr = -1;
  int m_exposeTime_us = -1;
  int m_exposeStart_us = -1;
  int64_t m_timeStamp_us = -1;
  double m_gain_dB = -1.0;
  double m_missingData_pc = 0.0;
  int m_videoChannel = 0;
  uint32_t m_changedMask = 0;

  // -------- queueing
  int m_sequenceStamp = 0;
  int m_resultQueue = 0;

  // -------- setting
  // True after configuration found another or a changed setting.
  bool m_settingChanged = true;
  CCompHandle GetSetting() const { return m_hSetting; }
  CCompHandle GetSettingImageProcessing() const { return m_hSettingImageProcessing; }
  CCompHandle GetSettingImageProcessingFirst() const { return m_hSettingImageProcessingFirst; }
  CCompHandle GetSettingImageDestination() const { return m_hSettingImageDestination; }

protected:
  CCompHandle InfoEntry(int index) const;

private:
  // Takes over the control's result queue and mode and starts the request's
  // configuration afresh (the end of every configuring from a control).
  void TakeQueuedValues(const TRequestControlValues& values);

  std::unique_ptr<CPerformanceTimer> m_timers[3];
  std::vector<int> m_candidateFormats;
  CImageLayout2D m_requestLayout;
  CImageLayout2D m_userLayout;
  int m_hList;
  CCompHandle m_hState;
  CCompHandle m_hResult;
  CCompHandle m_hInfo; // first entry inside "Info"
  CDriver* m_pDriver;
  int m_requestNr;
  std::unique_ptr<CImageBuffer> m_pImageBuffer;
  int64_t m_settingChangeMark = -1;
  CCompHandle m_hSetting{-1};
  CCompHandle m_hSettingImageProcessing{-1};
  CCompHandle m_hSettingImageProcessingFirst{-1};
  CCompHandle m_hSettingImageDestination{-1};
  int m_hControl = -1;
  int m_queuedMode = 0;
  mutable CCriticalSection m_lock;
  // The request's state, changed under m_lock; "State" as last written
  // (under the library's data lock).
  std::atomic<int> m_state{rsIdle};
  int m_publishedState = rsIdle;
  int64_t m_infoSwitchMark = -1;
  int m_infoSwitchPosition = -1;
  int m_cachedResult = 0;
  // Left by Complete for PublishCompletion: the result, and whether the
  // completion is unpublished, claimed by its publisher, or published.
  enum : int { kCompletionPublished = 0, kCompletionUnpublished = 1, kCompletionClaimed = 2 };
  std::atomic<int> m_completionResult{0};
  std::atomic<int> m_completionMark{kCompletionPublished};

public:
  // The driver's count of statistics changes once this request's completion
  // was counted (worker): its receiver publishes the statistics only when
  // they have not been published that far.
  uint64_t m_statisticsMark = 0;
};

} // namespace qx
