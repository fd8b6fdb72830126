// DriverHost.h: the framework's side of a driver library: loading it, the host device list, the entry points.
#pragma once

#include "platform/host/HostComponent.h"

#include <string>
#include <vector>

namespace qxhost {

// The six entry points as a driver library exports them (C linkage).
struct DriverEntryPoints {
    int (*DriverEnum)(int hDeviceList) = nullptr;
    int (*DriverEnumClose)() = nullptr;
    int (*DriverInit)(int hDevice, int* phDriverData) = nullptr;
    int (*DriverClose)(int hDriverData) = nullptr;
    int (*DriverGetParam)(int handle, int parameter, void* value, int size) = nullptr;
    int (*DriverSetParam)(int handle, int parameter, const void* value, int size) = nullptr;
};

// Loads a driver library with dlopen, publishes the host device list below the root of the tree (the list below
// which the driver publishes one device list per board) and calls the entry points. It owns the drivers it opened:
// destroying it closes them, ends the enumeration, removes the host device list and unloads the library. Used by
// one thread at a time (the framework's).
class DriverHost {
public:
    static constexpr const char* kDefaultLibrary = "libqxVANTIKORfg.so";
    static constexpr const char* kDefaultDeviceList = "Devices";

    // `library`: a file name, searched as the dynamic loader does (the executable's run path included), or a path
    // with '/'. Throws HostError when the library cannot be loaded, lacks an entry point, or the device list cannot
    // be created.
    explicit DriverHost(const std::string& library = kDefaultLibrary,
                        const std::string& deviceListName = kDefaultDeviceList);
    ~DriverHost();
    DriverHost(const DriverHost&) = delete;
    DriverHost& operator=(const DriverHost&) = delete;

    const DriverEntryPoints& EntryPoints() const { return m_entry; }
    Component DeviceList() const { return Component(m_hDeviceList); }

    // DriverEnum with the host device list: the number of boards present, or the driver's negative code.
    int Enumerate();
    // The published device lists, in the order of the host device list.
    std::vector<Component> Devices() const;
    // The device list of a serial number; throws HostError -2019 when none is published.
    Component Device(const std::string& serial) const;

    // DriverInit on a device list: the driver's "DriverData" list. Throws HostError with the driver's code.
    Component Open(const Component& device);
    // DriverClose; throws HostError with the driver's code when it refuses.
    void Close(const Component& driverData);
    // DriverEnumClose. When the driver ends its enumeration (0), the host drops the device lists it holds, so that
    // the next enumeration publishes the boards anew; a refusal (the driver's negative code) keeps them.
    int CloseEnumeration();

private:
    void CreateDeviceList();
    void DeleteDeviceList();

    void* m_library = nullptr;
    DriverEntryPoints m_entry;
    std::string m_deviceListName;
    QxHandle m_hDeviceList = QXP_INVALID_HANDLE;
    std::vector<QxHandle> m_openDrivers;
};

}  // namespace qxhost
