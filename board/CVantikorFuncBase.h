// The board's capture node: qx::CVantikorFuncBase, its per-request data, the acquisition engine and its thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/CGrabberFuncObj.h"
#include "board/CMultiplexerCtrl.h"
#include "board/DigitalSignal.h"
#include "board/KernelMessageEntry.h"
#include "board/KernelResultCodeTable.h"
#include "camera/CameraRequestData.h"
#include "driver/CDriver.h"
#include "foundation/CSyncObj.h"
#include "rtcontroller/CHRTController.h"
#include "rtcontroller/HRTCVantikor.h"
#include "rtcontroller/PinTimeline.h"

namespace qx {

class CCamera;
class CModuleExtension;
class CVantikor;
class CVantikorModule;
class ProcHeadVANTIKOR;

// The head of the processing chain of every board variant. It turns a request that the worker hands over into one
// overlapped read of the request's whole buffer (the parameter block at its start, the kernel's result entries
// after the image), counts every issued read on its semaphore, and runs the acquisition thread, which collects the
// completed reads in issue order, takes the kernel's results out of the buffer into the request and runs the whole
// processing chain on the image in its own thread. It also prepares each request from its setting (camera
// description, trigger controls, trigger program), installs the request's buffer and publishes the setting's
// information counters. Owned by the driver (the chain's head); the kernel connection is the board driver's.
//
// Threads: Prepare and InstallBuffer run in the application thread that queues a request, Execute and StartSnap in
// the worker, WaitForMultipleRequests and the chain in the acquisition thread; the semaphore is the only hand-over
// between the worker and the acquisition thread. Each request's data object is written by Prepare before the request
// is queued and by the acquisition thread after its read completed, so it needs no lock. Locks: the
// buffer-preparation lock around PrepareBuffer (never held with another of this node's locks). The acquisition
// thread runs this node's virtual operations, so it starts only once the node is whole and the chain built
// (StartAcquisition, called by the board driver) and stops in Close or in the most derived destructor.
class CVantikorFuncBase : public CMultiplexerCtrl, public CGrabberFuncObj {
public:
  // The trigger controls of a setting, by their position in "TriggerControls".
  enum TTrigger : int { tgFrameStart = 0, tgFrameStop = 1, tgAcquisitionStart = 2, tgCount = 3 };

  // Per-request data of the board nodes: the setting as the request was prepared (camera description, trigger
  // controls and the trigger program) and what the last completed read reported.
  class CVantikorData : public CGrabberData, public TCameraRequestFields {
  public:
    std::array<TriggerSignalConfig, tgCount> triggers{};
    CHRTController triggerController{0, 53333333, 256};
    // Data-cycle counters of lines 0 and 1, line counter, bytes transferred (0x50007 to 0x5000a).
    int resultValues[4] = {0, 0, 0, 0};
    int cameraOutput = 0;
    int frameRateDivider = 1;
  };

  // The values of a list as last accepted, by position, to write back a refused change.
  struct TListValues {
    std::vector<std::pair<int, std::vector<int>>> ints;
    std::vector<std::pair<int, double>> doubles;
  };

  // Bytes of the result area that follows the image in every request buffer: 28 entries of 24 bytes.
  static constexpr int kRequestHeaderSize = 672;
  // The result of a control the board did not take.
  static constexpr int kControlFailed = -2104;
  // The parameter-block entries besides the trigger program's words.
  static constexpr int kFixedParameterCount = 86;
  static constexpr int kSemaphoreMaximum = 4096;

  CVantikorFuncBase(CDriver* pDriver, CVantikorModule* pModule);
  ~CVantikorFuncBase() override;

  // -------- chain-node operations
  int Prepare(CProcHead* pRequest) override;
  // Installs the buffer and issues the read; a failure is the request's result (it comes back at once). 0.
  int Execute(CProcHead* pRequest) override;
  // The request-control mode "UpdateBufferLayout": a layout without memory, then the successors.
  int InstallBuffer(CProcHead* pRequest) override;
  // Stops the controllers, aborts the transfers, stops the acquisition thread, collects every read still pending
  // and releases the buffers the kernel keeps locked.
  void Close() override;
  void InitExternalListAccess() override;
  // Releases the kernel's lock of the request's own buffer, when it used one: the control's result, else 0.
  int UnlockRequest(CProcHead* pRequest) override;
  // The worker has no request in the device: every read must have been collected (a read still pending is
  // logged).
  void OnQueueEmpty() override;
  int AbortAcquisition() override;
  void CreateBase(int hParent, const std::string& name) override;
  // Installs the capture buffer of the request's data (PrepareBuffer).
  int PrepareRequestBuffer(CProcHead* pRequest) override;
  void UpdateSetting(int hDescriptionEntry, int hSetting) override;
  // Writes the request's parameter block (WriteRequestParameters), then issues the read unless that failed.
  int StartSnap(CProcHead* pRequest) override;
  void ThreadImageGenerator() override;

