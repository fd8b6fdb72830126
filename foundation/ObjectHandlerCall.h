// The trampoline through which the property library enters the driver's handlers, and the argument checks of stubs.
#pragma once

#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/ValBuffer.h"

#include <exception>
#include <functional>
#include <string>

namespace qx {

// Results at the handler boundary.
enum HandlerResult : int {
  hrNoDriverObject = -2111,    // the instance record names no driver object
  hrMissingArgument = -2112,   // no argument list, or an argument that must be given is missing
  hrTooFewArguments = -2113,   // fewer arguments than the signature needs
  hrUnexpectedException = -2124, // an exception escaped from a handler
};

// The registered name of a method: name + "@" + signature ("ImageRequestWaitFor@iii").
std::string MethodName(const std::string& name, const std::string& signature);
// The number of parameters a signature takes: its letters after the first, "v" none.
int SignatureParameterCount(const std::string& signature);

// The object named by instance record 0 ({3, object}), or null when the records
// do not name one.
void* InstanceObject(const ValueRecord* instance, int instanceCount);

// Checks a stub's argument records: 0 when at least `needed` are there, -2112
// when they are missing, -2113 when there are fewer. With a writer and a
// qualified name it logs the failure at the error level.
int CheckArguments(const ValueRecord* args, int argCount, int needed, LogMsgWriter* writer = nullptr,
                   const char* where = nullptr);
// As CheckArguments, for a stub that needs exactly `needed` records (the settings methods).
int CheckExactArguments(const ValueRecord* args, int argCount, int needed, LogMsgWriter* writer = nullptr,
                        const char* where = nullptr);
// Checks that a string argument is present and not empty: 0 or -2112.
int CheckStringArgument(const ValueRecord& arg);

// Logs an exception that reached the handler boundary and returns -2124.
int ReportHandlerException(LogMsgWriter* writer, const char* message, int code);

// The writer a handler's object logs through: its GetLogWriter() when it has
// one, else none.
template <class T>
LogMsgWriter* HandlerLogWriter(T* object) {
  if constexpr (requires { object->GetLogWriter(); }) {
    return object->GetLogWriter();
  } else {
    return nullptr;
  }
}

// Logs an escaped exception through the object's writer and returns -2124. Finding
// the writer or writing the line may fail in turn (a function object whose driver
// is gone, no memory): that is swallowed, so the report itself never throws.
template <class T>
int ReportEscapedException(T* object, const char* message, int code) noexcept {
  try {
    return ReportHandlerException(HandlerLogWriter(object), message, code);
  } catch (...) {
    return hrUnexpectedException;
  }
}

// Calls `handler`(object, argument, instance, instanceCount) for the object that
// instance record 0 names. -2111 when the records name no object; -2124 after a
// log line when any exception escapes, so that nothing crosses into the library.
template <class T, class Handler>
int ObjectHandlerCall(Handler handler, int argument, const ValueRecord* instance, int instanceCount) {
  T* object = static_cast<T*>(InstanceObject(instance, instanceCount));
  if (object == nullptr) return hrNoDriverObject;
  try {
    return std::invoke(handler, object, argument, instance, instanceCount);
  } catch (const Eqx& e) {
    return ReportEscapedException(object, e.GetMessage().c_str(), e.GetCode());
  } catch (const std::exception& e) {
    return ReportEscapedException(object, e.what(), hrUnexpectedException);
  } catch (...) {
    return ReportEscapedException(object, "unknown exception", hrUnexpectedException);
  }
}

} // namespace qx
