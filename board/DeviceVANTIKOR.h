// qx::DeviceVANTIKOR: one enumerated board of the family, with its service methods and SPI connection.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "board/CModule.h"
#include "driver/DeviceBase.h"

namespace qx {

// "qxVANTIKORfg": the driver library's name in log lines and in the device list entry "DriverLib".
std::string GetModuleBaseName();

// One board as the enumerator found it: publishes its device list (DeviceBase) with the family's entries and the
// service methods, and owns the SPI connection that "ConfigSPI@ii" opens. Owned by the enumerator; the board
// driver is built on it and borrows it. Built and destroyed in the threads of the framework's entry points.
//
// The service methods run in application threads. They find their device through FindLive, under the service
// lock, which they hold for the whole call; the destructor takes the same lock, so a device is never destroyed
// while one of its methods runs, and a method of a device list whose device is gone answers -2111. The service
// lock is recursive and is the only lock this class takes.
class DeviceVANTIKOR : public DeviceBase {
public:
  // Device-list positions of the entries this class adds.
  enum TBoardListEntry : int {
    dlCapabilities = 3,
    dlSetSerialAndType = 21,
    dlConfigSPI = 23,
    dlReadSPI = 24,
    dlWriteSPI = 25,
    dlSPIData = 26,
    dlSPIOffset = 27,
    dlReadPermanentDMABufferSize = 28,
    dlWritePermanentDMABufferSize = 29,
    dlSelectFlashDevice = 30,
    dlPermanentDMABufferSize = 31,
  };

  // `interfacePath` is the board's device interface as the enumeration found it (empty: open by `boardIndex`).
  DeviceVANTIKOR(CCompHandle hostList, const std::string& deviceType, const std::string& serial,
                 const std::string& revision, int firmwareVersion, int boardIndex, int pciDeviceId,
                 std::string interfacePath = std::string());
  ~DeviceVANTIKOR() override;

  void GetDriverLibName(std::string& name) const override;

  int GetPCIDeviceID() const { return m_pciDeviceId; }
  const std::string& GetInterfacePath() const { return m_interfacePath; }
  // A later enumeration found the board again at `boardIndex` under `interfacePath`: the device follows it, so
  // that the board is reached where it is now ("DeviceID" is written when the index changed).
  void UpdateInterface(const std::string& interfacePath, int boardIndex);
  // Opens the board's kernel device in `module`: the interface path of the latest enumeration, else the
  // interface whose index is "DeviceID". False when it cannot be opened.
  bool OpenKernelDevice(CModule& module) const;

  // The SPI connection ("ConfigSPI@ii"); null while closed. Used under the service lock.
  std::unique_ptr<CModule>& SPIConnection() { return m_pSPIConnection; }
  CCompHandle GetSPIOffset() const { return m_hSPIOffset; }
  CCompHandle GetSPIData() const { return m_hSPIData; }
  CCompHandle GetPermanentDMABufferSize() const { return m_hPermanentDMABufferSize; }

  // The lock every service method holds for its whole call.
  static std::recursive_mutex& ServiceLock();
  // The live device that instance record `object` names, when `hMethod` is one of its device list's methods;
  // null otherwise (a device that is gone, or a record of another list). Call it under the service lock.
  static DeviceVANTIKOR* FindLive(void* object, int hMethod);

private:
  void CreateServiceMethods();
  void ReadFeaturesFile();

  CCompHandle m_hSPIOffset{0};
  CCompHandle m_hSPIData{0};
  CCompHandle m_hPermanentDMABufferSize{0};
  std::unique_ptr<CModule> m_pSPIConnection;
  int m_pciDeviceId;
  std::string m_interfacePath;
};

} // namespace qx