  // -------- the board node's operations
  // Starts the acquisition thread; the node and the chain behind it must be complete.
  void StartAcquisition() { StartImageGenerator(); }
  // The list "Info/<name>" with the information counters. Library errors raise (the list is deleted first).
  virtual void CreateInfo(int hParent, const std::string& name);
  CVantikorData* GetRequestData(int requestNr);
  // The record of what the video channel (0 or 1) was sent last.
  virtual CVantikorData* GetChannelData(int channel) = 0;
  // Collects one completed read: the request (null when none was collected) and its result.
  virtual int WaitForMultipleRequests(CProcHead*& pRequest);
  virtual int GetRequestHeaderSize(const CVantikorData& data) const;
  // Writes the request's parameter block into its buffer: 0 or the request result that refuses the request.
  virtual int WriteRequestParameters(CProcHead* pRequest);
  // The largest number of parameter-block entries of a request (the trigger program's room included), and the
  // bytes they take.
  virtual int GetParameterCount(const CVantikorData& data) const;
  virtual int GetParameterBlockSize(const CVantikorData& data) const;
  // "HardwareSettings" and "AnalogI/O" in the device setting `hParent`.
  virtual void CreateHardwareSettings(int hParent);
  // The "TriggerSignal" template in `hParent`; the map is not used here.
  virtual CCompHandle CreateDefTriggerSignalList(int hParent, const DigitalSignalMap& triggerSignals);
  // The device-wide digital I/O below "DriverData": "IOSubSystem" with its lists; returns its handle.
  virtual CCompHandle CreateIOSubSystem(const DigitalOutputList& outputs, const DigitalSignalMap& inputs,
                                        const DigitalSignalMap& pulseStarts);
  // The "PulseStartConfiguration" template in `hParent`, its signals from `inputs`. Library errors are logged and
  // raise.
  virtual CCompHandle CreateDefPulseStartList(int hParent, const DigitalSignalMap& inputs);
  // A pulse-start configuration changed: shows the settings of its start, hides the others and rebuilds and loads
  // its controller's program. A change that would make a pulse longer than its period is refused: the
  // configuration's values are written back, nothing reaches the board and the error is logged. 0, or the code of
  // the refusal.
  virtual int PulseStartEventChanged(int hConfiguration);
  // The "GP-OUT" template of every output list in `hParent`. Library errors are logged and raise.
  CCompHandle CreateDefGPOut(int hParent);
  // The application read a digital input: every published input is read from the board and written into its
  // property ("Ignore" when the board gives no level). Library errors raise. 0.
  int OnDigitalInputsRead() override;
  // An output's settings changed: shows the settings of its mode, hides the others and sends its configuration to
  // the board. 0, or the code of the library error (logged).
  int OnDigitalOutputChanged(int hOutput);
  // "ControlMode" changed: the pulse-start configurations are shown or hidden and the pulse outputs reconfigured. 0.
  int OnDigitalOutputsControlModeChanged(int hControlMode);
  // Connects a hardware output to a source (inverted or not); the device control's result (non-zero on success).
  int SetOutputPassThrough(int hardwareOutput, bool invert, int source);
  // Sets a hardware output by hand; the device control's result.
  int SetOutputManual(int hardwareOutput, int state);

  // Rebuilds and loads the pulse program of controller `configuration` from every output that follows that
  // pulse-start configuration, or stops the controller when none does, when the configuration starts on a signal
  // the board does not have or runs periodically at 0 Hz. Errors are logged. 0, or the code of a pulse longer
  // than its period (nothing sent).
  int PrepareHRTC(int configuration);
  // Rebuilds an output's pin-state timeline from its mode and pulse settings and reloads its configuration's
  // controller. Errors are logged. 0, or the code of a pulse longer than its period (the timeline kept).
  int ConfigurePinState(int hOutput);
  // Loads the builder's words into its controller and starts it.
  void UploadControllerProgram(const CHRTController& controller);
  // The controller engine's callbacks (context: the node): load a machine's words; start or stop it. 0.
  static int UploadHrtcProgram(void* context, int machine, int wordCount, const uint32_t* words);
  static int RunHrtc(void* context, int machine, bool run);
  // The engine of the step-list programs below "HardwareRealTimeController"; null before InitializeHRTC.
  HRTCVantikor* GetControllerEngine() const { return m_engine.get(); }
  const CHRTController* GetController(int index) const {
    return index >= 0 && index < 4 ? m_controllers[index].get() : nullptr;
  }

