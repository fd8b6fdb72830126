// The device list's service methods: argument checks, the kernel-device connection and the controls they send.
#include "board/DeviceServiceMethods.h"

#include <cstring>
#include <exception>
#include <mutex>

#include "board/DeviceVANTIKOR.h"
#include "foundation/Eqx.h"
#include "foundation/ObjectHandlerCall.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qx {

namespace {

// The I2C device (and the logic register of the same number) that selects the flash device, the register word it
// is addressed with, and the value that selects the second device.
constexpr uint32_t kFlashSelectDevice = vantikor::kI2CFlashSelectDevice;
constexpr uint32_t kFlashSelectRegister = vantikor::kI2CFlashSelectRegister;
// Sent for selector 1 on the HD-SDI board and for each call on the other boards; selector 0 sends
// 0 instead.
constexpr uint32_t kFlashSelectSecond = 0x10;

// The call of one service method: finds the device under the service lock, runs the work and turns an escaping
// exception into -2124 with its log line.
template <class Work>
int RunServiceMethod(const char* name, int hMethod, const ValueRecord* instance, int instanceCount, Work&& work) {
  // Held until the work has returned, including its I/O controls. All service methods pass through
  // here, so they run one at a time, and none of them can replace or close the SPI connection
  // while another is using it.
  std::lock_guard<std::recursive_mutex> lock(DeviceVANTIKOR::ServiceLock());
  DeviceVANTIKOR* device = DeviceVANTIKOR::FindLive(InstanceObject(instance, instanceCount), hMethod);
  // Returned without a log line, because the log writer belongs to the device that was not found.
  if (device == nullptr) return smrNoDevice;
  LogMsgWriter& log = *device->GetLogWriter();
  try {
    // The work's own result code goes back to the caller unchanged; only an exception is replaced
    // by -2124.
    return work(*device, log);
  } catch (const Eqx& e) {
    // The exception's own code appears in the log line only. The caller receives -2124 from the
    // end of the function, so the log is the place to look for the cause.
    log.writeError("%s: Exception: %s(%d)\n", name, e.GetMessage().c_str(), e.GetCode());
  } catch (const std::exception& e) {
    log.writeError("%s: Exception: %s(%d)\n", name, e.what(), smrUnexpectedException);
  }
  return smrUnexpectedException;
}

// Opens the board's kernel device for one call; logs when it cannot.
bool OpenTemporary(const DeviceVANTIKOR& device, CModule& module, LogMsgWriter& log, const char* name) {
  // The caller owns `module`, and the connection lives as long as that object: a local one serves
  // a single call, while ConfigSPIAccess hands its object over to the device.
  if (device.OpenKernelDevice(module)) return true;
  log.writeError("%s: ERROR!!! The kernel device of board %s cannot be opened.\n", name,
                 device.GetDeviceListEntry(DeviceBase::dlSerial).ReadString().c_str());
  return false;
}

// Sends one control; false after a log line when it fails. *bytes receives the answer's length.
bool Send(CModule& module, LogMsgWriter& log, const char* name, uint32_t code, const void* in, uint32_t inSize,
          void* out = nullptr, uint32_t outSize = 0, uint32_t* bytes = nullptr) {
  uint32_t returned = 0;
  // A result of 0 from deviceIoControl means failure. `*bytes` is then left untouched, so a caller
  // that reads it must set it beforehand, as Ask does.
  if (module.deviceIoControl(code, in, inSize, out, outSize, &returned) == 0) {
    log.writeError("%s: ERROR!!! I/O control 0x%08x failed.\n", name, code);
    return false;
  }
  if (bytes != nullptr) *bytes = returned;
  return true;
}

// Sends an in/out record: 0, -2104 after a log line when the control fails, -2124 after a log line when it
// answers fewer bytes than the record (the record then holds no answer).
template <class Record>
int Ask(CModule& module, LogMsgWriter& log, const char* name, uint32_t code, Record& record) {
  uint32_t bytes = 0;
  // The same record is input and output, so the answer overwrites the question. Callers must fill
  // in the request fields before the call and use the record only after a result of 0.
  if (!Send(module, log, name, code, &record, sizeof record, &record, sizeof record, &bytes)) return smrNoConnection;
  // A control can succeed and still answer too little. Without this test ReadSPIRegister would
  // publish the 0 it put into the record itself as if it had been read from the board.
  if (bytes >= sizeof record) return 0;
  log.writeError("%s: ERROR!!! I/O control 0x%08x answered %u of %u bytes.\n", name, code, bytes,
                 static_cast<unsigned>(sizeof record));
  return smrUnexpectedException;
}

// Takes the integer member without looking at the record's type or at the argument count. Callers
// check the count first.
int ArgumentInt(const ValueRecord& arg) { return arg.v.i; }

} // namespace

