// The driver core object of one opened board: qx::CDriver.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/CFrameRateEstimator.h"
#include "driver/CFuncObj.h"
#include "driver/CMemMGR.h"
#include "driver/CProcHead.h"
#include "driver/CQueueEvent.h"
#include "driver/CRequestControlCache.h"
#include "driver/CRequestQueue.h"
#include "driver/CSpinBudget.h"
#include "driver/SettingHierarchy.h"
#include "foundation/CCompHandle.h"
#include "foundation/CCriticalSection.h"
#include "foundation/CThread.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/ValBuffer.h"

namespace qx {

class DeviceBase;
class CImageLayout2D;
class CBuffer;

// A chain node to insert behind the node of `afterKey`, registered under `key`.
struct TCustomFuncObjInsertion {
  std::unique_ptr<CFuncObj> pNode;
  int afterKey;
  int key;
};

// Keys of the function-object map: they order the walks over all nodes (not
// the chain, whose order the insertions decide).
enum TFuncObjKey : int {
  fokCaptureNode = 0,
  fokDefectivePixels = 1,
  fokDarkCurrent = 2,
  fokFlatField = 3,
  fokLUT = 4,
  fokMirror = 5,
  fokGainOffsetKnee = 6,
  fokBayerConversion = 7,
  fokColorTwist = 8,
  fokSoftScaler = 9,
  fokFormatConvert = 10,
  fokWatermark = 11,
  fokChannelSplit = 12,
  fokBufferFunc = 13,
  fokTapSort = 14,
};

// The driver core: exactly one per opened board. It owns the worker's two
// input queues and the result queues, the requests, the processing chain's
// nodes and the handles of the published tree: the root list named after the
// device with "DriverData", and the invisible root list of templates and
// "Callbacks". Its virtual operations are the extension points of
// qx::CGrabberDriver and the board driver.
//
// Threads: construction and destruction run in the thread of the framework's
// "DriverInit" / "DriverClose" (the worker is not running then) and take no
// lock. Change handlers and methods run in application threads. Locks: the
// request-list lock is taken before a request's own lock and before queue B's
// lock; the layout-request lock never nests with the request-list lock.
class CDriver {
public:
  explicit CDriver(DeviceBase* pDevice);
  CDriver(const CDriver&) = delete;
  CDriver& operator=(const CDriver&) = delete;

  // -------- virtual operations, in slot order
  virtual ~CDriver();
  // Change handler of an "Aoi" list: writes "X:%d Y:%d W:%d H:%d" into its
  // text attribute 25. 0 or the code of the exception.
  virtual int DriverAOIPropChanged(int hAoiList);
  // A setting derived from `baseName` (the setting template when empty) in
  // the setting container, registered in the "Setting" and "SettingUsed"
  // dictionaries.
  virtual CCompHandle CreateSetting(const std::string& name, const std::string& baseName);
  // One request object for the request list `hRequestList`.
  virtual std::unique_ptr<CProcHead> CreateProcHead(int hRequestList);
  // Lets a derived driver add or enable request-information items.
  virtual void CreateDeviceRequestInfo(int hRequestTemplate, TRequestInfoItems& items);
  // The published "System", "ImagingSubsystem" and "DeviceSpecificData"
  // (the latter at `position` in `hParent`).
  virtual void CreateSystemSettings(int position, int hParent);
  // Last step of UpdateSystemSettings. Base: 0.
  virtual int OnSystemSettingsUpdated();
  // Lets a derived driver edit the recommended list paths.
  virtual void GetStoredListNames(std::vector<std::string>& names);
  // Statistics hook after every publication of the statistics (holding the
  // library's data lock; `pRequest` is null, the values published are those
  // of PublishedStatistics) and on a statistics reset.
  virtual void SyncDeviceProperty(int resultType, CProcHead* pRequest, bool reset);
  // Bytes of the largest image the board can deliver: the limit of a
  // memory-initialisation pattern. Base: 256 MiB.
  virtual uint64_t GetMaxImageSize() const;

  // -------- settings and request controls
  CCompHandle CreateRequestControl(const std::string& name, const std::string& baseName);
  // Change handler of every control's "Mode": shows or hides "Setting",
  // "ResultQueue" and "RequestToUse".
  int DriverRequestControlPropChanged(int hMode);

