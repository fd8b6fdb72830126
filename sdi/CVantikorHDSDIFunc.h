// The capture node of the HD-SDI board: qx::CVantikorHDSDIFunc with its inputs, service methods and information thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "board/CVantikorFuncBase.h"
#include "camera/CameraRequestData.h"
#include "camera/IVantikorCameraAutoSetSink.h"
#include "foundation/CSyncObj.h"
#include "foundation/CThread.h"
#include "sdi/FieldWeaver.h"
#include "sdi/SdiVideoFormats.h"

namespace qx {

class CDecoderControl;
class CGS2960Receiver;
class CVideoTimingGenerator;

// The head of the processing chain of the HD-SDI board (two SDI inputs). On top of the board node it boots the
// board's on-board processor, publishes the board's pins, the SDI description class with its "AutoDetect"
// description and the connector of two video channels; its hardware settings publish the receivers', decoders' and
// timing generator's registers, the I2C, SPI and ancillary-data service methods and the camera power; and it runs
// the camera-information thread, which polls every input for its video standard and the camera's identity,
// publishes them in "Info" and keeps every setting's "CameraOutputUsed" at the rate class of its input. It answers
// the SDI description's question for the detected format (its qx::IVantikorCameraAutoSetSink). Made by the board
// driver for the HD-SDI board; owned by the driver (the chain's head).
//
// Threads: as qx::CVantikorFuncBase, and the camera-information thread from CreateHardwareSettings to Close. That
// thread is the only writer of the video input records; it publishes each record whole under the record lock, and
// readers (GetVideoInputInfo, GetAutoDetectedFormat, in the application's threads and the worker) take copies under
// it. The lock is never held while the property library or the board is called. The SDI format table and the camera
// format map are complete before the thread starts and never change afterwards. The service methods run in
// application threads and only send controls and write their result properties.
class CVantikorHDSDIFunc : public CVantikorFuncBase, public IVantikorCameraAutoSetSink {
public:
  // Per-request data of the HD-SDI node; also the record of what a video channel was sent last.
  class CHDSDIData : public CVantikorData, public TSDIDetectionFields {
  public:
    // The value of parameter entry 0x40003.
    int bufferParameter = 0;
    // The video-standard code the channel's receiver detected when the block was written.
    int standardCode = 0;
    // A channel record that no parameter block has been written from yet (or whose decoder did not take its mode):
    // the next block of the channel carries the change flag and sets the decoder's mode.
    bool neverSent = true;
  };

  // The code of a board whose on-board processor does not boot.
  static constexpr int kBootFailure = -2136;
  static constexpr uint32_t kChannelCount = 2;
  // The code of a request on another input while input 0 carries a 3G signal.
  static constexpr int kInputSharingRefused = -2124;
  // The code of a request whose destination format no transfer format of the board leads to.
  static constexpr int kNoTransferFormatFound = -4001;
  // Boards below this hardware revision poll only their first input, and every setting follows it.
  static constexpr double kMultiChannelRevision = 0.93;
  // The bounds of "CameraInfoUpdatePeriod_msec" (a write outside them is refused; the thread clamps what it reads).
  static constexpr int kMinUpdatePeriod_ms = 10;
  static constexpr int kMaxUpdatePeriod_ms = 60000;
  static constexpr int kDefaultUpdatePeriod_ms = 1000;
  // How long opening waits for the information thread's first pass before it goes on without it (logged).
  static constexpr uint32_t kFirstPassTimeout_ms = 5000;
  // How long the thread lets the camera's ancillary data gather before each read of an input's FIFO.
  static constexpr int kANCGatherTime_ms = 100;
  // "ReadANCData@iiiii" reads at most this many bytes (the FIFO bank's 1024 words).
  static constexpr int kMaxANCDataLength = 2048;

  // Positions in "HardwareSettings" and in the device setting.
  enum THardwareSetting : int {
    hsI2CRead = 1,
    hsI2CReadData = 2,
    hsI2CWrite = 3,
    hsSPIRead = 4,
    hsSPIReadData = 5,
    hsSPIWrite = 6,
    hsReadANCData = 7,
    hsANCData = 8,
    hsFirstDecoder = 9,
    hsFirstReceiver = 13,
  };
  enum TDeviceSetting : int { dsCameraPower = 7, dsCameraInfoUpdatePeriod = 8 };
  // Positions of the node's entries in its information list, and in "qxMorvaSDI".
  enum TInfoEntry : int {
    ieDecoderStatus = 13,
    ieSMPTEStandard = 14,
    ieActiveVideoArea = 15,
    ieWordsPerLine = 16,
    ieActiveLinesPerField = 17,
    ieCameraInfo = 18,
  };
  enum TCameraInfoEntry : int {
    ciId = 0,
    ciSerial = 1,
    ciFirmware = 2,
    ciFormat = 3,
    ciTwoInOne = 4,
    ciBitsPerPixel = 5,
    ciHorizontalFirstPixel = 6,
    ciHorizontalLastPixel = 7,
  };

