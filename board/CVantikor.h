// The driver object of one open board: qx::CVantikor.
#pragma once

#include <memory>

#include "board/CVantikorModule.h"
#include "driver/CGrabberDriver.h"

namespace qx {

class DeviceVANTIKOR;

// The board driver: the driver core of a frame grabber with what only this board family adds: the kernel
// connection, the refusal of a board that runs its boot-only default firmware or whose kernel device cannot be
// opened, the capture node chosen by the board variant, the tap-sort step in the chain, the board's DMA memory in
// the image memory manager, requests with two trigger counters, the lost-frame count in the statistics, and a
// teardown that stops the board before anything else goes.
//
// Built by "DriverInit" and destroyed by "DriverClose", in the framework's thread; from its construction on the
// capture node's acquisition thread and the worker run. SyncDeviceProperty runs in whichever thread publishes the
// statistics, holding the library's data lock. No lock of its own.
class CVantikor : public CGrabberDriver {
public:
  // The alignment of every capture buffer, and the code of a kernel device that cannot be opened.
  static constexpr int kCaptureBufferAlignment = 65536;
  static constexpr int kKernelDeviceNotOpened = -2104;
  static constexpr int kDefaultFirmware = -2103;

  // Opens the board of `device`; throws the qx::Eqx that ended the construction after undoing what it started.
  explicit CVantikor(DeviceVANTIKOR& device);
  ~CVantikor() override;

  std::unique_ptr<CProcHead> CreateProcHead(int hRequestList) override;
  void CreateDeviceRequestInfo(int hRequestTemplate, TRequestInfoItems& items) override;
  void SyncDeviceProperty(int resultType, CProcHead* pRequest, bool reset) override;
  // The board memory's size when the board maps one (no capture can be larger), else the driver core's limit.
  uint64_t GetMaxImageSize() const override;
  void CreateDeviceSetting(int hDeviceSpecificData) override;

  // Sets the image memory manager up on the board's DMA memory when the board reports it: true when it did.
  bool InitializeMemoryMGR(int alignment);
  // Aborts the board's transfers, returns every request still in the device, releases the board memory, stops
  // the worker and closes every function object.
  void ShutdownDevice();

  // 1 while the image memory manager hands out the board's memory: capture buffers are then taken from it.
  bool HasBoardMemory() const { return m_boardMemory != 0; }
  CVantikorModule& GetModule() { return *m_pModule; }
  DeviceVANTIKOR& GetBoardDevice() const { return m_device; }

private:
  // The construction after the driver core (everything its failure path undoes).
  void Construct();
  // Sends the 24-byte board query `command` (in and out): true when the kernel answered with data.
  bool QueryBoardMemory(uint32_t command, uint64_t& value, uint32_t& size);

  DeviceVANTIKOR& m_device;
  std::unique_ptr<CVantikorModule> m_pModule;
  int m_boardMemory = 0;
  bool m_memoryManagerSet = false;
};

} // namespace qx
