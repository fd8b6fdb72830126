// The exported entry points: the module's enumerator, the open drivers and the checks of every argument.
#include "board/DriverEntryPoints.h"

#include <exception>
#include <map>
#include <mutex>
#include <string>

#include "board/BoardDriverFactory.h"
#include "board/ModuleLog.h"
#include "board/VANTIKOREnumerator.h"
#include "foundation/Eqx.h"

namespace qx {

namespace {

// The module's state. The entry points take the module lock for their whole call: nothing else guards the
// enumerator, and a device may not go while a driver is being built on it.
std::mutex g_moduleLock;
// Created by DriverEnum and deleted by DriverEnumClose. It owns the devices that the map of open
// drivers points to, so it must outlive every entry there.
VANTIKOREnumerator* g_pEnumerator = nullptr;
// The open drivers by the handle of their "DriverData" list, with the device each is built on.
std::map<int, DeviceVANTIKOR*> g_openDrivers;

const std::string& ModuleName() {
  static const std::string name = GetModuleBaseName();
  return name;
}

void LogException(const char* entryPoint, const char* message, int code) {
  ModuleLogWriter().writeError("%s(%s): Exception: %s(%d)\n", entryPoint, ModuleName().c_str(), message, code);
}

// 0 when `handle` names a list; else the code, after a log line naming `what`.
int CheckList(const char* entryPoint, const char* what, int handle) {
  const CCompHandle component(handle);
  // Validity is tested before the type, so that a stale handle and a component of another type get
  // different codes.
  if (!component.IsValid()) {
    ModuleLogWriter().writeError("%s(%s): ERROR!!! The %s handle 0x%08x names no component.\n", entryPoint,
                                 ModuleName().c_str(), what, static_cast<unsigned>(handle));
    return eprInvalidHandle;
  }
  if (component.GetType() != ctList) {
    ModuleLogWriter().writeError("%s(%s): ERROR!!! The %s handle 0x%08x names no list.\n", entryPoint,
                                 ModuleName().c_str(), what, static_cast<unsigned>(handle));
    return eprNotAList;
  }
  return 0;
}

// The map is keyed by driver handle, so finding a device means walking through its values. A null
// device is never stored and therefore never open.
bool IsOpen(const DeviceVANTIKOR* device) {
  for (const auto& [handle, open] : g_openDrivers)
    if (open == device) return true;
  return false;
}

// The device whose published device list `hDevice` is, or the code that says why there is none.
int FindDevice(int hDevice, DeviceVANTIKOR*& device) {
  constexpr const char* kWhere = "DriverInit";
  if (const int r = CheckList(kWhere, "device", hDevice); r != 0) return r;
  // The name of a device list is the board's serial, which is the key FindBoard searches by.
  const std::string serial = CCompHandle(hDevice).GetName();
  if (g_pEnumerator == nullptr) {
    ModuleLogWriter().writeError("%s(%s): ERROR!!! No enumeration is active (call DriverEnum first): device '%s' "
                                 "is unknown.\n",
                                 kWhere, ModuleName().c_str(), serial.c_str());
    return eprUnknownDevice;
  }
  device = g_pEnumerator->FindBoard(serial);
  // A matching serial is not enough, since another list can carry the same name. Only the very
  // handle the device published is accepted, which ties the driver to the device of the current
  // enumeration.
  if (device == nullptr || device->GetDeviceList().GetHandle() != hDevice) {
    ModuleLogWriter().writeError("%s(%s): ERROR!!! The list 0x%08x ('%s') is no device list of this "
                                 "enumeration.\n",
                                 kWhere, ModuleName().c_str(), static_cast<unsigned>(hDevice), serial.c_str());
    return eprUnknownDevice;
  }
  return 0;
}

int Init(int hDevice, int* phDriverData) {
  constexpr const char* kWhere = "DriverInit";
  // Tested before anything is built: without a place for the handle the caller could never close
  // the driver.
  if (phDriverData == nullptr) {
    ModuleLogWriter().writeError("%s(%s): ERROR!!! Pointer to the driver handle invalid (null).\n", kWhere,
                                 ModuleName().c_str());
    return eprMissingArgument;
  }
  DeviceVANTIKOR* device = nullptr;
  if (const int r = FindDevice(hDevice, device); r != 0) return r;
  // A device carries one driver at a time; the second DriverInit is refused until DriverClose has
  // removed the entry.
  if (IsOpen(device)) {
    ModuleLogWriter().writeError("%s(%s): ERROR!!! Device '%s' is open already.\n", kWhere, ModuleName().c_str(),
                                 device->GetDeviceList().GetName().c_str());
    return eprDeviceOpen;
  }
  std::unique_ptr<CDriver> driver = GetBoardDriverFactory()(*device);
  if (!driver) throw EInternalError("The board driver factory made no driver for device " + device->GetDeviceList().GetName());
  // The handle is read while the pointer still owns the driver, because after the release below
  // nothing here refers to it any more.
  const int hDriverData = driver->GetDriverData().GetHandle();
  // From here the published tree owns the driver; DriverClose deletes it.
  driver.release();
  // This entry marks the device as open: IsOpen finds it, DriverEnumClose refuses while it exists,
  // and DriverClose accepts only handles recorded here.
  g_openDrivers[hDriverData] = device;
  *phDriverData = hDriverData;
  return 0;
}

} // namespace

} // namespace qx