  // Boots the on-board processor (kBootFailure when it does not), then builds the node's lists. The acquisition
  // thread is started by the board driver once the chain is built; the information thread by
  // CreateHardwareSettings. Errors raise with everything built so far undone.
  CVantikorHDSDIFunc(CDriver* pDriver, CVantikorModule* pModule);
  // Stops the information thread and the acquisition thread before the views and records go.
  ~CVantikorHDSDIFunc() override;

  // -------- chain-node and board-node operations
  // Reads the request's channel, its detected standard and camera format and the setting, refuses a request on
  // another input while input 0 carries a 3G signal (kInputSharingRefused) and chooses the transfer pixel format
  // (kNoTransferFormatFound when none leads to the destination). 0 or the negative code, logged; -2122 for a
  // library error.
  int Prepare(CProcHead* pRequest) override;
  // The board node's setting lists with the pixel formats the board transfers (Mono8, Mono10, Mono12,
  // YUV422Packed, YUV422_10Packed). Errors are logged.
  void CreateBase(int hParent, const std::string& name) override;
  // "PinDescription" names the selected input, and "VideoChannel" admits the inputs that have names. Errors are
  // logged.
  void SetVisibleConnectorProperties(int hConnector) override;
  // The board node's collection of a completed read; then the image of a trigger-ended frame ends after its whole
  // lines, a camera that sends two lines in one gets its lines back, and interlaced fields are woven (a request
  // whose fields cannot be woven for want of memory comes back with rrNotEnoughMemory).
  int WaitForMultipleRequests(CProcHead*& pRequest) override;
  // The HD-SDI parameter block; when the request's capture mode differs from the last block of its channel, the
  // change flag is set and the decoder's mode bits follow the detected standard and the capture mode. 0, or
  // rrUnprocessibleRequest (no image memory) or rrNotEnoughMemory (the block does not fit).
  int WriteRequestParameters(CProcHead* pRequest) override;
  // Stops the information thread, then the acquisition thread, then as the board node.
  void Close() override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CHDSDIData>(); }
  // The board node's binding, then the SDI description class gets this node as its sink.
  void InitExternalListAccess() override;
  // The connector list with "VideoChannel" (the two inputs), "PinDescription" and the SDI rate classes of
  // "CameraOutputUsed". Errors are logged.
  void CreateConnector(int hParent, const std::string& name) override;
  // The setting's lists refreshed from its description (the rate classes of "CameraOutputUsed" stay). Errors are
  // logged.
  void UpdateSetting(int hDescriptionEntry, int hSetting) override;
  // The board node's information list with the inputs' detection and the camera list "qxMorvaSDI". Library errors
  // are logged and raise.
  void CreateInfo(int hParent, const std::string& name) override;
  CVantikorData* GetChannelData(int channel) override;
  // The board node's hardware settings, the timing generator, the service methods, "CameraPower" (sent to the
  // board), "CameraInfoUpdatePeriod_msec", the register views of every input and the SDI format table; then the
  // information thread is started and its first pass awaited (at most kFirstPassTimeout_ms). Library errors raise.
  void CreateHardwareSettings(int hParent) override;

  // -------- the sink
  bool GetAutoDetectedFormat(int channel, VideoStandardEntry& standard, CameraFormatDescriptor& format) override;

  // -------- the HD-SDI node's own operations
  // A copy of the input's record (a channel without one gives an empty record).
  VideoInputInfo GetVideoInputInfo(int channel) const;
  // The descriptor of a key of the camera format map (an unknown key gives an empty descriptor).
  CameraFormatDescriptor GetCameraFormat(int32_t key) const;
  const SdiFormatTable& GetSdiFormatTable() const { return m_sdiFormats; }
  double GetHardwareVersion() const { return m_hardwareVersion; }
  uint32_t GetChannelCount() const { return kChannelCount; }
  CGS2960Receiver* GetReceiver(int channel) const;
  CDecoderControl* GetDecoder(int channel) const;
  CVideoTimingGenerator* GetTriLevelSync() const { return m_triLevelSync.get(); }
  bool IsInfoThreadRunning() const { return m_infoThread.IsRunning(); }
  // The allocator of the scratch block that weaving takes (tests give one that fails).
  void SetWeaveScratchAllocator(ScratchAllocator allocate) { m_weaveScratch.store(allocate); }

  // The information thread's body: passes until its run flag is cleared, each followed by a wait of the update
  // period that Close cuts short. Nothing escapes it; the first-pass event is set however it ends.
  void ThreadUpdateInfos();
  // One pass over the inputs, the camera list's visibility and every setting's "CameraOutputUsed".
  void UpdateInfos();

