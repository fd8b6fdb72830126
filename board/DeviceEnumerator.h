// qx::DeviceEnumerator: the device objects of the enumerated boards, and the set-up of the image primitives.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "driver/DeviceBase.h"
#include "foundation/CCompHandle.h"
#include "foundation/LogMsgWriter.h"

namespace qx {

// The text of a processor-type code of the image primitives, as the start-up line shows it ("Unhandled CPU
// Type" for a code outside the table).
const char* GetCpuTypeName(int code);

// The processor-type code of the variant the image primitives run now: 69 (SSE4.2) for the baseline variant, 70
// (AVX) for the AVX2 variant.
int GetImagePrimitivesCpuType();

// The base of a family's enumerator: owns the device objects it created, by serial number, and keeps the host's
// device list (the handle it was constructed with). Constructing it selects the processor-specific variant of the
// image primitives, logs the processor type and lets the OpenMP runtime adjust its thread count. Owned by the
// module; built, used and destroyed in the threads of the framework's entry points, which the module serialises.
class DeviceEnumerator {
public:
  DeviceEnumerator(CCompHandle hostList, LogMsgWriter* pLogWriter);
  DeviceEnumerator(const DeviceEnumerator&) = delete;
  DeviceEnumerator& operator=(const DeviceEnumerator&) = delete;
  // Destroys every device object; their published device lists stay in the host's tree.
  virtual ~DeviceEnumerator();
  // Enumerates once: creates device objects for new boards; returns the number of boards present.
  virtual int Enumerate() = 0;
  // The library-wide features need a library-wide list, which this system does not configure: logs so and
  // answers -2133.
  virtual int RegisterLibWideFeatures(LogMsgWriter* pLogWriter);

  CCompHandle GetHostList() const { return m_hHostList; }
  DeviceBase* FindDevice(const std::string& serial) const;
  std::size_t GetDeviceCount() const { return m_devices.size(); }

protected:
  std::map<std::string, std::unique_ptr<DeviceBase>> m_devices;
  CCompHandle m_hHostList;
  LogMsgWriter* m_pLogWriter;
  CCompHandle m_hCallbacks{-1};
};

} // namespace qx
