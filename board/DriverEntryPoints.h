// The six entry points through which the framework reaches the driver library, and their result codes.
#pragma once

#define QX_DRIVER_EXPORT __attribute__((visibility("default")))

// Called by the framework in its own threads; the module serialises them, so they may come from any thread.
// Expected order: DriverEnum (any number of times), DriverInit on a published device list, DriverClose with the
// handle DriverInit gave, and DriverEnumClose once every driver is closed. Every refused call answers a negative
// code, logs a line on the module-wide writer that says what was wrong and changes nothing.
extern "C" {

// Enumerates the boards below the host's device list (a list component); creates the enumerator on the first call
// after loading or after DriverEnumClose, later calls use the list it was created with. The number of boards
// present (0 to 256); 0 after an exception; -2021 for a handle that names no component, -2000 for one that names
// no list.
QX_DRIVER_EXPORT int DriverEnum(int hDeviceList);
// Destroys the enumerator and its devices: 0 (also with no enumerator); -2107 while driver objects are open (the
// enumeration stays as it was).
QX_DRIVER_EXPORT int DriverEnumClose(void);
// Opens the device whose published device list `hDevice` is and writes the handle of the driver's root list
// "DriverData" to *phDriverData: 0, or the code of the exception that ended the construction (*phDriverData is
// then not written); -2112 for a null phDriverData, -2021 for a stale handle, -2105 when no enumeration published
// that device list, -2102 when a driver is open on it already.
QX_DRIVER_EXPORT int DriverInit(int hDevice, int* phDriverData);
// Closes the driver whose "DriverData" handle DriverInit gave: 0; -2106 for a handle of no open driver.
QX_DRIVER_EXPORT int DriverClose(int hDriverData);
// No parameters are supported: -2120.
QX_DRIVER_EXPORT int DriverGetParam(int handle, int parameter, void* value, int size);
// No parameters are supported: -2112 for a null value pointer, else -2120.
QX_DRIVER_EXPORT int DriverSetParam(int handle, int parameter, const void* value, int size);

} // extern "C"

namespace qx {

enum TEntryPointResult : int {
  eprNotAList = -2000,          // the device-list handle names a component that is no list
  eprInvalidHandle = -2021,     // the handle names no component
  eprDeviceOpen = -2102,        // a driver is open on the device already
  eprUnknownDevice = -2105,     // no enumeration published that device list (or there is no enumeration)
  eprUnknownDriver = -2106,     // the handle is the root list of no open driver
  eprDriversOpen = -2107,       // DriverEnumClose while drivers are open
  eprMissingArgument = -2112,   // a null pointer argument
  eprNotSupported = -2120,      // DriverGetParam, DriverSetParam
};

} // namespace qx