  // The service methods ("I2CRead@iii", "I2CWrite@iiii", "SPIRead@iii", "SPIWrite@iiii", "ReadANCData@iiiii"):
  // 0 when the board answered (read results go to their result property), -2104 when the control failed or
  // answered nothing (the result property keeps its value), -2112 for a missing argument list, -2113 for too few
  // arguments, -2108 for an ancillary-data length outside 1 to kMaxANCDataLength, -2124 for a failed property
  // write. Each logs its failure.
  int I2CRead(const ValueRecord* args, int argCount);
  int I2CWrite(const ValueRecord* args, int argCount);
  int SPIRead(const ValueRecord* args, int argCount);
  int SPIWrite(const ValueRecord* args, int argCount);
  int ReadANCData(const ValueRecord* args, int argCount);

private:
  struct TInputViews {
    std::unique_ptr<CGS2960Receiver> receiver;
    std::unique_ptr<CDecoderControl> decoder;
  };

  // The pin tables of the board and the lists of "IOSubSystem".
  void FillPinTables();
  // "AutoDetect" of the selected description's class, selected and in automatic detection.
  void CreateAutoDetectDescription();
  // The register views of every input and their records.
  void CreateInputViews(const CCompHandle& hardwareSettings);
  // The service methods and their result properties in "HardwareSettings".
  void CreateServiceMethods(const CCompHandle& hardwareSettings);
  // Starts the information thread and waits for its first pass.
  void StartInfoThread();
  // Clears the run flag, wakes the thread and waits for it to end.
  void StopInfoThread();
  // Polls one input into a new record from its present one.
  VideoInputInfo PollInput(int channel, const VideoInputInfo& previous);
  // Writes one input's camera into "qxMorvaSDI", and its detected standard and decoder status into the
  // information list (from the second poll on).
  void PublishCamera(int channel, const VideoInputInfo& info);
  void PublishStandard(int channel, const VideoInputInfo& info);
  // Every setting's "CameraOutputUsed" at the rate class of its input.
  void UpdateCameraOutputs();
  // The update period as the thread uses it (clamped; the default when it cannot be read).
  uint32_t UpdatePeriod() const;
  // One service-method control with `record` as input and output: 0, or -2104 (logged) when the control failed or
  // answered fewer bytes than `expected`.
  int ServiceControl(const char* where, uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t expected, uint32_t* returned = nullptr);
  // A read's control with `record` in and out; then the bits of `mask` of `answer` (a field of the record) go to the
  // result property at `resultPosition` of "HardwareSettings". 0, -2104 or -2124 as the service methods answer.
  int ReadAndPublish(const char* where, uint32_t code, void* record, uint32_t size, const uint32_t& answer,
                     uint32_t mask, int resultPosition);
  static uint32_t InfoThreadEntry(void* pNode);
  CHDSDIData& HDSDIDataOf(const CProcHead* pRequest);
  // The error line "<where>: error <code in hex>".
  void LogError(const char* where, int code) const;
  // Whether a request's capture mode (window, channel, transfer and camera format, depth, pixels per cycle,
  // interlacing, camera output and the detected standard) is the one its channel's record keeps; and keeping it.
  static bool SameCaptureMode(const CHDSDIData& record, const CHDSDIData& data);
  static void StoreCaptureMode(CHDSDIData& record, const CHDSDIData& data);
  // The decoder's mode bits for the input's standard and the request's capture mode (3G and raw mode from the
  // first mode of the standard that matches, both clear when none does; interlacing off). False, logged, when the
  // decoder did not take them.
  bool WriteDecoderMode(const VideoInputInfo& input, const CHDSDIData& data);

  std::array<CHDSDIData, kChannelCount> m_channelData;
  CCompHandle m_hDecoderStatus{-1};
  CCompHandle m_hSMPTEStandard{-1};
  CCompHandle m_hActiveVideoArea{-1};
  CCompHandle m_hWordsPerLine{-1};
  CCompHandle m_hActiveLinesPerField{-1};
  CCompHandle m_hCameraInfoList{-1};
  CCompHandle m_hUpdatePeriod{-1};
  CCompHandle m_hCameraPower{-1};
  double m_hardwareVersion = 0;
  std::unique_ptr<CVideoTimingGenerator> m_triLevelSync;
  std::map<int32_t, TInputViews> m_inputViews;
  const CameraFormatMap m_cameraFormats;
  SdiFormatTable m_sdiFormats;
  mutable std::mutex m_recordLock;
  std::map<int32_t, VideoInputInfo> m_videoInputs;
  CEvent m_infoUpdatedEvent{false, false};
  CEvent m_infoWakeEvent{false, false};
  std::atomic<bool> m_infoThreadRun{false};
  CThread m_infoThread;
  std::atomic<ScratchAllocator> m_weaveScratch{AllocateScratch};
};

} // namespace qx