  // -------- requests
  // Builds the request template and the "RequestInfo" switches of the setting template.
  void CreateDefRequest(CCompHandle settingTemplate, CCompHandle requestTemplate);
  // Resizes the request array to "RequestCount" (under the request-list lock).
  void UpdateRequestArray();
  int GetRequestCount() const;
  CProcHead* GetRequest(int requestNr) const;
  CProcHead* GetLayoutRequest() const { return m_pLayoutRequest.get(); }

  // -------- processing chain
  // Builds "ImageProcessing" and "ImageDestination" in the setting template
  // and the chain behind `pCaptureNode` (which the driver owns from now on).
  void CreateFuncObjChain(std::unique_ptr<CFuncObj> pCaptureNode, bool bayerFlag);
  // Links the node behind the node of `afterKey` and registers it under
  // `key`. A null node, an unknown `afterKey` or a `key` already in use is
  // logged and refused (the node is then destroyed).
  void InsertCustomFuncObject(TCustomFuncObjInsertion insertion);
  void CloseAllFuncObjects();
  void NotifyFuncObjectsReady();
  // Pulses attribute 26 of entry 7 of the setting template's "ImageProcessing".
  void TriggerSettingRefresh();
  CFuncObj* GetHeadFuncObj() const { return m_pHeadFuncObj; }
  CFuncObj* GetTailFuncObj() const { return m_pTailFuncObj; }
  CFuncObj* GetFuncObj(int key) const;
  const std::map<int, std::unique_ptr<CFuncObj>>& GetFuncObjMap() const { return m_funcObjMap; }

  // -------- request engine
  // Starts the worker at the highest level; "WorkerPriority" changes it later.
  void StartWorkerThread();
  // Clears the worker's run flag and waits for it without a time limit (the
  // board driver's teardown). Requests still queued are dropped, waiting
  // callers released.
  void StopWorkerThread();
  // Queues a request's completion for the worker (any thread). A refused
  // push (the worker has stopped) drops the completion.
  void PostRequestDone(int result, CProcHead* pRequest, bool updateStatistics);
  // The request number; in Mode "UpdateBufferLayout" the head's
  // InstallBuffer result; else a negative code or the request result of a
  // failed preparation (the request is then Idle again).
  int ImageRequestSingle(int controlNr);
  // The request number, or -2144 (bad index), -2135 (abandoned by a reset),
  // -2119 (time-out or failure).
  int ImageRequestWaitFor(int timeout_ms, int resultQueue);
  // 0, -2115, -2116, -2123, -2124, -2138, -2139.
  int ImageRequestUnlock(int requestNr);
  // Reserves a free request for the application to configure (BeingConfigured).
  int ImageRequestConfigure(int requestNr);
  // Abandons everything in flight and returns when the worker is done: 0, or
  // -2124 when the worker no longer takes resets.
  int ImageRequestReset(int a, int b);
  // Called with the request-list lock held: takes request `requestNr` (any
  // when negative) off the free list and sets `newState`. 0 or -2118 (none
  // free); throws qx::ERequest (-2116, -2137, -2124).
  int LockRequest(int requestNr, CProcHead*& pRequest, int newState);
  // The unlocking of a request being configured, under the request-list
  // lock (the user buffer it was given is checked and kept).
  int UnlockConfiguredRequest(CProcHead* pRequest, int requestNr);
  // The read callback of every request's "State": publishes the request's
  // state before it is read.
  static int OnRequestStateReadStub(int hState, int reason, const ValueRecord* inst, int instCount);
  void PublishRequestState(int hState);
  // The statistics as counted: the five counters, the frame rate, the
  // device's lost frames, the average of missing data, the four times of the
  // last completion counted and the result code of it.
  struct TStatistics {
    int counters[5] = {0, 0, 0, 0, 0};
    double framesPerSecond = 0.0;
    int lostFrames = 0;
    double missingDataAverage_pc = 0.0;
    double times[4] = {0.0, 0.0, 0.0, 0.0}; // queue, capture, image processing, format conversion
    int lastResult = 0;
  };
  // The statistics step of a completion (worker, statistics lock held):
  // counts it.
  void CountStatistics(int result, CProcHead* pRequest, bool counted);
  // Publishes the statistics counted since they were last published, all in
  // one hold of the library's data lock, so a reader holding that lock sees
  // one consistent set: by the thread that receives a request (before it has
  // it), by the worker before it sleeps and on a reset. Values are written
  // only when they differ from the value written last (PublishStatistic).
  void PublishStatistics();
  // Writes statistics property `index` unless it already holds `value` from
  // the last call; under the library's data lock.
  void PublishStatistic(int index, double value);
  // Makes the next PublishStatistic of every property write (after anything
  // else wrote them); under the library's data lock.
  void ForgetPublishedStatistics();
  // The statistics being published (SyncDeviceProperty; library data lock held).
  const TStatistics& PublishedStatistics() const { return m_publishing; }
  CMemMGR& GetMemMGR() { return m_memMGR; }
  // The frame-rate estimator and the counters belong to the worker; other
  // threads hold the statistics lock while they touch them.
  CFrameRateEstimator& GetFrameRateEstimator() { return m_frameRateEstimator; }
  CCriticalSection& GetStatisticsLock() { return m_statisticsLock; }
  bool IsResetPending() const { return m_resetPending.load(); }
  int GetFreeRequestCount() const;