// Works in three stages: check all arguments, build the complete block in memory, then open the
// board and send. A bad argument is therefore reported before the board is touched.
int UpdateSerialAndTypeHandler(int hMethod, int, const ValueRecord* instance, int instanceCount,
                               const ValueRecord* args, int argCount) {
  static const char* const kName = "qx::UpdateSerialAndTypeHandler";
  return RunServiceMethod(kName, hMethod, instance, instanceCount, [&](DeviceVANTIKOR& device, LogMsgWriter& log) -> int {
    if (const int r = CheckArguments(args, argCount, 3, &log, kName); r != 0) return r;
    for (int i = 0; i < 3; ++i) {
      // The texts go to strnlen and memcpy below, which need valid pointers, so all three are
      // tested before the first is copied.
      if (args[i].v.s == nullptr) {
        log.writeError("%s: ERROR!!! Pointer to input parameter invalid.\n", kName);
        return hrMissingArgument;
      }
    }
    // Zero-filled first, so the rest of a field after a short text, and whatever no field covers,
    // is sent as zeros.
    uint8_t block[vantikor::kIdentityBlockSize] = {};
    std::memcpy(block, vantikor::kIdentityMagic, sizeof vantikor::kIdentityMagic);
    block[vantikor::kIdentityUsedOffset] = vantikor::kIdentityUsedBytes;
    // Each text is cut to its field; a full field carries no terminator.
    auto put = [&](const char* text, uint32_t offset, uint32_t size) {
      // strnlen stops at the field size, so a text never runs into the next field. In a field of 8
      // bytes, a text of 10 characters leaves its first 8, and one of 5 characters is followed by
      // three zeros.
      std::memcpy(block + offset, text, strnlen(text, size));
    };
    put(args[0].v.s, vantikor::kIdentitySerialOffset, vantikor::kIdentitySerialSize);
    put(args[1].v.s, vantikor::kIdentityTypeOffset, vantikor::kIdentityTypeSize);
    put(args[2].v.s, vantikor::kIdentityThirdOffset, vantikor::kIdentityThirdSize);
    CModule module;
    if (!OpenTemporary(device, module, log, kName)) return smrNoConnection;
    // The order is fixed, and || stops at the first failure: the commit is sent only after the
    // block has been written. Either failure gives -2104; the control code in the log line tells
    // which one it was.
    if (!Send(module, log, kName, vantikor::IoctlWriteIdentity, block, sizeof block) ||
        !Send(module, log, kName, vantikor::IoctlIdentityCommit, nullptr, 0))
      return smrNoConnection;
    return 0;
  });
}