using namespace qx;

extern "C" int DriverEnum(int hDeviceList) {
  std::lock_guard<std::mutex> lock(g_moduleLock);
  try {
    if (const int r = CheckList("DriverEnum", "device list", hDeviceList); r != 0) return r;
    // The handle is checked on every call but used only when there is no enumerator yet; later
    // calls enumerate into the list of the first one.
    if (g_pEnumerator == nullptr) g_pEnumerator = new VANTIKOREnumerator(CCompHandle(hDeviceList), &ModuleLogWriter());
    return g_pEnumerator->Enumerate();
  } catch (const Eqx& e) {
    // Both handlers fall through to the final return, so the caller sees 0 boards and the cause
    // stands only in the log.
    LogException("DriverEnum", e.GetMessage().c_str(), e.GetCode());
  } catch (const std::exception& e) {
    LogException("DriverEnum", e.what(), -2124);
  }
  return 0;
}

extern "C" int DriverEnumClose(void) {
  std::lock_guard<std::mutex> lock(g_moduleLock);
  if (g_pEnumerator == nullptr) return 0;
  // Open drivers borrow devices that the enumerator owns, so deleting it now would leave them with
  // dangling references.
  if (!g_openDrivers.empty()) {
    ModuleLogWriter().writeError("%s(%s): ERROR!!! %d driver object(s) still open: close them first. The "
                                 "enumeration stays.\n",
                                 "DriverEnumClose", ModuleName().c_str(), static_cast<int>(g_openDrivers.size()));
    return eprDriversOpen;
  }
  delete g_pEnumerator;
  // The null lets the next DriverEnum build a new enumerator and makes DriverInit answer that no
  // enumeration is active until then.
  g_pEnumerator = nullptr;
  return 0;
}

extern "C" int DriverInit(int hDevice, int* phDriverData) {
  std::lock_guard<std::mutex> lock(g_moduleLock);
  try {
    return Init(hDevice, phDriverData);
  } catch (const Eqx& e) {
    LogException("DriverInit", e.GetMessage().c_str(), e.GetCode());
    // Unlike DriverEnum, the code of the exception is handed to the caller. Exceptions of the
    // standard library carry none and are reported as -2124.
    return e.GetCode();
  } catch (const std::exception& e) {
    LogException("DriverInit", e.what(), -2124);
    return -2124;
  }
}

extern "C" int DriverClose(int hDriverData) {
  std::lock_guard<std::mutex> lock(g_moduleLock);
  // The lookup comes before the destruction, so a handle that DriverInit did not give, or one
  // closed already, never reaches DestroyDriverInstance.
  const auto it = g_openDrivers.find(hDriverData);
  if (it == g_openDrivers.end()) {
    ModuleLogWriter().writeError("%s(%s): ERROR!!! The handle 0x%08x is the root list of no open driver.\n",
                                 "DriverClose", ModuleName().c_str(), static_cast<unsigned>(hDriverData));
    return eprUnknownDriver;
  }
  try {
    DestroyDriverInstance(hDriverData);
  } catch (const Eqx& e) {
    LogException("DriverClose", e.GetMessage().c_str(), e.GetCode());
    // The entry stays when the destruction fails with an Eqx: the device still counts as open, and
    // DriverClose can be called again with the same handle.
    return e.GetCode();
  }
  g_openDrivers.erase(it);
  return 0;
}

// Touches no module state and therefore takes no lock.
extern "C" int DriverGetParam(int, int, void*, int) { return eprNotSupported; }

extern "C" int DriverSetParam(int, int, const void* value, int) {
  if (value == nullptr) {
    ModuleLogWriter().writeError("%s(%s): ERROR!!! Pointer to the parameter value invalid (null).\n",
                                 "DriverSetParam", ModuleName().c_str());
    return eprMissingArgument;
  }
  return eprNotSupported;
}