  // Indices of the five statistics counters.
  enum TStatisticsCounter : int { scFrames = 0, scErrors = 1, scTimedOut = 2, scAborted = 3, scIncomplete = 4 };
  // Positions of the statistics properties in m_hStatisticsProps.
  enum TStatisticsProperty : int {
    spFramesPerSecond = 0,
    spFrameCount = 1,
    spErrorCount = 2,
    spTimedOutRequestsCount = 3,
    spAbortedRequestsCount = 4,
    spLostImagesCount = 5,
    spFramesIncompleteCount = 6,
    spMissingDataAverage_pc = 7,
    spRetransmitCount = 8,
    spQueueTime_s = 9,
    spCaptureTime_s = 10,
    spImageProcTime_s = 11,
    spFormatConvertTime_s = 12,
  };

  // -------- buffer installation
  bool InstallBuffer(CImageLayout2D* pLayout, uint64_t payloadSize);
  bool InstallBuffer(CImageLayout2D* pLayout, int pixelFormat, int width, int height, bool deleteWhenUnlocked,
                     int kind, int dataOffset, int footerSize, bool lock);
  bool InstallBuffer(CProcHead* pRequest, CImageLayout2D*& pLayout, int pixelFormat, int width, int height,
                     bool deleteWhenUnlocked, int kind, int dataOffset, int footerSize);
  void ApplyMemoryInit(CImageLayout2D* pLayout);
  bool IsMemoryInitEnabled() const { return m_memoryInitEnabled.load(); }

  // -------- system settings, statistics, settings files
  int UpdateSystemSettings();
  int MemoryInitFeatureChanged(int hChanged);
  int MemoryInitPatternLoad(int hMethod);
  int ResetStatistics(int hMethod);
  CCompHandle CreateIOSubSystemList(int hParent);
  CCompHandle CreateRecommendedListsForUIs();
  // The automatic loading at open (after the worker has started): the
  // setting of the device's serial number, product, family or "Default",
  // each from the current user, else from the machine; the name loaded (or
  // "none") goes to "Info/LoadedSettings". Nothing with "LoadSettings" =
  // "NoLoad".
  void AutoLoadSettings();
  // One stage of the automatic loading; true when `name` was loaded.
  bool AutoLoadSettingsStage(const std::string& name, const char* label);
  // Loads the stored setting `name` into "DriverData" after recreating its
  // setting hierarchy: 0, the library's answer to the stored-setting probe,
  // or a negative code; nothing changes when the stored data, its hierarchy
  // or the name is refused, or (-2137) when the hierarchy would delete
  // settings while a request is queued or being captured.
  int LoadSettings(const std::string& name, int flags, int scope, bool notify);
  // Stores "DriverData" as `name`, with the setting hierarchy when the
  // container holds more than "Base": 0 or a negative code.
  int SaveSettings(const std::string& name, int flags, int scope);
  // Stores the published "System" as `name` + "_SYS" for the current user.
  int SaveSystem(const std::string& name);
  // Saves the family's setting, then removes the serial number's stored one.
  int SaveSettingsToDefault();
  int LoadDocFile(const std::string& fileName);
  int SaveDocFile(const std::string& fileName);
  // Creates, depth first in map order, every setting of `map` below
  // `baseName` from its base (a repeated name ends its branch).
  void CreateSettingsFromHierarchy(const SettingHierarchyMap& map, const std::string& baseName);

