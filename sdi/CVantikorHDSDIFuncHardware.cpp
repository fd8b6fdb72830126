// The HD-SDI node's hardware settings: timing generator, service methods, camera power, the inputs' register views.
#include <algorithm>
#include <cstring>
#include <vector>

#include "board/CVantikorModule.h"
#include "board/NodeHandlerStub.h"
#include "sdi/CDecoderControl.h"
#include "sdi/CGS2960Receiver.h"
#include "sdi/CVantikorHDSDIFunc.h"
#include "sdi/CVideoTimingGenerator.h"

namespace qx {

namespace {

// Extends the board node's hardware settings with the SDI parts and hands over to the polling
// thread. Opening runs in a fixed order: base settings, timing generator, service methods, camera
// power and update period, then the register views and the format table, and last the thread that
// reads from them. A service call enters through a stub that finds the node from its instance
// record; the method checks the arguments, fills a control record and sends it through the board
// module. Reads then store the answer in a result property next to their method, while the return
// value carries only success or an error code.
CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

// The timing generator's and the inputs' places in the board's logic.
constexpr uint32_t kTimingGeneratorBase = 0x400;
// With two inputs the decoders start at 0x200 and 0x300. A third at this stride would start at
// 0x400, which is the timing generator's base.
constexpr uint32_t kDecoderStride = 0x100;
constexpr uint32_t kFirstDecoderBase = 0x200;
// The start of the receiver's ancillary-data FIFO bank A.
constexpr uint32_t kANCBankA = 0x800;
// The ancillary-data keys the receivers look for: the camera's firmware, serial number, flags, identifier, Bayer
// parity and its first and last transmitted pixel.
constexpr uint16_t kANCKeys[] = {0x4006, 0x4007, 0x4008, 0x4009, 0x400a, 0x400b, 0x400c};

// A service method's library function: the node of instance record 0 runs `Method` with the argument records.
template <int (CVantikorHDSDIFunc::*Method)(const ValueRecord*, int)>
int ServiceMethodStub(int, int, const ValueRecord* instance, int instanceCount, const ValueRecord* args, int argCount) {
  // The method is a template argument, so every instantiation is a plain function with the
  // signature the property library calls. The arguments travel in the lambda's capture, because
  // the handler call itself only deals with the instance records.
  return ObjectHandlerCall<CDeviceFuncObj>(
      [args, argCount](CDeviceFuncObj* pNode, int, const ValueRecord*, int) -> int {
        // The instance record leads to a general function object, so the cast checks that it
        // really is this node before the member pointer is applied; another kind of node gives
        // hrNoDriverObject.
        auto* pSdi = dynamic_cast<CVantikorHDSDIFunc*>(pNode);
        return pSdi != nullptr ? (pSdi->*Method)(args, argCount) : static_cast<int>(hrNoDriverObject);
      },
      0, instance, instanceCount);
}

// Reads the integer member without checking index or type, so CheckArguments has to come first. A
// negative argument keeps its bits: -1 becomes 0xFFFFFFFF.
uint32_t Argument(const ValueRecord* args, int i) { return static_cast<uint32_t>(args[i].v.i); }

// The result of a failed property write inside a service method (logged).
int PropertyWriteFailed(LogMsgWriter* pWriter, const char* where, const Eqx& e) {
  // Callers get here only after the board has answered, so this code reports a control that
  // succeeded and a result that could not be stored.
  if (pWriter != nullptr) pWriter->writeError("%s: Exception: %s(%d)\n", where, e.GetMessage().c_str(), e.GetCode());
  return hrUnexpectedException;
}

} // namespace

void CVantikorHDSDIFunc::CreateHardwareSettings(int hParent) {
  CVantikorFuncBase::CreateHardwareSettings(hParent);
  const CCompHandle parent(hParent);
  // A false first argument clears the invisible flag. The timing generator is placed below entry 1
  // of this list, so both the list and the entry have to be shown for it to be seen.
  m_hAnalogIO.SetFlags(false, cfInvisible);
  const CCompHandle analogOutputs = Entry(m_hAnalogIO, 1);
  analogOutputs.SetFlags(false, cfInvisible);
  const RegisterViewOwner owner{m_pModule, GetLogWriter(), m_pDriver->GetSettingTemplate(), m_pDriver->GetCallbacks()};
  m_triLevelSync =
      std::make_unique<CVideoTimingGenerator>(owner, "TriLevelSync", kTimingGeneratorBase, analogOutputs, 0);
  CreateServiceMethods(m_hHardwareSettings);

  m_hCameraPower = parent.CreateProperty("CameraPower", vtInt, 7, 1, "", dsCameraPower);
  m_hCameraPower.AddDictEntry("Off", 0).AddDictEntry("On", 1).WriteInt(1).SetRepresentation(1);
  // Attached after the initial value is written, so that write does not reach the handler and the
  // direct call below is the one that handles the starting state.
  m_hCameraPower.AttachChangeHandler(
      CreateHandlerMethod("VANTIKOR-HDSDICameraPowerChanged@ii",
                          NodeHandlerStub<CVantikorFuncBase, &CVantikorFuncBase::OnCameraPowerChanged>));
  // The published state is the board's from the start.
  OnCameraPowerChanged(m_hCameraPower.GetHandle());

  m_hUpdatePeriod = parent.CreateProperty("CameraInfoUpdatePeriod_msec", vtInt, 7, 1, "", dsCameraInfoUpdatePeriod);
  m_hUpdatePeriod.WriteInt(kMinUpdatePeriod_ms, ValueIndexMin)
      .WriteInt(kMaxUpdatePeriod_ms, ValueIndexMax)
      .WriteInt(kDefaultUpdatePeriod_ms)
      .SetRepresentation(2);

  // Has to precede the thread start: a poll takes its receiver and decoder pointers from the
  // records made here.
  CreateInputViews(m_hHardwareSettings);
  m_sdiFormats = MakeSdiFormatTable();
  StartInfoThread();
}

void CVantikorHDSDIFunc::CreateServiceMethods(const CCompHandle& settings) {
  // Identifies this node to the library; ServiceMethodStub gets the record back and finds the node
  // through it.
  const ValueRecord instance = NodeInstanceRecord();
  // The suffix after the @ has one letter more than the method takes arguments: "I2CRead@iii"
  // takes two, "ReadANCData@iiiii" four. The count passed to CheckArguments has to agree with it.
  const auto method = [&](const char* name, MethodFunction function, const char* help, int position) {
    settings.CreateMethod(name, function, &instance, 1, 1, position).SetRepresentation(2).SetDocString(help);
  };
  // A method and its result property are tied only by the position constant that the read passes
  // on. The next successful read overwrites the value, so callers fetch it before they read again.
  const auto result = [&](const char* name, unsigned flags, const char* format, int position) {
    settings.CreateProperty(name, vtInt, flags, 1, format, position).WriteInt(0).SetRepresentation(2);
  };
  method("I2CRead@iii", ServiceMethodStub<&CVantikorHDSDIFunc::I2CRead>, "function I2cRead( address, subaddress )",
         hsI2CRead);
  result("I2CReadData", 5, "0x%02x", hsI2CReadData);
  method("I2CWrite@iiii", ServiceMethodStub<&CVantikorHDSDIFunc::I2CWrite>,
         "function I2cWrite( address, subaddress, data )", hsI2CWrite);
  method("SPIRead@iii", ServiceMethodStub<&CVantikorHDSDIFunc::SPIRead>, "function SPIRead( slave, offset )",
         hsSPIRead);
  result("SPIReadData", 5, "0x%04x", hsSPIReadData);
  method("SPIWrite@iiii", ServiceMethodStub<&CVantikorHDSDIFunc::SPIWrite>, "function SPIWrite( slave, offset, data )",
         hsSPIWrite);
  method("ReadANCData@iiiii", ServiceMethodStub<&CVantikorHDSDIFunc::ReadANCData>,
         "function ReadANCData( slave, DID, SDID, length )", hsReadANCData);
  result("ANCData", 0x41, "0x%02x", hsANCData);
}

void CVantikorHDSDIFunc::CreateInputViews(const CCompHandle& settings) {
  const RegisterViewOwner owner{m_pModule, GetLogWriter(), m_pDriver->GetSettingTemplate(), m_pDriver->GetCallbacks()};
  for (uint32_t n = 0; n < kChannelCount; ++n) {
    const int channel = static_cast<int>(n);
    // The map owns the views, and the records only borrow them. The views must therefore outlive
    // the information thread and may not be replaced while it runs.
    TInputViews& views = m_inputViews[channel];
    // Input 1 gets base 0x200 + 1 * 0x100 = 0x300 and list position 9 + 1 = 10; its receiver goes
    // to 13 + 1 = 14. Positions 9 to 12 leave room for four decoders before the receivers begin.
    views.decoder =
        std::make_unique<CDecoderControl>(owner, "DecoderControl-" + std::to_string(n),
                                          kFirstDecoderBase + n * kDecoderStride, settings, hsFirstDecoder + channel);
    views.receiver = std::make_unique<CGS2960Receiver>(owner, "GS2960-CS-" + std::to_string(n), n, settings,
                                                       hsFirstReceiver + channel);
    // PollInput fetches its values by these same seven keys, so a key that is newly read there has
    // to be added to the list as well.
    for (const uint16_t key : kANCKeys) views.receiver->AddANCKey(key);
    VideoInputInfo info;
    info.receiver = views.receiver.get();
    info.decoder = views.decoder.get();
    std::lock_guard lock(m_recordLock);
    m_videoInputs[channel] = info;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The service methods

int CVantikorHDSDIFunc::ServiceControl(const char* where, uint32_t code, void* in, uint32_t inSize, void* out,
                                       uint32_t outSize, uint32_t expected, uint32_t* returned) {
  // Starts at zero so that a control which reports no count is taken as having answered nothing.
  uint32_t bytes = 0;
  const int answered = m_pModule->deviceIoControl(code, in, inSize, out, outSize, &bytes);
  if (returned != nullptr) *returned = bytes;
  // Success needs both a nonzero answer and enough bytes. The record controls expect their whole
  // record back, writes included, while ReadANCData expects one byte and so accepts a partly
  // filled buffer.
  if (answered != 0 && bytes >= expected) return 0;
  if (LogMsgWriter* pWriter = Log()) {
    if (answered == 0) {
      pWriter->writeError("%s: ERROR!!! I/O control 0x%08x failed.\n", where, code);
    } else {
      pWriter->writeError("%s: ERROR!!! I/O control 0x%08x answered %u of %u bytes.\n", where, code, bytes, expected);
    }
  }
  return kControlFailed;
}

int CVantikorHDSDIFunc::ReadAndPublish(const char* where, uint32_t code, void* record, uint32_t size,
                                       const uint32_t& answer, uint32_t mask, int resultPosition) {
  // The record is input and output at once, and `answer` refers to a field inside it. After the
  // control it therefore shows what the board wrote; a copy taken beforehand would still hold the
  // zero.
  if (const int r = ServiceControl(where, code, record, size, record, size, size); r != 0) return r;
  try {
    // The mask cuts the field to the width of the device register: an I2C answer of 0x1A5 is
    // stored as 0xA5.
    Entry(m_hHardwareSettings, resultPosition).WriteInt(static_cast<int>(answer & mask));
  } catch (const Eqx& e) {
    return PropertyWriteFailed(Log(), where, e);
  }
  return 0;
}

int CVantikorHDSDIFunc::I2CRead(const ValueRecord* args, int argCount) {
  static const char* const kWhere = "qx::CVantikorHDSDIFunc::OnI2CReadStub";
  if (const int r = CheckArguments(args, argCount, 2, Log(), kWhere); r != 0) return r;
  vantikor::I2CRecord record{Argument(args, 0), Argument(args, 1), 0};
  return ReadAndPublish(kWhere, vantikor::IoctlI2CRead, &record, sizeof record, record.data, 0xFF, hsI2CReadData);
}

int CVantikorHDSDIFunc::I2CWrite(const ValueRecord* args, int argCount) {
  static const char* const kWhere = "qx::CVantikorHDSDIFunc::OnI2CWriteStub";
  if (const int r = CheckArguments(args, argCount, 3, Log(), kWhere); r != 0) return r;
  // Data is cut to one byte, so 0x1FF is sent as 0xFF; address and subaddress go out as given.
  vantikor::I2CRecord record{Argument(args, 0), Argument(args, 1), Argument(args, 2) & 0xFF};
  return ServiceControl(kWhere, vantikor::IoctlI2CWrite, &record, sizeof record, &record, sizeof record, sizeof record);
}

int CVantikorHDSDIFunc::SPIRead(const ValueRecord* args, int argCount) {
  static const char* const kWhere = "qx::CVantikorHDSDIFunc::OnSPIReadStub";
  if (const int r = CheckArguments(args, argCount, 2, Log(), kWhere); r != 0) return r;
  // The caller gives slave, then offset, but the record holds the offset first and the slave
  // third. The second field starts at zero and receives the value that was read.
  vantikor::SpiRegisterRecord record{Argument(args, 1), 0, Argument(args, 0), 0};
  return ReadAndPublish(kWhere, vantikor::IoctlSpiRegisterRead, &record, sizeof record, record.value, 0xFFFF,
                        hsSPIReadData);
}

int CVantikorHDSDIFunc::SPIWrite(const ValueRecord* args, int argCount) {
  static const char* const kWhere = "qx::CVantikorHDSDIFunc::OnSPIWriteStub";
  if (const int r = CheckArguments(args, argCount, 3, Log(), kWhere); r != 0) return r;
  vantikor::SpiRegisterRecord record{Argument(args, 1), Argument(args, 2), Argument(args, 0), 0};
  return ServiceControl(kWhere, vantikor::IoctlSpiRegisterWrite, &record, sizeof record, &record, sizeof record,
                        sizeof record);
}

int CVantikorHDSDIFunc::ReadANCData(const ValueRecord* args, int argCount) {
  static const char* const kWhere = "qx::CVantikorHDSDIFunc::OnReadANCDataStub";
  if (const int r = CheckArguments(args, argCount, 4, Log(), kWhere); r != 0) return r;
  // Kept signed, so a negative length fails the range test instead of turning into a huge buffer
  // size.
  const int length = args[3].v.i;
  if (length < 1 || length > kMaxANCDataLength) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! Invalid length %d (1 to %d bytes).\n", kWhere, length, kMaxANCDataLength);
    }
    return hrMissingArgument;
  }
  // The FIFO is read in whole 16-bit words; only the bytes the board returned are published.
  std::vector<uint8_t> buffer(static_cast<size_t>(length + 1) & ~size_t{1}, 0);
  vantikor::SpiBlockReadRecord record{kANCBankA, 0, Argument(args, 0), 0};
  uint32_t returned = 0;
  // An answer of zero bytes counts as a failure here, and "ANCData" then keeps its earlier values.
  if (const int r = ServiceControl(kWhere, vantikor::IoctlSpiBlockRead, &record, sizeof record, buffer.data(),
                                   static_cast<uint32_t>(buffer.size()), 1, &returned);
      r != 0)
    return r;
  // For a length of 3 the buffer holds 4 bytes; if the board returns all 4, the count is 3 and the
  // padding byte is dropped. If it returns 2, only those 2 are used.
  const size_t count = std::min<size_t>({returned, buffer.size(), static_cast<size_t>(length)});
  try {
    const CCompHandle data = Entry(m_hHardwareSettings, hsANCData);
    std::vector<int> values(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    // The value count is raised when needed but not lowered: a read of 10 bytes after one of 100
    // leaves it at 100 going into the write. It is therefore no measure of the last read's length.
    if (data.GetIntParam(QXP_SEL_VALUE_COUNT) < static_cast<int>(count)) data.SetValueCount(static_cast<int>(count));
    data.WriteInts(values);
  } catch (const Eqx& e) {
    return PropertyWriteFailed(Log(), kWhere, e);
  }
  return 0;
}

} // namespace qx
