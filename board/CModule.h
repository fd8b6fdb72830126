// qx::CModule and its read extensions: one board's kernel device, its controls, overlapped reads and their waits.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/QxDeviceIo.h"

namespace qx {

class CProcHead;

// The I/O record of one overlapped read. One extension serves exactly one read and is never reused; it is created
// by the caller, registered by CModule::asyncRead, collected by CModule::waitForAsyncReadWrite and deleted by the
// collector. Thread-safe (the completion is the OS layer's).
class CModuleExtension {
public:
    CModuleExtension() = default;
    virtual ~CModuleExtension() = default;
    CModuleExtension(const CModuleExtension&) = delete;
    CModuleExtension& operator=(const CModuleExtension&) = delete;

    // 1 when the read has completed, 2 on a time-out (as the events of the foundation answer).
    virtual int WaitFor(uint32_t timeoutMs);
    // The read's completion: qxos::kErrorSuccess, qxos::kErrorOperationAborted or another error;
    // qxos::kErrorIoIncomplete while it runs.
    uint32_t GetCompletionError() const { return overlapped_.Error(); }
    bool IsPending() const { return overlapped_.IsPending(); }
    qxos::Overlapped& Overlapped() { return overlapped_; }

private:
    qxos::Overlapped overlapped_;
};

// The extension of an image read: remembers the request whose buffer the read fills.
class CImageExtension : public CModuleExtension {
public:
    explicit CImageExtension(CProcHead* request) : request_(request) {}
    CProcHead* GetRequest() const { return request_; }

private:
    CProcHead* request_;
};

// Every exchange with one board's kernel-mode driver: opens the board's device interface, sends buffered controls
// synchronously, issues overlapped reads of whole request buffers and waits for their completion, collecting them
// in issue order. Owned by the board driver (or by a service method for one call). deviceIoControl may be called
// from any thread at once; asyncRead runs in the worker thread, waitForAsyncReadWrite in the acquisition thread.
// The pending lock guards the pending array only; it is never held across a wait. Not copyable.
class CModule {
public:
    CModule() = default;
    ~CModule();
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // Opens the device: by path when one is given, else the interface with that index in the class.
    bool open(const char* path, const qxos::InterfaceClassId& interfaceClass, uint32_t index);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    const std::string& devicePath() const { return path_; }

    // Synchronous buffered control: non-zero on success, 0 on failure; 0 without writing *bytesReturned when no
    // device is open.
    int deviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                        uint32_t* bytesReturned);

    // Starts an overlapped read into the buffer. 0 completed at once, -100 pending (both registered in the pending
    // array), -101 out of system resources, -102 any other failure (nothing registered; the caller deletes the
    // extension), -103 no device open.
    int asyncRead(void* buffer, uint32_t size, CModuleExtension* extension);

    // Waits for any pending read (any number of them). 1: a wait completed; *extension receives the collected read
    // (a successful one first, else one that ended with an error, aborted ones included), removed from the array,
    // and *bytes (when given) its byte count (0 for a failed read). 0: abandoned wait (not reported by this layer),
    // 2: time-out, 4: nothing pending. Reads ending with any error are collected, so that their requests come back.
    unsigned waitForAsyncReadWrite(uint32_t timeoutMs, CModuleExtension** extension, uint32_t* bytes);

    size_t pendingCount() const;

private:
    std::unique_ptr<qxos::DeviceHandle> handle_;
    std::string path_;
    mutable std::mutex pendingLock_;
    std::vector<CModuleExtension*> pending_; // in issue order; not owned
};

// The number of present device interfaces of the class, at most 256.
int GetDeviceInterfaceCount(const qxos::InterfaceClassId& interfaceClass);

// Identity values of interface index of the class, from its registry key. False when the interface or its key
// cannot be had; a missing value leaves the default (empty text, 0).
bool GetDeviceInterfaceIdentity(const qxos::InterfaceClassId& interfaceClass, uint32_t index, std::string& serial,
                                std::string& deviceType);
bool GetDeviceInterfaceFirmwareVersion(const qxos::InterfaceClassId& interfaceClass, uint32_t index,
                                       uint32_t& firmwareVersion);
bool GetDeviceInterfacePCIDeviceID(const qxos::InterfaceClassId& interfaceClass, uint32_t index,
                                   uint32_t& pciDeviceId);
bool GetDeviceInterfaceRevision(const qxos::InterfaceClassId& interfaceClass, uint32_t index,
                                std::string& revision);

// Suspends the calling thread for the given milliseconds.
void SleepMs(uint32_t milliseconds);

} // namespace qx
