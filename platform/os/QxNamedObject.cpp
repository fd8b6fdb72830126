// The shared records of named objects: finding, creating and mapping them, and their robust locks.
#include "platform/os/QxNamedObject.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/QxErrors.h"
#include "platform/os/QxPlatformRoot.h"

namespace qxos::detail {
namespace {

// SharedObject::Open finds or creates the two files of a named object, maps the record and lets
// the caller's setup initialise it. The lock on the state file puts openers in a queue, while the
// lock on the ".ref" file stays with the object and shows that a process has it. Close gives up
// the mapping and then that presence. Once opened, the record's fields are guarded by the mutex
// inside it, not by the file locks.
constexpr uint32_t kRecordMagic = 0x51585348; // "QXSH"

// A signal may interrupt a blocking flock, hence the retry. With LOCK_NB a lock held elsewhere
// fails with EWOULDBLOCK, which is returned at once.
int FlockRetry(int fd, int operation) {
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

uint32_t OpenError(int errnoValue) { return errnoValue == ENOENT ? kErrorFileNotFound : ErrorFromErrno(errnoValue); }

} // namespace

std::string NamedObjectPath(std::string_view kind, std::string_view name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A '.' in first place is encoded, so no name starts a hidden file. "Global\Cam 1" becomes
        // "Global%5CCam%201".
        if (std::isalnum(c) || c == '-' || c == '_' || (c == '.' && i != 0)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    // Encoding can triple a name, while common file systems allow 255 bytes per file name. The
    // shortened form has 150 + 1 + 16 = 167 characters before the kind is added.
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

bool InitSharedLock(pthread_mutex_t* lock) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return false;
    bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(lock, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return ok;
}

void LockSharedState(SharedRecord& record) {
    // EOWNERDEAD still grants the lock. Without pthread_mutex_consistent, the next unlock would
    // make the mutex permanently unusable.
    if (pthread_mutex_lock(&record.lock) == EOWNERDEAD)
        pthread_mutex_consistent(&record.lock);
}

void UnlockSharedState(SharedRecord& record) { pthread_mutex_unlock(&record.lock); }

SharedObject::~SharedObject() { Close(); }

void SharedObject::Close() {
    if (record_ != nullptr)
        ::munmap(record_, sizeof(SharedRecord));
    record_ = nullptr;
    // Last: while the presence lock is held, no other process sets the record up afresh.
    if (refFd_ >= 0)
        ::close(refFd_);
    refFd_ = -1;
}

void SharedObject::KeepUntilExit() {
    // With both members reset, the destructor's Close finds nothing to release.
    record_ = nullptr;
    refFd_ = -1;
}

uint32_t SharedObject::Open(std::string_view kind, std::string_view name, bool create,
                            const std::function<uint32_t(SharedRecord& record, bool fresh)>& setup, bool* existed) {
    path_ = NamedObjectPath(kind, name);
    // O_CLOEXEC matters for the presence lock: a program started by exec would otherwise inherit
    // the descriptor and keep the object alive.
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    if (create) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    }
    const int stateFd = ::open(path_.c_str(), flags, 0666);
    if (stateFd < 0)
        return OpenError(errno);
    FlockRetry(stateFd, LOCK_EX);
    uint32_t status = kErrorSuccess;
    refFd_ = ::open((path_ + ".ref").c_str(), flags, 0666);
    if (refFd_ < 0)
        status = OpenError(errno);
    // Only openers take the presence lock exclusively, and they hold the file lock meanwhile; processes that close
    // only drop their shared lock. So the exclusive test and the conversion to shared are not raced.
    const bool first = status == kErrorSuccess && FlockRetry(refFd_, LOCK_EX | LOCK_NB) == 0;
    // Files left by processes that have ended do not count as an object; getting the exclusive
    // lock proves that nobody holds it.
    if (status == kErrorSuccess && first && !create)
        status = kErrorFileNotFound;
    struct stat info{};
    if (status == kErrorSuccess && ::fstat(stateFd, &info) != 0)
        status = ErrorFromErrno(errno);
    // A new file is empty, and touching a mapped page beyond its end would raise SIGBUS. The
    // extension reads as zeros, so the magic test below fails for it.
    if (status == kErrorSuccess && info.st_size < static_cast<off_t>(sizeof(SharedRecord)) &&
        ::ftruncate(stateFd, sizeof(SharedRecord)) != 0)
        status = ErrorFromErrno(errno);
    if (status == kErrorSuccess) {
        void* mapped = ::mmap(nullptr, sizeof(SharedRecord), PROT_READ | PROT_WRITE, MAP_SHARED, stateFd, 0);
        if (mapped == MAP_FAILED)
            status = ErrorFromErrno(errno);
        else
            record_ = static_cast<SharedRecord*>(mapped);
    }
    if (status == kErrorSuccess) {
        const bool fresh = first || record_->magic != kRecordMagic || record_->size != sizeof(SharedRecord);
        status = setup(*record_, fresh);
        if (status == kErrorSuccess && fresh) {
            // The record is marked as valid after setup has succeeded, so a failure on a new file
            // leaves it unmarked.
            record_->size = sizeof(SharedRecord);
            record_->magic = kRecordMagic;
        }
        // For the first opener this turns the exclusive lock into a shared one; for the others it
        // is their first hold on the object.
        if (status == kErrorSuccess && FlockRetry(refFd_, LOCK_SH) != 0)
            status = ErrorFromErrno(errno);
        if (existed != nullptr)
            *existed = !first;
    }
    if (status != kErrorSuccess)
        Close();
    // Released after Close, so the next opener does not meet a half-cleaned failure.
    FlockRetry(stateFd, LOCK_UN);
    ::close(stateFd);
    return status;
}

} // namespace qxos::detail
