// Texts of the system error codes and the mapping from errno.
#include "platform/os/QxErrors.h"

#include <cerrno>

namespace qxos {

// Two independent switch tables without state: GetSystemErrorText turns one of the layer's codes
// into a fixed sentence, and ErrorFromErrno folds an errno value into one of those codes. A failed
// POSIX call thus becomes printable in two steps, first the code, then its text. Both accept every
// input value and have a fallback instead of a failure. The codes declared in the header each have
// a text here, so a new code needs a case of its own or it prints as nothing.
std::string GetSystemErrorText(uint32_t code) {
    switch (code) {
    case kErrorSuccess: return "The operation completed successfully.";
    case kErrorInvalidFunction: return "Incorrect function.";
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorPathNotFound: return "The system cannot find the path specified.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorInvalidHandle: return "The handle is invalid.";
    case kErrorNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case kErrorInvalidData: return "The data is invalid.";
    case kErrorBadLength: return "The program issued a command but the command length is incorrect.";
    case kErrorGenFailure: return "A device attached to the system is not functioning.";
    case kErrorHandleEof: return "Reached the end of the file.";
    case kErrorNotSupported: return "The request is not supported.";
    case kErrorFileExists: return "The file exists.";
    case kErrorInvalidParameter: return "The parameter is incorrect.";
    case kErrorInsufficientBuffer: return "The data area passed to a system call is too small.";
    case kErrorInvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case kErrorBadPathname: return "The specified path is invalid.";
    case kErrorBusy: return "The requested resource is in use.";
    case kErrorAlreadyExists: return "Cannot create a file when that file already exists.";
    case kErrorFilenameExcedRange: return "The filename or extension is too long.";
    case kErrorMoreData: return "More data is available.";
    case kErrorWaitTimeout: return "The wait operation timed out.";
    case kErrorNoMoreItems: return "No more data is available.";
    case kErrorNotOwner: return "Attempt to release mutex not owned by caller.";
    case kErrorTooManyPosts: return "Too many posts were made to a semaphore.";
    case kErrorOperationAborted: return "The I/O operation has been aborted because of either a thread exit or an application request.";
    case kErrorIoIncomplete: return "Overlapped I/O event is not in a signaled state.";
    case kErrorIoPending: return "Overlapped I/O operation is in progress.";
    case kErrorNoAccess: return "Invalid access to memory location.";
    case kErrorBadDb: return "The configuration registry database is corrupt.";
    case kErrorKeyDeleted: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case kErrorChildMustBeVolatile: return "Cannot create a stable subkey under a volatile parent key.";
    case kErrorIoDevice: return "The request could not be performed because of an I/O device error.";
    case kErrorDeviceNotConnected: return "The device is not connected.";
    case kErrorNoSystemResources: return "Insufficient system resources exist to complete the requested service.";
    case kErrorTimeout: return "This operation returned because the timeout period expired.";
    case kErrorUnsupportedType: return "Data of this type is not supported.";
    // An empty string marks an unknown code, so a caller can test for it and print the bare number
    // instead.
    default: return {};
    }
}

// Many errno values share one code, so the original errno cannot be recovered from the result:
// EACCES, EPERM and EROFS all become 5. Pass errno on directly after the failed call, because a
// later library call may overwrite it.
uint32_t ErrorFromErrno(int errnoValue) {
    switch (errnoValue) {
    case 0: return kErrorSuccess;
    // POSIX reports ENOENT both for a missing file and for a missing folder on the way to it, so
    // both arrive as code 2. Code 3 comes from ENOTDIR, where a component of the path exists but
    // is not a folder.
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EINVAL: return kErrorInvalidParameter;
    // Gives 183, not kErrorFileExists (80); code that tests for an existing file after this
    // mapping has to compare with 183.
    case EEXIST: return kErrorAlreadyExists;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case EBUSY: return kErrorBusy;
    // Gives 1460, which differs from kErrorWaitTimeout (258).
    case ETIMEDOUT: return kErrorTimeout;
    case EAGAIN:
    case EMFILE:
    case ENFILE:
    case ENOSPC: return kErrorNoSystemResources;
    case EIO: return kErrorIoDevice;
    // On Linux ENOTSUP has the same value as EOPNOTSUPP, so a separate case for it would be a
    // duplicate label.
    case ENOSYS:
    case EOPNOTSUPP: return kErrorNotSupported;
    default: return kErrorGenFailure;
    }
}

} // namespace qxos