  // -------- owner and published tree
  // Text of the device-list entry at `position`.
  std::string ReadDeviceString(int position) const;
  int ReadDeviceInt(int position) const;
  DeviceBase* GetDevice() const { return m_pDevice; }
  LogMsgWriter* GetLogWriter() const { return m_pLogWriter; }
  CCompHandle GetDeviceRootList() const { return m_hDeviceRoot; }
  CCompHandle GetDriverData() const { return m_hDriverData; }
  CCompHandle GetInvisibleRootList() const { return m_hInvisibleRoot; }
  CCompHandle GetCallbacks() const { return m_hCallbacks; }
  CCompHandle GetInfoList() const { return m_hInfo; }
  CCompHandle GetInfoState() const { return m_hInfoState; }
  CCompHandle GetAoiTemplate() const { return m_hAoiTemplate; }
  CCompHandle GetSettingTemplate() const { return m_hSettingTemplate; }
  CCompHandle GetRequestTemplate() const { return m_hRequestTemplate; }
  CCompHandle GetRequestControlTemplate() const { return m_hRequestCtrlTemplate; }
  CCompHandle GetImageBufferTemplate() const { return m_hImageBufferTemplate; }
  CCompHandle GetSystemTemplate() const { return m_hSystemTemplate; }
  CCompHandle GetDeviceSpecificDataTemplate() const { return m_hDeviceSpecificDataTemplate; }
  CCompHandle GetSystem() const { return m_hSystem; }
  CCompHandle GetStatistics() const { return m_hStatistics; }
  CCompHandle GetStatisticsProperty(int index) const { return m_hStatisticsProps[index]; }
  CCompHandle GetDeviceSpecificData() const { return m_hDeviceSpecificData; }
  CCompHandle GetImagingSubsystem() const { return m_hImagingSubsystem; }
  CCompHandle GetRequestControlContainer() const { return m_hRequestCtrlContainer; }
  CCompHandle GetSettingContainer() const { return m_hSettingContainer; }
  CCompHandle GetRequests() const { return m_hRequests; }
  CCompHandle GetMethods() const { return m_hMethods; }
  CCompHandle GetBaseSetting() const { return m_hBaseSetting; }
  void SetBaseSetting(CCompHandle h) { m_hBaseSetting = h; }
  CCompHandle GetDriverUpdateSystemSettingsMethod() const { return m_hDriverUpdateSystemSettings; }
  CCompHandle GetRequestInfoSettingUsed() const { return m_hSettingUsed; }
  CCompHandle GetFirstRequestInfoSwitch() const { return m_hFirstRequestInfoSwitch; }
  int GetResultQueueCount() const { return static_cast<int>(m_resultQueues.size()); }
  CRequestQueue& GetResultQueue(int index) { return *m_resultQueues[index]; }

  // Entry `position` of a list component (-1 when it does not exist).
  static CCompHandle ListEntry(const CCompHandle& list, int position);

  // Number of statistics properties and their order in "Statistics".
  static constexpr int kStatisticsPropertyCount = 13;

protected:
  // First step of destruction and of a failed construction.
  void CDriverCleanup();

