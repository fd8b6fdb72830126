// The device object a driver is built on, as the driver core sees it: qx::DeviceBase.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CCompHandle.h"
#include "foundation/LogMsgWriter.h"

namespace qx {

// One enumerated board: the handle of its published device list and the
// board's log writer (owned here; the driver and its function objects write
// through it and never delete it). The board layer derives the real device
// objects; its publishing constructor, the folder helpers and the features
// file test are defined there (board/DeviceList.cpp), beside the camera
// layer they use. The driver core reads the list's entries by position (1
// "Family", 2 "Product", 4 "Serial", 9 "LoadSettings", 12
// "CustomDataDirectory", 13 "DriverLib", 14 "DefaultRequestCount", 15
// "ResultQueueCount"). Built and used in the threads of the framework's
// entry points; no lock.
class DeviceBase {
public:
  // A pixel format a board adds to the destination formats.
  struct TCustomPixelFormat {
    std::string name;
    int value;
  };

  // Device-list positions the driver core reads.
  enum TDeviceListEntry : int {
    dlFamily = 1,
    dlProduct = 2,
    dlSerial = 4,
    dlState = 5,
    dlDeviceID = 6,
    dlDeviceVersion = 7,
    dlFirmwareVersion = 8,
    dlLoadSettings = 9,
    dlCustomDataDirectory = 12,
    dlDriverLib = 13,
    dlDefaultRequestCount = 14,
    dlResultQueueCount = 15,
  };

  DeviceBase(const DeviceBase&) = delete;
  DeviceBase& operator=(const DeviceBase&) = delete;

  // Stores `value` in `result` and returns it.
  virtual int MakeValue(int value, int& result);
  virtual ~DeviceBase();
  // Base name of this driver library's own module.
  virtual void GetDriverLibName(std::string& name) const = 0;
  // true clears, false sets the write-access bit 0x2 of the writable
  // device-list entries (9, 11, 12, 14, 15, 16, 17).
  virtual void SetPropertiesWriteProtected(bool protect);

  CCompHandle GetDeviceList() const { return m_hDeviceList; }
  // Entry `position` of the device list.
  CCompHandle GetDeviceListEntry(int position) const;
  LogMsgWriter* GetLogWriter() const { return m_pLogWriter.get(); }
  const std::vector<TCustomPixelFormat>& GetCustomPixelFormats() const { return m_customPixelFormats; }

  // The folder of this device's camera description files: the
  // "CustomDataDirectory" entry's folder followed by "camerafiles" when it
  // is set, else the product's camera-files folder (no trailing separator).
  std::string GetCameraFilesDirectory() const;
  // Whether "features.xml" opens for reading in the device's data folder.
  bool HasFeaturesFile() const;

protected:
  DeviceBase();
  // Publishes the device list `serial` at the end of `hostList` (entries 0
  // to 17 and 20) and creates the device's log writer: named `writerName`,
  // or the family followed by the device ID when that is empty. Throws the
  // component exception of a failed creation; what was created stays.
  DeviceBase(CCompHandle hostList, const std::string& product, const std::string& family, const std::string& serial,
             const std::string& driverLibName, const std::string& deviceVersion, int firmwareVersion, int deviceID,
             int state, int deviceClass, const std::string& writerName, int defaultRequestCount);

  int m_unused[3] = {-1, -1, -1};
  std::map<int, std::string> m_unusedMap;
  int m_hUnused1 = 0;
  int m_hState = -1;
  int m_hHWUpdateResult = -1;
  void* m_pCallback = nullptr;
  int m_hUnused2 = 0;
  CCompHandle m_hDeviceList{-1};
  std::unique_ptr<LogMsgWriter> m_pLogWriter;
  std::vector<TCustomPixelFormat> m_customPixelFormats;
};

} // namespace qx