// Opens or closes the connection that ReadSPIRegister and WriteSPIRegister depend on. It is stored
// in the device and so outlives the call.
int ConfigSPIAccess(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                    int argCount) {
  static const char* const kName = "qx::ConfigSPIAccess";
  return RunServiceMethod(kName, hMethod, instance, instanceCount, [&](DeviceVANTIKOR& device, LogMsgWriter& log) -> int {
    if (const int r = CheckArguments(args, argCount, 1, &log, kName); r != 0) return r;
    std::unique_ptr<CModule>& connection = device.SPIConnection();
    // Closing is allowed when nothing is open: reset on an empty pointer does nothing and the
    // result is still 0.
    if (ArgumentInt(args[0]) != 1) {
      connection.reset();
      return 0;
    }
    // A second open is refused and the existing connection stays in use; close it first to reopen.
    if (connection) return smrConnectionOpen;
    // Opened in a local object and moved into the device only on success. A failed open thus
    // leaves the device's pointer empty, and the register methods can take a non-null pointer as
    // an open connection.
    auto module = std::make_unique<CModule>();
    if (!OpenTemporary(device, *module, log, kName)) return smrNoConnection;
    connection = std::move(module);
    return 0;
  });
}

// Takes its address from the "SPIOffset" entry, not from an argument, so the caller sets that
// entry first, calls this, and then reads "SPIData". It needs a connection opened through
// ConfigSPIAccess and does not open one itself.
int ReadSPIRegister(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord*, int) {
  static const char* const kName = "qx::ReadSPIRegister";
  return RunServiceMethod(kName, hMethod, instance, instanceCount, [&](DeviceVANTIKOR& device, LogMsgWriter& log) -> int {
    CModule* connection = device.SPIConnection().get();
    if (connection == nullptr) return smrNoConnection;
    // The entry is a signed int and the record unsigned; the cast keeps the bits, so -1 becomes
    // 0xFFFFFFFF.
    vantikor::FlashRecord record{static_cast<uint32_t>(device.GetSPIOffset().ReadInt()), 0};
    if (const int r = Ask(*connection, log, kName, vantikor::IoctlFlashRead, record); r != 0) return r;
    // Reached only after a complete answer; on failure "SPIData" keeps its former value. A word
    // with the top bit set is published as a negative number, 0xFFFFFFFF as -1.
    device.GetSPIData().WriteInt(static_cast<int>(record.data));
    return 0;
  });
}

int WriteSPIRegister(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord*, int) {
  static const char* const kName = "qx::WriteSPIRegister";
  return RunServiceMethod(kName, hMethod, instance, instanceCount, [&](DeviceVANTIKOR& device, LogMsgWriter& log) -> int {
    CModule* connection = device.SPIConnection().get();
    if (connection == nullptr) return smrNoConnection;
    // Both entries are read at the time of the call, so offset and data must be set before it. The
    // casts keep the bit pattern, the reverse of what ReadSPIRegister does with the data.
    const vantikor::FlashRecord record{static_cast<uint32_t>(device.GetSPIOffset().ReadInt()),
                                       static_cast<uint32_t>(device.GetSPIData().ReadInt())};
    // Send is enough here, since the write has no output buffer and there is no answer length to
    // check.
    return Send(*connection, log, kName, vantikor::IoctlFlashWrite, &record, sizeof record)
               ? 0
               : smrNoConnection;
  });
}

int ReadDMABufferSize(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord*, int) {
  static const char* const kName = "qx::ReadDMABufferSize";
  return RunServiceMethod(kName, hMethod, instance, instanceCount, [&](DeviceVANTIKOR& device, LogMsgWriter& log) -> int {
    CModule module;
    if (!OpenTemporary(device, module, log, kName)) return smrNoConnection;
    vantikor::BoardInfoQuery query{vantikor::kQuerySharedMemSize, 0, 0, 0, 0};
    if (const int r = Ask(module, log, kName, vantikor::IoctlBoardInfo, query); r != 0) return r;
    // The value is used as a 32-bit number, so an answer that states another size is rejected and
    // the published entry stays as it was.
    if (query.size != 4) {
      log.writeError("%s: ERROR!!! The board answered a size field of %u (4 expected).\n", kName, query.size);
      return smrUnexpectedException;
    }
    // The cast to unsigned comes before the widening to 64 bits: 0x80000000 is published as
    // 2147483648 and not as a negative size.
    device.GetPermanentDMABufferSize().WriteInt64(static_cast<uint32_t>(query.value));
    return 0;
  });
}

