// Device interfaces and device I/O: enumeration, handles, buffered controls, overlapped reads and their completion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/QxErrors.h"

// The device-I/O model of the operating-system layer. A kernel-mode driver registers itself with
// RegisterDeviceDriver and publishes device interfaces of one or more interface classes; user-mode code enumerates
// the interfaces of a class, opens one by its path and talks to it through a DeviceHandle: synchronous buffered
// controls and overlapped reads whose completion is reported through an Overlapped record.
//
// Unlike the wait primitive of other systems, WaitForAnyCompletion has no limit on the number of records.
namespace qxos {

// Error codes and kInfinite: QxErrors.h.

// A device-interface class identifier (a GUID).
struct InterfaceClassId {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    bool operator==(const InterfaceClassId&) const = default;
    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", upper-case hex.
    std::string ToString() const;
};

// One present device interface.
struct DeviceInterfaceEntry {
    std::string path;        // opens the device with DeviceHandle::Open
    std::string registryKey; // the interface's key in the registry store (its identity values)
};

// Results of WaitForAnyCompletion.
enum class WaitResult { Completed, Timeout, Failed };

// The completion record of one overlapped read. Owned by the caller; it must outlive the read (a read completes at
// the latest when its handle is closed or cancelled). Thread-safe: any thread may wait on it or query it.
class Overlapped {
public:
    Overlapped() = default;
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;

    bool IsPending() const;
    // Error of the completed read: kErrorSuccess, kErrorOperationAborted or another code; kErrorIoIncomplete while
    // the read runs.
    uint32_t Error() const;
    uint32_t BytesTransferred() const;
    // Waits until the read has completed; false on time-out.
    bool Wait(uint32_t timeoutMs) const;

private:
    friend class IoRequest;
    friend class DeviceHandle;
    friend WaitResult WaitForAnyCompletion(const Overlapped* const*, size_t, uint32_t, size_t*);
    uint32_t error_ = kErrorSuccess; // guarded by the completion lock
    uint32_t bytes_ = 0;
    bool pending_ = false;
};

// Waits until at least one of the records is no longer pending, or the time-out elapses. On Completed, *index (when
// given) receives the lowest index of a completed record. No records: Failed at once. Any number of records.
WaitResult WaitForAnyCompletion(const Overlapped* const* records, size_t count, uint32_t timeoutMs,
                                size_t* index = nullptr);

// A read as the kernel-mode driver sees it: the caller's buffer and length and the completion. The driver owns it
// from DeviceFile::Read until it calls Complete (exactly once); destroying it uncompleted completes it as aborted,
// so no waiter is left hanging.
class IoRequest {
public:
    IoRequest(void* buffer, uint32_t length, Overlapped* overlapped);
    ~IoRequest();
    IoRequest(const IoRequest&) = delete;
    IoRequest& operator=(const IoRequest&) = delete;

    void* Buffer() const { return buffer_; }
    uint32_t Length() const { return length_; }
    bool IsCompleted() const { return overlapped_ == nullptr; }
    // Completes the read and wakes every waiter. Later calls do nothing.
    void Complete(uint32_t error, uint32_t bytesTransferred);

private:
    void* buffer_;
    uint32_t length_;
    Overlapped* overlapped_;
};

// One open handle as the kernel-mode driver implements it. Called from any thread, concurrently.
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    // Buffered control: *bytesReturned receives the number of output bytes written. Returns kErrorSuccess or an
    // error code.
    virtual uint32_t Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                             uint32_t* bytesReturned) = 0;
    // Starts a read. Returns kErrorIoPending when the driver keeps the request and completes it later (possibly
    // already before returning), or an error code when the read cannot start (the request is then destroyed
    // uncompleted by the caller and reported as that error).
    virtual uint32_t Read(std::unique_ptr<IoRequest> request) = 0;
    // Completes every read of this handle that is still pending with kErrorOperationAborted.
    virtual void Cancel() = 0;
    // Called once when the handle closes, before the object is destroyed: pending reads must complete by then.
    virtual void Close() = 0;
};

// A kernel-mode driver. Registered drivers must stay alive until they unregister.
class DeviceDriver {
public:
    virtual ~DeviceDriver() = default;
    // Appends the present interfaces of the class, in index order.
    virtual void ListInterfaces(const InterfaceClassId& cls, std::vector<DeviceInterfaceEntry>& out) = 0;
    // Opens the device behind an interface path; null when the path is not this driver's.
    virtual std::unique_ptr<DeviceFile> Open(const std::string& path) = 0;
};

void RegisterDeviceDriver(DeviceDriver* driver);
void UnregisterDeviceDriver(DeviceDriver* driver);

// The present interfaces of a class, over every registered driver, in registration order.
std::vector<DeviceInterfaceEntry> EnumerateDeviceInterfaces(const InterfaceClassId& cls);

// An open device: the user-mode side of a DeviceFile. Not copyable; closing (destruction) aborts the handle's
// pending reads. Thread-safe.
class DeviceHandle {
public:
    // Opens a device by interface path; null (and *error = kErrorFileNotFound) when no driver knows the path.
    static std::unique_ptr<DeviceHandle> Open(const std::string& path, uint32_t* error = nullptr);
    ~DeviceHandle();
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // Synchronous buffered control. True on success; *bytesReturned (when given) receives the output byte count,
    // 0 on failure; *error (when given) the error code.
    bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t* bytesReturned, uint32_t* error = nullptr);
    // Overlapped read into the buffer. Returns kErrorSuccess when it completed before returning, kErrorIoPending
    // when it runs, or the error that kept it from starting (kErrorInvalidParameter for a null record or a record
    // that is still pending, kErrorNoSystemResources, ...). Unless an error is returned, the record completes.
    uint32_t ReadOverlapped(void* buffer, uint32_t size, Overlapped* overlapped);
    // Aborts every pending read of this handle.
    void CancelIo();

    const std::string& Path() const { return path_; }

private:
    DeviceHandle(std::string path, std::unique_ptr<DeviceFile> file);
    std::string path_;
    std::unique_ptr<DeviceFile> file_;
};

} // namespace qxos
