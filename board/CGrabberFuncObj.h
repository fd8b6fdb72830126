// The capturing head of the processing chain, frame-grabber layer: qx::CGrabberFuncObj.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "board/CDeviceFuncObj.h"
#include "camera/CCameraContainer.h"
#include "foundation/CCriticalSection.h"
#include "foundation/CThread.h"

namespace qx {

// What a frame grabber's capture node adds: the container of camera descriptions, the setting's camera feature
// list ("Camera") and connector list ("Connector") with their change handlers, the refresh of every setting when a
// camera description changes, the acquisition thread's start and stop, and a request run without capture (the
// request-control mode "Trial"). The board's acquisition node derives from it.
//
// Threads: built and closed in the thread that opens and closes the device; the handlers run in application
// threads, CameraTypeChanged under the camera-type lock (the only lock of this layer); the acquisition thread runs
// ThreadImageGenerator between StartImageGenerator and StopImageGenerator and stops when its run flag is cleared.
class CGrabberFuncObj : public CDeviceFuncObj {
public:
  // Per-request data of a frame grabber: what the setting asks of the capture.
  class CGrabberData : public CDeviceFuncData {
  public:
    int requestTimeout_ms = 2000;
    int pixelFormat = ibpfMono8;
    int maxWidth = 640;
    int maxHeight = 480;
    int channel = 1;
    int reserved[4] = {0, 0, 0, 0};
  };

  // One component the node published for the digital I/O: its name and handle.
  struct TPublishedIO {
    std::string name;
    int handle = -1;
    int reserved = 0;
  };

  // Positions in the camera feature list of a setting.
  enum TCameraFeature : int {
    cfType = 0,
    cfAoiMode = 1,
    cfAoi = 2,
    cfPixelFormat = 3,
    cfImageRequestTimeout = 4,
    cfTriggerControls = 8,
    cfInterlacedMode = 11,
    cfAcquisitionField = 12,
    cfScanRateMode = 14,
    cfScanRate = 15,
  };
  // Positions in a setting's list, and in the connector list.
  enum TSettingList : int { slCamera = 1, slConnector = 2 };
  enum TConnectorEntry : int { ceVideoChannel = 0, cePinDescription = 1, ceCameraOutputUsed = 2 };

  explicit CGrabberFuncObj(CDriver* pDriver);
  // Stops the acquisition thread (when Close did not).
  ~CGrabberFuncObj() override;

  // -------- chain-node operations
  // Trial requests: the request's buffer is prepared and the chain runs without a capture. 0.
  int ExecuteNoAcquisition(CProcHead* pRequest) override;
  // Aborts the transfers, stops the acquisition thread, deletes the camera container.
  void Close() override;
  // Refreshes every setting from its camera description once and finds "ImageDestination" of "Base".
  void InitExternalListAccess() override;
  // Code 4 aborts the transfers. 0.
  int DeviceControl(int code, ValSlot* pSlots, int count) override;
  int GetCameraFormat(int hSetting) override;

  // -------- the frame grabber's operations
  virtual int AbortAcquisition();
  // The camera feature list `name` below `hParent` (position 1) with its handlers. Library errors raise (the list
  // is deleted first).
  virtual void CreateBase(int hParent, const std::string& name);
  // The connector list `name` below `hParent` (position 2) with "CameraOutputUsed". Errors are logged.
  virtual void CreateConnector(int hParent, const std::string& name);
  // Installs the request's capture buffer: 0 or the request result of a failure.
  virtual int PrepareRequestBuffer(CProcHead* pRequest) = 0;
  // Refreshes the setting `hSetting` from the camera description that holds `hDescriptionEntry`. Errors are logged.
  virtual void UpdateSetting(int hDescriptionEntry, int hSetting);
  // Shows the connector properties that apply to the connector list `hConnector`. Nothing here.
  virtual void SetVisibleConnectorProperties(int hConnector);
  // Issues the capture of a request whose buffer is installed: 0 or the request result of a failure.
  virtual int StartSnap(CProcHead* pRequest) = 0;
  // The acquisition thread's body.
  virtual void ThreadImageGenerator() = 0;

  // -------- change handlers (the changed component) -> 0 or the code of the exception caught
  int ScanModeChanged(int hComponent);
  int InterlacedModeChanged(int hComponent);
  int CameraAOIChanged(int hComponent);
  int CameraPropChanged(int hComponent);
  int CameraTypeChanged(int hComponent);
  int ConnectorFeatureChanged(int hComponent);

  CCameraContainer* GetCameraContainer() const { return m_pCameraContainer.get(); }
  CCompHandle GetCameraFeatureList() const { return m_hCameraFeatureList; }
  CCompHandle GetConnectorList() const { return m_hConnectorList; }
  CCompHandle GetImageDestination() const { return m_hImageDestination; }
  CCompHandle GetCameraPropertyHandler() const { return m_hCameraPropertyHandler; }
  CCompHandle GetConnectorHandler() const { return m_hConnectorHandler; }
  bool IsAcquisitionThreadRunning() const { return m_thread.IsRunning(); }

protected:
  // Starts the acquisition thread at time-critical priority; StopImageGenerator clears its run flag and waits for
  // it without a time limit (nothing happens when it does not run).
  void StartImageGenerator();
  void StopImageGenerator();
  bool IsRunFlagSet() const { return m_runFlag.load(std::memory_order_acquire); }
  // A handler method "name" in the driver's "Callbacks", bound to this node (flags 1, appended).
  CCompHandle CreateHandlerMethod(const std::string& name, MethodFunction function);
  // The camera description a setting's camera feature list selects ("Type"), or -1.
  CCompHandle FindSelectedDescription(const CCompHandle& cameraList) const;
  // What selects the pin names of a connector list: its "CameraOutputUsed", or with "Auto" (0) the "VideoOutput"
  // of the description its setting selects (0 when none is selected). Library errors raise.
  int ConnectorOutputSelector(const CCompHandle& connector) const;
  // Writes the name of the connector's selected "VideoChannel" (the last name for a channel past it) into
  // "PinDescription" and makes the last name's index the maximum of "VideoChannel"; `names` must not be empty.
  // Library errors raise.
  static void ShowConnectorPin(const CCompHandle& connector, const std::vector<std::string>& names);
  void LogException(const char* where, const Eqx& e) const;

  std::vector<std::unique_ptr<TPublishedIO>> m_publishedOutputs;
  std::vector<std::unique_ptr<TPublishedIO>> m_publishedInputs;
  std::unique_ptr<CCameraContainer> m_pCameraContainer;
  CCompHandle m_hCameraFeatureList{-1};
  CCompHandle m_hConnectorList{-1};
  CCompHandle m_hImageDestination{-1};
  CCompHandle m_hCameraPropertyHandler{-1};
  CCompHandle m_hConnectorHandler{-1};
  CCompHandle m_hCameraOutput{-1};
  // The pin descriptions of the connector list: for Base cameras and for Medium and Full cameras, by video channel.
  std::vector<std::string> m_basePinDescriptions;
  std::vector<std::string> m_mediumFullPinDescriptions;
  CCompHandle m_hDigitalOutputList{-1};
  CCompHandle m_hDigitalInputList{-1};
  CCriticalSection m_cameraTypeLock;

private:
  static uint32_t AcquisitionThreadProc(void* pNode);

  CThread m_thread;
  std::atomic<bool> m_runFlag{true};
};

} // namespace qx
