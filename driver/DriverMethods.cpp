// The stubs behind the driver's published methods and change handlers, and the driver's destruction through "DriverData".
#include <string>

#include "driver/CDriver.h"
#include "driver/DriverMethodStubs.h"
#include "foundation/Eqx.h"
#include "foundation/ObjectHandlerCall.h"

namespace qx {

namespace {

// Adapts the property library's record-based calls to the methods of CDriver. A stub takes the
// driver out of the instance records, checks and unpacks the argument records through one of the
// shared templates, and answers the driver's result or an error code. One-argument and handle-only
// stubs go through ObjectHandlerCall, while the others call the driver directly.
// DestroyDriverInstance works from the other side: it has only a handle, so it invokes a published
// method to get the driver pointer back in a record, as GetInstance delivers it, and deletes the
// object. No state is kept here between calls.
CDriver* DriverOf(const ValueRecord* instance, int instanceCount) {
  return static_cast<CDriver*>(InstanceObject(instance, instanceCount));
}

// A one-argument stub: checks the records and runs `handler` (driver, int
// argument) through the trampoline.
template <class Handler>
int OneArgumentCall(Handler handler, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                    int argCount) {
  // The driver is looked up before the arguments are checked, so a call that lacks both answers
  // hrNoDriverObject.
  CDriver* pDriver = DriverOf(instance, instanceCount);
  if (!pDriver) {
    return hrNoDriverObject;
  }
  // This must come before args[0] is read below, because neither the array nor its length has been
  // checked until then.
  const int check = CheckArguments(args, argCount, 1);
  if (check != 0) {
    return check;
  }
  // The integer is unpacked here and travels as the trampoline's int argument, so the lambda can
  // ignore the record parameters it is also given.
  return ObjectHandlerCall<CDriver>([handler](CDriver* p, int argument, const ValueRecord*, int) {
    return handler(p, argument);
  }, args[0].v.i, instance, instanceCount);
}

// A two-integer stub called directly: the operation reports its own errors.
template <class Handler>
int TwoArgumentCall(Handler handler, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                    int argCount) {
  CDriver* pDriver = DriverOf(instance, instanceCount);
  if (!pDriver) {
    return hrNoDriverObject;
  }
  // Both integers are passed on in record order, so the order of the handler's parameters has to
  // match the order of the published arguments.
  const int check = CheckArguments(args, argCount, 2);
  return check != 0 ? check : handler(pDriver, args[0].v.i, args[1].v.i);
}

// A stub without arguments that hands the method's own handle on.
template <class Handler>
int MethodHandleCall(Handler handler, int hMethod, const ValueRecord* instance, int instanceCount) {
  // The method's handle takes the place of the int argument. The records are not examined here:
  // the instance goes to the trampoline as received, and the caller's argument records are
  // dropped.
  return ObjectHandlerCall<CDriver>([handler](CDriver* p, int argument, const ValueRecord*, int) {
    return handler(p, argument);
  }, hMethod, instance, instanceCount);
}

// "CreateRequestControl@iss" and "CreateSetting@iss".
template <class Create>
int CreateFromSource(Create create, const char* where, const char* missingSourceMessage, const ValueRecord* instance,
                     int instanceCount, const ValueRecord* args, int argCount) {
  CDriver* pDriver = DriverOf(instance, instanceCount);
  if (!pDriver) {
    return hrNoDriverObject;
  }
  LogMsgWriter* pWriter = pDriver->GetLogWriter();
  // Two different answers: a null array gives hrMissingArgument, while an array with 0 or 1
  // records gives hrTooFewArguments. Neither case writes a log line.
  if (!args || argCount < 2) {
    return args ? hrTooFewArguments : hrMissingArgument;
  }
  const char* name = args[0].v.s;
  const char* source = args[1].v.s;
  // Both pointers are logged, so the line shows which of the two was null. The casts are needed
  // because %p takes a void pointer and a char pointer would be the wrong type for it.
  if (!name || !source) {
    if (pWriter) {
      pWriter->writeError("%s: At least one input parameter is invalid(unassigned): %p %p.\n", where,
                          static_cast<const void*>(name), static_cast<const void*>(source));
    }
    return hrMissingArgument;
  }
  // Only the source is refused when empty; an empty name goes on to the create call. The message
  // is used as a format string and must hold exactly one %s, for `where`.
  if (*source == '\0') {
    if (pWriter) pWriter->writeError(missingSourceMessage, where);
    return hrMissingArgument;
  }
  // An Eqx thrown by the create call ends here as a log line and its own code, so the library's
  // caller sees an int result instead of that exception.
  try {
    const CCompHandle created = create(pDriver, std::string(name), std::string(source));
    // The third record is optional. With 2 records the component is still created and the answer
    // is 0, but the caller gets no handle; with 3 the handle is written back.
    if (argCount > 2) {
      // The caller's third record receives the new component.
      ValueRecord& out = const_cast<ValueRecord&>(args[2]);
      // The whole record is replaced first, which sets its type, and the handle is filled in
      // afterwards. In the opposite order the assignment would wipe the handle.
      out = MakeRecord(vtComponent, 0);
      out.v.i = created.GetHandle();
    }
    return 0;
  } catch (const Eqx& e) {
    if (pWriter) pWriter->writeError("%s: %s.\n", where, e.GetMessage().c_str());
    return e.GetCode();
  }
}

// The settings methods "...@isii": name, flags, scope.
template <class Call>
int SettingsCall(Call call, const char* where, const char* countMessage, bool checkNameFirst,
                 const ValueRecord* instance, int instanceCount, const ValueRecord* args, int argCount) {
  CDriver* pDriver = DriverOf(instance, instanceCount);
  if (!pDriver) {
    return hrNoDriverObject;
  }
  LogMsgWriter* pWriter = pDriver->GetLogWriter();
  // Shared by the two places that detect a missing name. The cast makes the lambda answer a plain
  // int, like the function around it.
  const auto missing = [&]() {
    if (pWriter) pWriter->writeError("%s: ERROR!!! No parameters specified...\n", where);
    return static_cast<int>(hrMissingArgument);
  };
  // checkNameFirst decides which error wins when both the name and the count are wrong. For 2
  // records with a null name, LoadSettings answers hrMissingArgument here, while SaveSettings goes
  // on to the count check and answers hrTooFewArguments.
  if (!args || (checkNameFirst && argCount > 0 && !args[0].v.s)) {
    return missing();
  }
  // The count must match exactly, so 4 records are refused with hrTooFewArguments just as 2 are.
  // The format string receives `where`, the count received and the count needed, in that order.
  if (argCount != 3) {
    if (pWriter) pWriter->writeError(countMessage, where, argCount, 3);
    return hrTooFewArguments;
  }
  // Reached with a null name only when checkNameFirst is false; otherwise the first check has
  // already returned. It protects the std::string construction below, which must not get a null
  // pointer.
  if (!args[0].v.s) {
    return missing();
  }
  return call(pDriver, std::string(args[0].v.s), args[1].v.i, args[2].v.i);
}

// "LoadDocFile@is" and "SaveDocFile@is".
template <class Call>
int DocFileCall(Call call, const ValueRecord* instance, int instanceCount, const ValueRecord* args, int argCount) {
  CDriver* pDriver = DriverOf(instance, instanceCount);
  if (!pDriver) {
    return hrNoDriverObject;
  }
  // More lenient than SettingsCall: records after the first are ignored, and a null array, an
  // empty array and a null name all give the same code without a log line.
  if (!args || argCount < 1 || !args[0].v.s) {
    return hrMissingArgument;
  }
  return call(pDriver, std::string(args[0].v.s));
}

// Declared ahead because the default-settings stubs use it. The unnamed namespace reopened further
// down is the same one, so its definition matches this declaration.
std::string DeviceText(CDriver* pDriver, int position);

} // namespace

namespace DriverStubs {

int DriverAOIPropChangedStub(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return OneArgumentCall([](CDriver* p, int h) { return p->DriverAOIPropChanged(h); }, inst, instCount, args,
                         argCount);
}

int DriverRequestControlPropChangedStub(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args,
                                        int argCount) {
  return OneArgumentCall([](CDriver* p, int h) { return p->DriverRequestControlPropChanged(h); }, inst, instCount,
                         args, argCount);
}

int DriverUpdateSystemSettings(int hMethod, int, const ValueRecord* inst, int instCount, const ValueRecord*, int) {
  // The handle is passed along only because MethodHandleCall requires it; UpdateSystemSettings
  // takes no argument.
  return MethodHandleCall([](CDriver* p, int) { return p->UpdateSystemSettings(); }, hMethod, inst, instCount);
}

int MemoryInitFeatureChanged(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args,
                             int argCount) {
  return OneArgumentCall([](CDriver* p, int h) { return p->MemoryInitFeatureChanged(h); }, inst, instCount, args,
                         argCount);
}

int MemoryInitPatternLoad(int hMethod, int, const ValueRecord* inst, int instCount, const ValueRecord*, int) {
  return MethodHandleCall([](CDriver* p, int h) { return p->MemoryInitPatternLoad(h); }, hMethod, inst, instCount);
}

int ResetStatistics(int hMethod, int, const ValueRecord* inst, int instCount, const ValueRecord*, int) {
  return MethodHandleCall([](CDriver* p, int h) { return p->ResetStatistics(h); }, hMethod, inst, instCount);
}

int CreateRequestControl(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return CreateFromSource(
      [](CDriver* p, const std::string& name, const std::string& source) {
        return p->CreateRequestControl(name, source);
      },
      "qx::DriverCreateRequestControl", "%s: The name of the source request control must be specified.\n", inst,
      instCount, args, argCount);
}

int CreateSetting(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return CreateFromSource(
      [](CDriver* p, const std::string& name, const std::string& source) { return p->CreateSetting(name, source); },
      "qx::DriverCreateSetting", "%s: The name of the source setting must be specified.\n", inst, instCount, args,
      argCount);
}

int GetInstance(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  // The library's methods answer an int, so the driver object travels in the
  // caller's first argument record ({3, driver}, null when there is none).
  CDriver* pDriver = DriverOf(inst, instCount);
  if (args && argCount > 0) {
    const_cast<ValueRecord&>(args[0]) = PointerRecord(pDriver);
  }
  // Without an argument record the call still answers 0 when a driver exists, but the pointer is
  // delivered nowhere. Callers that need the object must pass a record and check its pointer.
  return pDriver ? 0 : hrNoDriverObject;
}

int ImageRequestConfigure(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return OneArgumentCall([](CDriver* p, int n) { return p->ImageRequestConfigure(n); }, inst, instCount, args,
                         argCount);
}

int ImageRequestReset(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return TwoArgumentCall([](CDriver* p, int a, int b) { return p->ImageRequestReset(a, b); }, inst, instCount, args,
                         argCount);
}

int ImageRequestSingle(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return OneArgumentCall([](CDriver* p, int c) { return p->ImageRequestSingle(c); }, inst, instCount, args,
                         argCount);
}

int ImageRequestUnlock(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return OneArgumentCall([](CDriver* p, int n) { return p->ImageRequestUnlock(n); }, inst, instCount, args,
                         argCount);
}

int ImageRequestWaitFor(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return TwoArgumentCall([](CDriver* p, int timeout, int queue) { return p->ImageRequestWaitFor(timeout, queue); },
                         inst, instCount, args, argCount);
}

int LoadDocFile(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return DocFileCall([](CDriver* p, const std::string& file) { return p->LoadDocFile(file); }, inst, instCount, args,
                     argCount);
}

int SaveDocFile(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return DocFileCall([](CDriver* p, const std::string& file) { return p->SaveDocFile(file); }, inst, instCount, args,
                     argCount);
}

int LoadSettings(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return SettingsCall(
      [](CDriver* p, const std::string& name, int flags, int scope) { return p->LoadSettings(name, flags, scope, true); },
      "qx::DriverLoadSettings", "%s: ERROR!!! Invalid parameter count(got: %d, need: %d)\n", true, inst, instCount,
      args, argCount);
}

int SaveSettings(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  return SettingsCall(
      [](CDriver* p, const std::string& name, int flags, int scope) { return p->SaveSettings(name, flags, scope); },
      "qx::DriverSaveSettings", "%s: ERROR!!! Invalid parameter count(got %d, need: %d)\n", false, inst, instCount,
      args, argCount);
}

int LoadSettingsFromDefault(int, int, const ValueRecord* inst, int instCount, const ValueRecord*, int) {
  CDriver* pDriver = DriverOf(inst, instCount);
  if (!pDriver) {
    return hrNoDriverObject;
  }
  // The setting is named after device-list entry 1, the family, with flags and scope both fixed at
  // 1. Argument records sent by the caller are ignored.
  return pDriver->LoadSettings(DeviceText(pDriver, 1), 1, 1, true);
}

int SaveSettingsToDefault(int, int, const ValueRecord* inst, int instCount, const ValueRecord*, int) {
  CDriver* pDriver = DriverOf(inst, instCount);
  if (!pDriver) {
    return hrNoDriverObject;
  }
  return pDriver->SaveSettingsToDefault();
}

int SaveSystemToDefault(int, int, const ValueRecord* inst, int instCount, const ValueRecord*, int) {
  CDriver* pDriver = DriverOf(inst, instCount);
  if (!pDriver) {
    return hrNoDriverObject;
  }
  // Uses the same family entry for the name as LoadSettingsFromDefault, so the two must stay on
  // the same position.
  return pDriver->SaveSystem(DeviceText(pDriver, 1));
}

} // namespace DriverStubs

namespace {
// Reads a device-list string without letting an Eqx out, since the stubs using it have no try
// block of their own. A failed read gives an empty string, and the driver is still called with it.
std::string DeviceText(CDriver* pDriver, int position) {
  try {
    return pDriver->ReadDeviceString(position);
  } catch (const Eqx&) {
    return std::string();
  }
}
} // namespace

void DestroyDriverInstance(int hDriverData) {
  const CCompHandle driverData(hDriverData);
  // A handle is composed from a list ID in the upper 16 bits and an entry position in the lower
  // ones: list ID 0x12 with position 3 gives 0x120003. Entry 3 leads to the method list, whose own
  // list ID is then combined with position 4 for the method to call.
  const CCompHandle methods(CCompHandle((driverData.GetListID() << 16) | 3));
  const CCompHandle getInstance(CCompHandle((methods.GetListID() << 16) | 4));
  // Starts as a null pointer record, so a method that writes nothing back leads to no deletion.
  ValueRecord out = PointerRecord(nullptr);
  int result = 0;
  getInstance.CallMethod(&result, &out, 1);
  // All three conditions are needed before the cast: the call succeeded, the record really holds a
  // pointer, and that pointer is not null. After the delete the driver object is gone, so no
  // method of this driver may be invoked any more.
  if (result == 0 && out.type == vtPointer && out.v.p != nullptr) {
    delete static_cast<CDriver*>(out.v.p);
  }
}

} // namespace qx