  // A method in `list` bound to this driver.
  CCompHandle CreateDriverMethod(const CCompHandle& list, const std::string& name, MethodFunction function,
                                 unsigned flags, int position);

private:
  // State of the worker thread that only the worker touches.
  struct TWorkerCounters {
    int requestsTaken = 0;   // new requests taken from queue A (captured or removed)
    int requestsRemoved = 0; // new requests a reset took back before capture
    int results = 0;         // completions received
    int resultsRemoved = 0;  // completions unlocked by a reset instead of delivered
    int inDevice = 0;        // handed to the head and not yet completed
    // Callers of every reset being processed; all are released at its end.
    std::vector<CEvent*> resetEvents;
    // Clear-queue barriers that arrived while a reset was pending.
    std::vector<CEvent*> barriers;
  };
  static uint32_t WorkerThreadProc(void* pDriver);
  void WorkerThread();
  // The worker's wait for the next item when neither input queue held one:
  // arms the queues, watches, then sleeps up to kWorkerWait_ms. True with
  // `item` taken; false after a stop, a quiet wait (the idle frame rate is
  // then published) or a lost item.
  bool WaitForWorkerItem(bool ready, TWorkerCounters& counters, CRQItem& item);
  // Wakes the readers of result queues that the worker left asleep: the
  // worker before it waits, the application's threads as they pass.
  void WakeResultReaders();
  // A completion, with the completions queued right behind it (unless a
  // reset is pending): each request's state is published and the statistics
  // of them all counted under the statistics lock, then the results are
  // handed on in their order. Result, information, image and statistics are
  // published by the thread that receives a request (PublishCompletion).
  void HandleRequestDone(const CRQItem& item, TWorkerCounters& counters);
  // Hands the completed request on: to its result queue, or back to the free
  // list while a reset is pending.
  void DeliverResult(CProcHead* pRequest, bool resetPending, TWorkerCounters& counters);
  // What the completion of `pRequest` left unpublished, and the statistics,
  // in one hold of the library's data lock: by the thread that now has the
  // request. A failure is logged; the request is handed on all the same.
  void PublishCompletion(CProcHead* pRequest);
  // Logs a completion whose values or statistics could not be published.
  void LogUnpublished(int requestNr, const Eqx& e) const;
  void HandleReset(const CRQItem& item, TWorkerCounters& counters);
  void HandleNewRequest(CProcHead* pRequest, TWorkerCounters& counters);
  // The part of a reset the worker performs: queued requests back to Idle,
  // delivered ones unlocked.
  void ResetQueues(TWorkerCounters& counters);
  // The end of a reset: callers and barriers released, result queues aborted.
  void EndReset(TWorkerCounters& counters);
  // The exit drain and the totals line.
  void LeaveWorkerThread(TWorkerCounters& counters);
  void SendDeviceControl(int code, ValSlot* pSlots, int count);
  // Mode "UpdateBufferLayout" of ImageRequestSingle.
  int UpdateBufferLayout(const TRequestControlValues& control);
  // Asks the chain to take back what preparing a request changed beyond it
  // (the request will not run); a failure is logged.
  void UnprepareRequest(CProcHead* pRequest) noexcept;
  // Returns a request that was taken but will not be queued to Idle.
  void GiveBackRequest(CProcHead* pRequest);
  // Releases the image of the request's current layout (once).
  static void ReleaseCurrentLayout(CProcHead* pRequest);
  void CreateTree();
  void CreateInfoList();
  void CreateCallbacksAndAoi();
  void CreateRequestControlTemplate();
  void CreateSystemTemplate();
  void CreateTemplates();
  void CreateMethodsList();
  void CreateStatisticsList();
  void CreateDefRequestLists(CCompHandle settingTemplate, CCompHandle requestTemplate);
  // The request object of a new request list; the list is deleted when that fails.
  std::unique_ptr<CProcHead> CreateRequestObject(const CCompHandle& list);
  void RemoveRequest(std::unique_ptr<CProcHead>& pRequest);
  // A new buffer object of `kind` (0 heap, 1 pool memory) for an installation.
  std::unique_ptr<CBuffer> CreateBufferObject(int kind, bool deleteWhenUnlocked);
  // The common core of every buffer installation.
  // `size` sizes the layout (payload size or format and geometry).
  bool InstallIntoLayout(CImageLayout2D* pLayout, const std::function<bool(CImageLayout2D&)>& size,
                         bool deleteWhenUnlocked, int kind, int dataOffset, int footerSize, bool lock);
  // The loading side of a stored hierarchy: checks the stored names and the
  // settings that stay, then deletes the settings below "Base", drops them
  // from the setting tables, recreates the stored tree and re-points the
  // request controls that used a deleted setting, all of that under the
  // request-list lock.
  void ReplaceDerivedSettings(const SettingHierarchyMap& map);

protected:
  // -------- members, in the order the driver core builds them
  std::atomic<bool> m_workerRunFlag{false};
  CRequestQueue m_queueA; // new requests and clear-queue barriers
  std::vector<std::unique_ptr<CRequestQueue>> m_resultQueues;
  CRequestQueue m_queueB;        // completions, resets, unlock notices
  CQueueEvent<CRQItem> m_waiter; // the worker's shared waiter of A and B

