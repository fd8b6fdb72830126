// qx::CModule: opening a board's device, buffered controls, overlapped reads and their ordered collection.
#include "board/CModule.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/os/QxRegistry.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qx {

// 1 means completed and 2 timed out, the same codes that waitForAsyncReadWrite uses.
int CModuleExtension::WaitFor(uint32_t timeoutMs) { return overlapped_.Wait(timeoutMs) ? 1 : 2; }

CModule::~CModule() { close(); }

// A given path wins, and class and index are then ignored. Otherwise the index counts from 0 in a
// fresh enumeration: with two interfaces, index 2 returns false before any handle is touched.
bool CModule::open(const char* path, const qxos::InterfaceClassId& interfaceClass, uint32_t index) {
    if (path != nullptr) {
        path_ = path;
    } else {
        const auto interfaces = qxos::EnumerateDeviceInterfaces(interfaceClass);
        if (index >= interfaces.size())
            return false;
        path_ = interfaces[index].path;
    }
    handle_ = qxos::DeviceHandle::Open(path_);
    return handle_ != nullptr;
}

void CModule::close() { handle_.reset(); }

// Returns 1 for success and 0 for failure; a closed module also gives 0 and leaves bytesReturned
// as it was.
int CModule::deviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                             uint32_t* bytesReturned) {
    if (!handle_)
        return 0;
    return handle_->IoControl(code, in, inSize, out, outSize, bytesReturned) ? 1 : 0;
}

// Returns 0 for a read that finished at once, -100 for one under way, -101 when system resources
// are short, -102 for other errors and -103 without an open device.
int CModule::asyncRead(void* buffer, uint32_t size, CModuleExtension* extension) {
    if (!handle_)
        return -103;
    const uint32_t status =
        handle_->ReadOverlapped(buffer, size, extension ? &extension->Overlapped() : nullptr);
    switch (status) {
    case qxos::kErrorSuccess:
    case qxos::kErrorIoPending: {
        // A read that finished at once is queued like a pending one, so both are collected through
        // waitForAsyncReadWrite. The queue holds plain pointers, so the extension must stay alive
        // until it is collected. A read that failed to start is not queued.
        std::lock_guard lock(pendingLock_);
        pending_.push_back(extension);
        return status == qxos::kErrorSuccess ? 0 : -100;
    }
    case qxos::kErrorNoSystemResources:
        return -101;
    default:
        return -102;
    }
}

// Returns 1 after a completion, 2 when the wait ended without one and 4 when no read is pending.
unsigned CModule::waitForAsyncReadWrite(uint32_t timeoutMs, CModuleExtension** extension, uint32_t* bytes) {
    std::vector<const qxos::Overlapped*> records;
    {
        // The records are copied under the lock and waited for without it, so asyncRead can queue
        // further reads meanwhile.
        std::lock_guard lock(pendingLock_);
        for (CModuleExtension* e : pending_)
            records.push_back(&e->Overlapped());
    }
    if (bytes != nullptr)
        *bytes = 0;
    if (records.empty())
        return 4;
    // Reads issued while this call waits are not part of this wait; there is no limit on the number of records.
    if (qxos::WaitForAnyCompletion(records.data(), records.size(), timeoutMs) != qxos::WaitResult::Completed)
        return 2;
    // The earliest-issued successful read wins; without one, a read that ended with an error is taken (the last
    // aborted one, else the first that failed otherwise) so that its request comes back.
    std::lock_guard lock(pendingLock_);
    std::ptrdiff_t chosen = -1, aborted = -1, failed = -1;
    // The queue is in order of issue. Incomplete, aborted, success picks index 2; failed, aborted,
    // aborted also picks 2, the last aborted; failed, incomplete, failed picks 0, the first
    // failure.
    for (size_t i = 0; i < pending_.size(); ++i) {
        const uint32_t error = pending_[i]->GetCompletionError();
        if (error == qxos::kErrorSuccess) {
            chosen = static_cast<std::ptrdiff_t>(i);
            if (bytes != nullptr)
                *bytes = pending_[i]->Overlapped().BytesTransferred();
            break;
        }
        if (error == qxos::kErrorOperationAborted)
            aborted = static_cast<std::ptrdiff_t>(i);
        else if (error != qxos::kErrorIoIncomplete && failed < 0)
            failed = static_cast<std::ptrdiff_t>(i);
    }
    if (chosen < 0)
        chosen = aborted >= 0 ? aborted : failed;
    if (chosen >= 0) {
        *extension = pending_[static_cast<size_t>(chosen)];
        // Removing the entry makes sure that a read is handed back only once. For a read that
        // ended with an error the byte count stays 0.
        pending_.erase(pending_.begin() + chosen);
    }
    return 1;
}