  // Fills `config` from one trigger control list of a setting ("FrameStart", "FrameStop", "AcquisitionStart").
  // Library errors raise.
  void ReadTriggerSignal(TriggerSignalConfig& config, const CCompHandle& triggerControl) const;
  // Installs the request's capture buffer from its data: 0, 0x80000001 (no buffer available) or 0x80000002.
  int PrepareBuffer(CVantikorData& data, CProcHead* pRequest);
  // The kernel's answer to the 8-byte query {2, feature}: word 0 afterwards (2 when the kernel wrote nothing).
  uint32_t QueryCapability(uint32_t feature);
  // The handlers of the pulse-start configurations, once "IOSubSystem" holds them.
  void RegisterPulseStartHandler();
  // The clock taken when the board does not tell its controllers' clock (its query answers -1 or nothing usable).
  static constexpr int kDefaultControllerClock = 53333333;
  // Takes the on-board controllers' clock and makes the controllers' program builders. A clock the board did not
  // give (-1, or any value not above 0) is logged as an error and kDefaultControllerClock is used.
  void InitializeHRTC(int clockHz);
  // The trigger handler of "TriggerControls": the trigger settings act when a request is prepared. 0.
  int TriggerHandler(int hComponent);
  // A camera power property changed: its value goes to the board. 0, or kControlFailed (logged) when the board
  // did not take it.
  int OnCameraPowerChanged(int hProperty);

  CVantikorModule* GetModule() const { return m_pModule; }
  const KernelResultCodeTable& GetResultCodes() const { return m_resultCodes; }
  const DigitalSignalMap& GetTriggerSignals() const { return m_triggerSignals; }
  const DigitalSignalMap& GetDigitalInputs() const { return m_digitalInputs; }
  const DigitalSignalMap& GetPulseStarts() const { return m_pulseStarts; }
  const DigitalOutputList& GetDigitalOutputs() const { return m_digitalOutputs; }
  int GetControllerClock() const { return m_controllerClock; }
  bool SupportsTriggerControls() const { return m_triggerControlsSupported; }
  CCompHandle GetHardwareSettings() const { return m_hHardwareSettings; }
  CCompHandle GetIOSubSystem() const { return m_hIOSubSystem; }
  // The running totals of a channel's trigger counters (the acquisition thread's).
  int64_t GetAcquisitionStartTotal(int channel) const { return m_triggerCounters[channel & 1].acquisitionStart.total; }
  int64_t GetFrameStartTotal(int channel) const { return m_triggerCounters[channel & 1].frameStart.total; }

protected:
  // The camera descriptions of a board node: "CamDef" with its methods and the node's description handler, the
  // board's description class `pClass`, the "Generic" description and those stored in files. The setting's
  // selector "Type" holds back its notifications for as long as the returned scope lives (the node's
  // construction). Library errors raise.
  std::unique_ptr<CCompBoolScope> CreateCameraDescriptions(std::unique_ptr<CCamera> pClass);
  // The board's request limit (query 5) as the maximum of "RequestCount"; a board that tells none, or one not above
  // 0, leaves the maximum as it is. "System" is made later from its template and takes the limit from there.
  void ApplyRequestLimit();
  // Sends a control without data (the kernel's answer is not looked at); the control's result.
  int SendControl(uint32_t code);
  // Sends the release of the buffer the kernel keeps locked at `address` (0: every buffer).
  int ReleaseLockedBuffer(const void* address);
  // One digital-output message (IoctlOutputConnect: source and invert; IoctlOutputManual: state); the control's
  // result, 0 when the device is not open.
  int SendOutputMessage(uint32_t code, int hardwareOutput, int state, int source, int invert);
  // Attaches the outputs' change handler to every output list below "DigitalOutputs".
  void AttachDigitalOutputHandler();
  // One controller message: `run` 1 starts, 0 stops, -1 leaves the run entry empty (a load); the words follow.
  void SendControllerMessage(int index, int run, const std::vector<uint32_t>& words);
  // The controller message that stops controller `index`.
  void StopController(int index);
  // The merged timeline of every output that follows configuration `configuration`; the slot `replaced` (when not
  // -1) counts with `candidate` instead of its own.
  PinTimeline MergedTimeline(int configuration, int replaced, const PinTimeline* candidate) const;
  // Raises the refusal when configuration `configuration` runs periodically with a period shorter than `merged`.
  void CheckPulsePeriod(int configuration, const PinTimeline& merged) const;
  // The timeline an output's settings make (modes 1 and 2; empty otherwise).
  PinTimeline BuildOutputTimeline(const CCompHandle& list, const DigitalOutputDescriptor& descriptor, int mode) const;
  // Shows the settings of an output's mode and hides the others.
  void ShowOutputSettings(const CCompHandle& list, int mode, bool controllerMode) const;
  void ShowPulseStartSettings(const CCompHandle& configuration) const;
  // The layout attributes every capture layout gets from the request's data.
  static void SetLayoutAttributes(CImageLayout2D& layout, const CVantikorData& data);
  // The camera lines one transfer line carries: 2 for the tap geometries "1Y2" and "2YE", else 1.
  static int CameraLinesPerTransferLine(const CVantikorData& data);
  // True when a parameter block of `entries` entries fits the bytes the request's read transfers (the image and its
  // results); else logs the refusal for `where`.
  bool ParameterBlockFits(const CProcHead* pRequest, const CImageLayout2D& layout, uint64_t entries,
                          const char* where) const;
  // The window and transfer geometry a channel record keeps of its last parameter block (x, y, width, height,
  // scan mode, data valid, pixels per cycle): equal, and copied into the record.
  static bool SameTransferWindow(const CVantikorData& record, const CVantikorData& data);
  static void KeepTransferWindow(CVantikorData& record, const CVantikorData& data);
  // Hands what the request's data decided to the request: the transfer format, the tap geometry, the channel (the
  // channel-changed flag when it differs) and the camera output used.
  static void HandOverToRequest(CProcHead* pRequest, const CVantikorData& data, int cameraOutputUsed);
  // Completes a request that will not run the chain: the result, the buffer's lock given back, the completion.
  void CompleteWithoutImage(CProcHead* pRequest, int result);
  // Takes one collected read's extension: its request and the result the read's end gives.
  int TakeCollectedRead(CModuleExtension* pExtension, uint32_t bytes, CProcHead*& pRequest);
  // Collects and deletes every read still pending once the acquisition thread has stopped (a teardown after an
  // abort); their requests are completed as aborted.
  void CollectPendingReads();
  bool HasBoardMemory() const;
  LogMsgWriter* Log() const { return GetLogWriter(); }