int WriteDMABufferSize(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                       int argCount) {
  static const char* const kName = "qx::WriteDMABufferSize";
  return RunServiceMethod(kName, hMethod, instance, instanceCount, [&](DeviceVANTIKOR& device, LogMsgWriter& log) -> int {
    if (const int r = CheckArguments(args, argCount, 1, &log, kName); r != 0) return r;
    // The argument is a signed int, so sizes from 2 GiB up arrive as negative numbers; the cast
    // restores them, -2147483648 becoming 2147483648.
    const uint32_t size = static_cast<uint32_t>(ArgumentInt(args[0]));
    CModule module;
    if (!OpenTemporary(device, module, log, kName)) return smrNoConnection;
    if (!Send(module, log, kName, vantikor::IoctlSetDmaBufferSize, &size, sizeof size))
      return smrNoConnection;
    // Written only after the control has succeeded. It is the size that was sent, not one read
    // back from the board; ReadDMABufferSize asks the board.
    device.GetPermanentDMABufferSize().WriteInt64(size);
    return 0;
  });
}

int SelectFlashDevice(int hMethod, int, const ValueRecord* instance, int instanceCount, const ValueRecord* args,
                      int argCount) {
  static const char* const kName = "qx::SelectFlashDevice";
  return RunServiceMethod(kName, hMethod, instance, instanceCount, [&](DeviceVANTIKOR& device, LogMsgWriter& log) -> int {
    const bool sdi = device.GetPCIDeviceID() == static_cast<int>(vantikor::kPciDeviceHdSdi);
    // The count is checked on the HD-SDI board alone, because the other boards ignore the argument
    // and may be called without one. This test also guards the read of args[0] further down.
    if (sdi && (args == nullptr || argCount < 1)) {
      log.writeError("%s: ERROR!!! Too few parameters(got %d, need %d).\n", kName, args == nullptr ? 0 : argCount,
                     1);
      return hrTooFewArguments;
    }
    // Opened before the selector is examined, so even an unknown selector gives -2104 when the
    // board cannot be opened.
    CModule module;
    if (!OpenTemporary(device, module, log, kName)) return smrNoConnection;
    auto select = [&](uint32_t value) {
      // The record serves as output buffer too, but its answer is not evaluated: success of the
      // control alone decides the result.
      vantikor::I2CRecord record{kFlashSelectDevice, kFlashSelectRegister, value};
      return Send(module, log, kName, vantikor::IoctlI2CWrite, &record, sizeof record, &record, sizeof record)
                 ? 0
                 : smrNoConnection;
    };
    // The CameraLink boards have one way to select it; the argument does not count there.
    if (!sdi) return select(kFlashSelectSecond);
    // Selectors 0 and 1 write over I2C, whereas 2 and 3 share one path through the logic's
    // register.
    switch (const int selector = ArgumentInt(args[0])) {
    case 0: return select(0);
    case 1: return select(kFlashSelectSecond);
    case 2:
    case 3: {
      // Writes the logic's register back with the value it holds; without an answer nothing is written.
      vantikor::RegisterRecord record{kFlashSelectDevice, kFlashSelectRegister};
      if (const int r = Ask(module, log, kName, vantikor::IoctlRegisterRead, record); r != 0) return r;
      // The record now holds the value just read, so it goes back unmodified.
      return Send(module, log, kName, vantikor::IoctlRegisterWrite, &record, sizeof record, &record, sizeof record)
                 ? 0
                 : smrNoConnection;
    }
    default:
      log.writeWarning("%s: WARNING!!! Unknown flash device selector %d: nothing sent.\n", kName, selector);
      // An unknown selector counts as success for the caller; only the warning in the log shows
      // that nothing was selected.
      return 0;
    }
  });
}

} // namespace qx
