// System error codes of the operating-system layer and their texts.
#pragma once

#include <cstdint>
#include <string>

// Every call of the layer that can fail reports one of these codes (the values of the system the driver was
// written for, so that code and messages that print them keep their meaning).
namespace qxos {

enum : uint32_t {
    kErrorSuccess = 0,
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidData = 13,
    kErrorBadLength = 24,
    kErrorGenFailure = 31,
    kErrorHandleEof = 38,
    kErrorNotSupported = 50,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorInsufficientBuffer = 122,
    kErrorInvalidName = 123,
    kErrorBadPathname = 161,
    kErrorBusy = 170,
    kErrorAlreadyExists = 183,
    kErrorFilenameExcedRange = 206,
    kErrorMoreData = 234,
    kErrorWaitTimeout = 258,
    kErrorNoMoreItems = 259,
    kErrorNotOwner = 288,
    kErrorTooManyPosts = 298,
    kErrorOperationAborted = 995,
    kErrorIoIncomplete = 996,
    kErrorIoPending = 997,
    kErrorNoAccess = 998,
    kErrorBadDb = 1009,
    kErrorKeyDeleted = 1018,
    kErrorChildMustBeVolatile = 1021,
    kErrorIoDevice = 1117,
    kErrorDeviceNotConnected = 1167,
    kErrorNoSystemResources = 1450,
    kErrorTimeout = 1460,
    kErrorUnsupportedType = 1630,
};

// "Wait without a time limit" for every call that takes a time-out in milliseconds.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// The system's text for an error code, without line breaks; empty for an unknown code.
std::string GetSystemErrorText(uint32_t code);

// The layer's code for a POSIX errno value (kErrorGenFailure when there is no closer one).
uint32_t ErrorFromErrno(int errnoValue);

} // namespace qxos