  CVantikorModule* m_pModule;
  CVantikor* m_pBoardDriver;
  CSemaphore m_acquisitionSemaphore{0, kSemaphoreMaximum};
  CCompHandle m_hTriggerControls[tgCount] = {-1, -1, -1};
  // The "TriggerSignal" template the trigger controls of every setting derive from.
  CCompHandle m_hTriggerSignalTemplate{-1};
  bool m_triggerControlsSupported = false;
  DigitalSignalMap m_triggerSignals;
  DigitalSignalMap m_digitalInputs;
  std::map<uint16_t, DigitalOutputDescriptor> m_outputDescriptors;
  DigitalOutputList m_digitalOutputs;
  DigitalSignalMap m_pulseStarts;
  CCompHandle m_hInfoList{-1};
  CCompHandle m_hDataCycleCounter[2] = {-1, -1};
  CCompHandle m_hLineCounter{-1};
  CCriticalSection m_bufferLock;
  CCompHandle m_hPulseStartTemplate{-1};
  bool m_startup = true;
  int m_controllerClock = 50000;
  std::unique_ptr<CHRTController> m_controllers[4];
  std::unique_ptr<HRTCVantikor> m_engine;
  // One per digital output, by its position in the digital-output list.
  struct TOutputSlot {
    PinTimeline timeline;
    int configuration = 0;
    TListValues accepted;
    bool hasAccepted = false;
  };
  static constexpr int kOutputSlots = 16;
  std::array<TOutputSlot, kOutputSlots> m_outputSlots;
  std::map<int, TListValues> m_acceptedConfigurations;
  // Set while a refused change is written back: the handlers then do nothing.
  bool m_restoring = false;
  CCompHandle m_hIOSubSystem{-1};
  CCompHandle m_hPulseStartConfigurations{-1};
  CCompHandle m_hControlMode{-1};
  CCompHandle m_hHardwareSettings{-1};
  CCompHandle m_hAnalogIO{-1};
  uint16_t m_firstOutputIndex = 0;
  uint16_t m_firstInputIndex = 0;
  // The two free-running 32-bit counters of each video channel, as running 64-bit totals.
  struct TCounter {
    int64_t total = 0;
    uint32_t last = 0;
    void Add(uint32_t value);
  };
  struct TChannelCounters {
    TCounter acquisitionStart;
    TCounter frameStart;
  };
  TChannelCounters m_triggerCounters[2];
  KernelResultCodeTable m_resultCodes;
};

} // namespace qx