size_t CModule::pendingCount() const {
    std::lock_guard lock(pendingLock_);
    return pending_.size();
}

int GetDeviceInterfaceCount(const qxos::InterfaceClassId& interfaceClass) {
    // The count is capped at 256, so 300 interfaces are reported as 256.
    return static_cast<int>(std::min<size_t>(qxos::EnumerateDeviceInterfaces(interfaceClass).size(), 256));
}

namespace {

// Opens the registry key of interface index of the class.
bool OpenInterfaceKey(const qxos::InterfaceClassId& interfaceClass, uint32_t index, qxos::RegKey& key) {
    const auto interfaces = qxos::EnumerateDeviceInterfaces(interfaceClass);
    // The bounds check comes first, because the later conditions index the vector. An interface
    // without a registry key counts as not found.
    return index < interfaces.size() && !interfaces[index].registryKey.empty() &&
           qxos::RegKey(qxos::RegRoot::LocalMachine).Open(interfaces[index].registryKey, key) == qxos::kErrorSuccess;
}

} // namespace

// The result tells whether the interface's key could be opened, not whether both values were found
// in it.
bool GetDeviceInterfaceIdentity(const qxos::InterfaceClassId& interfaceClass, uint32_t index, std::string& serial,
                                std::string& deviceType) {
    qxos::RegKey key;
    if (!OpenInterfaceKey(interfaceClass, index, key))
        return false;
    key.QueryString(vantikor::kValueSerialNumber, serial);
    key.QueryString(vantikor::kValueDeviceType, deviceType);
    return true;
}

bool GetDeviceInterfaceFirmwareVersion(const qxos::InterfaceClassId& interfaceClass, uint32_t index,
                                       uint32_t& firmwareVersion) {
    qxos::RegKey key;
    if (!OpenInterfaceKey(interfaceClass, index, key))
        return false;
    // A missing version is reported as 0 with the result true; false is kept for an interface
    // whose key cannot be opened, and then the output is untouched.
    if (key.QueryDword(vantikor::kValueFirmwareVersion, firmwareVersion) != qxos::kErrorSuccess)
        firmwareVersion = 0;
    return true;
}

bool GetDeviceInterfacePCIDeviceID(const qxos::InterfaceClassId& interfaceClass, uint32_t index,
                                   uint32_t& pciDeviceId) {
    qxos::RegKey key;
    if (!OpenInterfaceKey(interfaceClass, index, key))
        return false;
    if (key.QueryDword(vantikor::kValuePciDeviceId, pciDeviceId) != qxos::kErrorSuccess)
        pciDeviceId = 0;
    return true;
}

bool GetDeviceInterfaceRevision(const qxos::InterfaceClassId& interfaceClass, uint32_t index,
                                std::string& revision) {
    qxos::RegKey key;
    if (!OpenInterfaceKey(interfaceClass, index, key))
        return false;
    // The text is cleared when the value cannot be read, so no earlier content of the caller's
    // string passes for a revision.
    if (key.QueryString(vantikor::kValueRevision, revision) != qxos::kErrorSuccess)
        revision.clear();
    return true;
}

void SleepMs(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

} // namespace qx
