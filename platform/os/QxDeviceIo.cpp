// Device interfaces and device I/O: the driver table, handles and the completion lock of overlapped reads.
#include "platform/os/QxDeviceIo.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace qxos {
namespace {

// One lock and one condition for every overlapped record of the process: a completion wakes all waiters, each of
// which checks its own records. This is what lets a wait cover any number of records.
struct CompletionLock {
    std::mutex mutex;
    std::condition_variable completed;
};

// Never destroyed: drivers may complete reads while libraries unload.
CompletionLock& Completion() {
    static CompletionLock* lock = new CompletionLock;
    return *lock;
}

struct DriverTable {
    // Enumeration and opening hold this shared while they call into drivers, so a driver must not
    // register or unregister from inside ListInterfaces or Open.
    std::shared_mutex mutex;
    std::vector<DeviceDriver*> drivers;
};

DriverTable& Drivers() {
    // Never destroyed either, so a driver that unregisters during static destruction still finds a
    // live table.
    static DriverTable* table = new DriverTable;
    return *table;
}

// The caller holds the completion lock. The wait gives it up while asleep and holds it again
// whenever done runs, so done may read record fields directly. False means the time ran out with
// done still unmet.
bool WaitUntil(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, const auto& done) {
    auto& cv = Completion().completed;
    if (timeoutMs == kInfinite) {
        cv.wait(lock, done);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

} // namespace

std::string InterfaceClassId::ToString() const {
    // The text takes 38 characters (32 hex digits, 4 hyphens, 2 braces), 39 bytes with the
    // terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

bool Overlapped::IsPending() const {
    std::lock_guard lock(Completion().mutex);
    return pending_;
}

uint32_t Overlapped::Error() const {
    std::lock_guard lock(Completion().mutex);
    return pending_ ? kErrorIoIncomplete : error_;
}

uint32_t Overlapped::BytesTransferred() const {
    std::lock_guard lock(Completion().mutex);
    return pending_ ? 0 : bytes_;
}

bool Overlapped::Wait(uint32_t timeoutMs) const {
    std::unique_lock lock(Completion().mutex);
    // A record that was never used for a read is not pending, so this returns true at once.
    return WaitUntil(lock, timeoutMs, [this] { return !pending_; });
}

WaitResult WaitForAnyCompletion(const Overlapped* const* records, size_t count, uint32_t timeoutMs, size_t* index) {
    if (records == nullptr || count == 0)
        return WaitResult::Failed;
    size_t found = count;
    auto done = [&] {
        // Scanning upwards gives the lowest index: with records 1 and 3 both complete, found
        // becomes 1. Null entries are skipped and never satisfy the wait.
        for (size_t i = 0; i < count; ++i)
            if (records[i] != nullptr && !records[i]->pending_) {
                found = i;
                return true;
            }
        return false;
    };
    std::unique_lock lock(Completion().mutex);
    if (!WaitUntil(lock, timeoutMs, done))
        return WaitResult::Timeout;
    if (index != nullptr)
        *index = found;
    return WaitResult::Completed;
}

IoRequest::IoRequest(void* buffer, uint32_t length, Overlapped* overlapped)
    : buffer_(buffer), length_(length), overlapped_(overlapped) {}

IoRequest::~IoRequest() { Complete(kErrorOperationAborted, 0); }

void IoRequest::Complete(uint32_t error, uint32_t bytesTransferred) {
    // A null record marks a request already completed, which makes the destructor's call harmless
    // after a normal completion.
    if (overlapped_ == nullptr)
        return;
    {
        std::lock_guard lock(Completion().mutex);
        overlapped_->error_ = error;
        // A successful count is capped at the buffer length: 80 reported for a 64-byte read is
        // recorded as 64.
        overlapped_->bytes_ = error == kErrorSuccess ? std::min(bytesTransferred, length_) : bytesTransferred;
        overlapped_->pending_ = false;
    }
    // Once the lock is released a waiter may return and destroy the record, so only the request's
    // own pointer is touched from here on.
    overlapped_ = nullptr;
    // Waiters on different records share the condition, so waking just one could pick a thread
    // whose record is still pending.
    Completion().completed.notify_all();
}

void RegisterDeviceDriver(DeviceDriver* driver) {
    auto& table = Drivers();
    std::unique_lock lock(table.mutex);
    // Null and repeated registrations are ignored; a driver listed twice would have its interfaces
    // enumerated twice.
    if (driver != nullptr && std::find(table.drivers.begin(), table.drivers.end(), driver) == table.drivers.end())
        table.drivers.push_back(driver);
}

void UnregisterDeviceDriver(DeviceDriver* driver) {
    auto& table = Drivers();
    // The exclusive lock waits for enumerations and opens in progress, so after this returns the
    // table leads no call into the driver. Handles already open keep their DeviceFile.
    std::unique_lock lock(table.mutex);
    std::erase(table.drivers, driver);
}

std::vector<DeviceInterfaceEntry> EnumerateDeviceInterfaces(const InterfaceClassId& cls) {
    std::vector<DeviceInterfaceEntry> result;
    auto& table = Drivers();
    std::shared_lock lock(table.mutex);
    for (DeviceDriver* driver : table.drivers)
        driver->ListInterfaces(cls, result);
    return result;
}

DeviceHandle::DeviceHandle(std::string path, std::unique_ptr<DeviceFile> file)
    : path_(std::move(path)), file_(std::move(file)) {}

std::unique_ptr<DeviceHandle> DeviceHandle::Open(const std::string& path, uint32_t* error) {
    auto& table = Drivers();
    std::shared_lock lock(table.mutex);
    // Drivers are asked in registration order, and the first to return a file gets the path.
    for (DeviceDriver* driver : table.drivers) {
        if (auto file = driver->Open(path)) {
            if (error != nullptr)
                *error = kErrorSuccess;
            return std::unique_ptr<DeviceHandle>(new DeviceHandle(path, std::move(file)));
        }
    }
    if (error != nullptr)
        *error = kErrorFileNotFound;
    return nullptr;
}

// Close runs while the file object is still alive; the member's destructor frees it afterwards.
// Open builds a handle only around a non-null file.
DeviceHandle::~DeviceHandle() { file_->Close(); }

bool DeviceHandle::IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                             uint32_t* bytesReturned, uint32_t* error) {
    uint32_t returned = 0;
    uint32_t status = kErrorInvalidParameter;
    // A null buffer is accepted only with size 0; otherwise the driver is not called and the
    // invalid-parameter status stands.
    if ((in != nullptr || inSize == 0) && (out != nullptr || outSize == 0))
        status = file_->Control(code, in, inSize, out, outSize, &returned);
    if (status != kErrorSuccess)
        returned = 0;
    if (bytesReturned != nullptr)
        *bytesReturned = std::min(returned, outSize);
    if (error != nullptr)
        *error = status;
    return status == kErrorSuccess;
}

uint32_t DeviceHandle::ReadOverlapped(void* buffer, uint32_t size, Overlapped* overlapped) {
    if (overlapped == nullptr || (buffer == nullptr && size != 0))
        return kErrorInvalidParameter;
    {
        std::lock_guard lock(Completion().mutex);
        // Test and set share one locked section, so two threads cannot both start a read on the
        // same record.
        if (overlapped->pending_)
            return kErrorInvalidParameter;
        // Set before the driver sees the request, which it may complete before Read returns;
        // setting it later would overwrite that completion and leave waiters hanging.
        overlapped->pending_ = true;
        overlapped->error_ = kErrorSuccess;
        overlapped->bytes_ = 0;
    }
    auto request = std::make_unique<IoRequest>(buffer, size, overlapped);
    // Called without the completion lock, because completing or destroying the request takes that
    // same non-recursive mutex.
    uint32_t status = file_->Read(std::move(request));
    if (status != kErrorIoPending) {
        // Not started: the driver destroyed the request, which completed the record as aborted; report the real
        // error and leave the record as if no read had been issued.
        std::lock_guard lock(Completion().mutex);
        overlapped->pending_ = false;
        overlapped->error_ = status;
        return status;
    }
    std::lock_guard lock(Completion().mutex);
    // Success here says only that the read has already finished; its own outcome, possibly an
    // error, is in the record.
    return overlapped->pending_ ? kErrorIoPending : kErrorSuccess;
}

void DeviceHandle::CancelIo() { file_->Cancel(); }

} // namespace qxos
