// The lock and state files of named objects.
#include "platform/os/QxNamedObject.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/QxErrors.h"
#include "platform/os/QxPlatformRoot.h"

namespace qxos::detail {
namespace {

int FlockRetry(int fd, int operation) {
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

std::string NamedObjectPath(std::string_view kind, std::string_view name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (std::isalnum(c) || c == '-' || c == '_' || (c == '.' && i != 0)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    if (encoded.size() > 200) {
        uint64_t hash = 14695981039346656037ull; // FNV-1a over the whole name keeps long names apart
        for (char c : name)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(hash));
        encoded = encoded.substr(0, 150) + suffix;
    }
    return GetPlatformRoot() + "/objects/" + encoded + "." + std::string(kind);
}

NamedFiles::~NamedFiles() {
    CloseFd(ownerFd_);
    CloseFd(refFd_);
    CloseFd(stateFd_);
}

uint32_t NamedFiles::Open(std::string_view kind, std::string_view name, bool create, bool withOwnerLock,
                          const std::function<uint32_t(bool first)>& setup, bool* existed) {
    path_ = NamedObjectPath(kind, name);
    int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    if (create) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    }
    stateFd_ = ::open(path_.c_str(), flags, 0666);
    if (stateFd_ < 0)
        return errno == ENOENT ? kErrorFileNotFound : ErrorFromErrno(errno);
    LockState();
    uint32_t status = kErrorSuccess;
    refFd_ = ::open((path_ + ".ref").c_str(), flags, 0666);
    if (refFd_ < 0)
        status = errno == ENOENT ? kErrorFileNotFound : ErrorFromErrno(errno);
    if (status == kErrorSuccess && withOwnerLock) {
        ownerFd_ = ::open((path_ + ".lock").c_str(), O_RDWR | O_CLOEXEC | O_CREAT, 0666);
        if (ownerFd_ < 0)
            status = ErrorFromErrno(errno);
    }
    if (status == kErrorSuccess) {
        // Only openers take the presence lock exclusively, and they hold the state lock meanwhile; processes that
        // close only drop their shared lock. So the exclusive test and the conversion to shared are not raced.
        bool first = FlockRetry(refFd_, LOCK_EX | LOCK_NB) == 0;
        if (first && !create) {
            status = kErrorFileNotFound;
        } else {
            status = setup(first);
            if (status == kErrorSuccess && FlockRetry(refFd_, LOCK_SH) != 0)
                status = ErrorFromErrno(errno);
        }
        if (existed != nullptr)
            *existed = !first;
        if (status != kErrorSuccess)
            FlockRetry(refFd_, LOCK_UN);
    }
    UnlockState();
    if (status != kErrorSuccess) {
        CloseFd(ownerFd_);
        CloseFd(refFd_);
        CloseFd(stateFd_);
    }
    return status;
}

void NamedFiles::LockState() const { FlockRetry(stateFd_, LOCK_EX); }

void NamedFiles::UnlockState() const { FlockRetry(stateFd_, LOCK_UN); }

bool NamedFiles::ReadState(void* record, size_t size) const {
    return ::pread(stateFd_, record, size, 0) == static_cast<ssize_t>(size);
}

bool NamedFiles::WriteState(const void* record, size_t size) const {
    return ::pwrite(stateFd_, record, size, 0) == static_cast<ssize_t>(size);
}

bool NamedFiles::TryLockOwner(bool* abandoned) const {
    if (FlockRetry(ownerFd_, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat info{};
    *abandoned = ::fstat(ownerFd_, &info) == 0 && info.st_size > 0;
    char mark[16];
    int length = std::snprintf(mark, sizeof mark, "%d\n", static_cast<int>(::getpid()));
    if (::ftruncate(ownerFd_, 0) != 0 || ::pwrite(ownerFd_, mark, static_cast<size_t>(length), 0) != length) {
        // Without the mark a later death of this owner would go unnoticed; the lock itself still holds.
    }
    return true;
}

void NamedFiles::UnlockOwner() const {
    if (::ftruncate(ownerFd_, 0) != 0) {
        // The next owner then reports the mutex abandoned; the lock is released all the same.
    }
    FlockRetry(ownerFd_, LOCK_UN);
}

void NamedFiles::ClearOwnerMark() const {
    if (::ftruncate(ownerFd_, 0) != 0) {
        // A fresh mutex whose mark stays reports one abandonment too many; nothing else depends on it.
    }
}

} // namespace qxos::detail