  CCompHandle m_hSettingTemplate;
  CCompHandle m_hAoiTemplate;
  CCompHandle m_hRequestTemplate;
  CCompHandle m_hImageBufferTemplate;
  CCompHandle m_hSystemTemplate;
  CCompHandle m_hDeviceSpecificDataTemplate;
  CCompHandle m_hCallbacks;
  CCompHandle m_hDriverUpdateSystemSettings{-1};
  CCompHandle m_hMethods;
  CCompHandle m_hDeviceRoot;
  CCompHandle m_hDriverData;
  CCompHandle m_hImagingSubsystem;
  CCompHandle m_hRequestCtrlContainer;
  CCompHandle m_hSettingContainer;
  CCompHandle m_hRequests;
  CCompHandle m_hInvisibleRoot;
  CCompHandle m_hSystem;
  CCompHandle m_hStatistics;
  CCompHandle m_hStatisticsProps[kStatisticsPropertyCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  CCompHandle m_hDeviceSpecificData;
  CCompHandle m_hInfo;
  CCompHandle m_hInfoState;
  CCompHandle m_hRequestCtrlSetting;
  CCompHandle m_hBaseSetting;
  CCompHandle m_hRequestCtrlTemplate;
  CCompHandle m_hSettingUsed{-1};
  CCompHandle m_hFirstRequestInfoSwitch{-1};

  std::vector<std::unique_ptr<CProcHead>> m_requests;
  // Under the library's data lock: the requests by the handle of their
  // "State" (the read callback finds them here, not in the array, whose
  // lock it must not take), and the callback object.
  std::map<int, CProcHead*> m_requestsByState;
  QxCallback m_stateCallback = nullptr;
  std::deque<CProcHead*> m_freeRequests;
  std::unique_ptr<CProcHead> m_pLayoutRequest;
  std::unique_ptr<CThread> m_pWorkerThread;

  // The statistics lock guards the estimator, the counted statistics and
  // their change count; it is taken after the library's data lock (never
  // the other way round) and held only to count or to copy.
  CCriticalSection m_statisticsLock;
  CFrameRateEstimator m_frameRateEstimator;
  TStatistics m_statistics;
  uint64_t m_statisticsChanges = 0;
  // A hint without a lock: statistics were counted that are not published yet.
  std::atomic<bool> m_statisticsUnpublished{false};
  // Under the library's data lock: the change count last published, the set
  // being published, and the values as last written by PublishStatistic
  // (NaN: unknown).
  uint64_t m_publishedStatisticsChanges = 0;
  // The same for a receiver that looks without the lock (it only grows).
  std::atomic<uint64_t> m_publishedStatisticsMark{0};
  TStatistics m_publishing;
  double m_publishedStatistics[kStatisticsPropertyCount];

  DeviceBase* m_pDevice;
  LogMsgWriter* m_pLogWriter;
  std::atomic<int> m_requestSequenceCounter{0};

  CCriticalSection m_requestListLock;
  CCriticalSection m_layoutRequestLock;
  // What queueing reads of each request control, and the list ID of the
  // control container (-1 until the first request is queued).
  CRequestControlCache m_requestControls;
  std::atomic<int> m_requestCtrlContainerListId{-1};
  // Written by the worker only; ImageRequestSingle reads it without a lock.
  std::atomic<bool> m_resetPending{false};
  // Requests queued and not yet completed or taken back (how long a wait
  // for a result watches its queue before it sleeps).
  std::atomic<int> m_requestsInFlight{0};
  // How long the worker watches for its next item (the worker's only).
  CSpinBudget m_workerWatch;
  // Results pushed by the worker with their reader's wake-up left to other
  // threads (the worker had more items waiting): a hint for
  // WakeResultReaders, which wakes them.
  std::atomic<int> m_resultWakesOwed{0};
  // The worker's last pass found the head not ready: an unlock then tells it
  // to look again (rqfUnlocked).
  std::atomic<bool> m_headWaiting{false};

  // The image memory manager (published by the board when it has DMA memory).
  CMemMGR m_memMGR;

  // "MemoryInit": copies of the published values, written by its change
  // handler in an application thread and read by every installation; the
  // pattern under its own lock.
  std::atomic<bool> m_memoryInitEnabled{false};
  std::atomic<int> m_memoryInitMode{0};
  std::atomic<int> m_memoryInitValue{0};
  std::mutex m_memoryInitPatternLock;
  std::vector<uint8_t> m_memoryInitPattern;
  std::map<int, std::unique_ptr<CFuncObj>> m_funcObjMap;
  CFuncObj* m_pHeadFuncObj = nullptr;
  CFuncObj* m_pTailFuncObj = nullptr;

  // The instance record every method and handler is registered with.
  ValueRecord m_instance;
};

// Deletes the driver that the "DriverData" list `hDriverData` belongs to
// (found through "Methods"/"GetInstance@p").
void DestroyDriverInstance(int hDriverData);

} // namespace qx
