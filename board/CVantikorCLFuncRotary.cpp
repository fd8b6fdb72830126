// The rotary decoders of the CameraLink boards with an on-board processor: their lists inside the pulse-start
// configurations, the control register each is programmed through, and the handlers that keep the two in step.
#include <iterator>

#include "board/CVantikorCLFunc.h"
#include "board/CVantikorModule.h"
#include "board/DigitalIOLayout.h"
#include "board/NodeHandlerStub.h"

namespace qx {

using namespace dio;

namespace {

// Lists are addressed by fixed position throughout, so the position enums must match the positions
// the properties are created at.
CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

// Handle -1 marks an empty handle and is tested first, so IsValid is not asked about it.
bool Exists(const CCompHandle& h) { return h.GetHandle() != -1 && h.IsValid(); }

// The settings of a decoder list ("RotaryDecoderCharacteristics"), by position.
enum TDecoderEntry : int {
  deID = 0,
  deSignalA = 1,
  deSignalB = 2,
  deCutOff = 3,
  deMultiplication = 4,
  deDirection = 5,
  deMode = 6,
  deReset = 7,
};

// The fields of the control word; the bits not named keep the register's value.
constexpr uint32_t kModeBits = 0x3;
// Mode takes bits 0 and 1, multiplication bits 2 and 3, direction bit 4, the input pair bits 7 and
// 8, and the cut-off bit 9. Together kControlFields is 0x39F, so bits 5, 6 and those above 9 pass
// through unchanged.
constexpr uint32_t kMultiplicationShift = 2;
constexpr uint32_t kDirectionShift = 4;
constexpr uint32_t kInputPairShift = 7;
constexpr uint32_t kCutOffShift = 9;
constexpr uint32_t kControlFields = kModeBits | 0x3u << kMultiplicationShift | 1u << kDirectionShift |
                                    0x3u << kInputPairShift | 1u << kCutOffShift;

} // namespace

CCompHandle CVantikorCLFunc2::CreateDefPulseStartList(int hParent, const DigitalSignalMap& inputs) {
  const CCompHandle list = CVantikorFuncBase::CreateDefPulseStartList(hParent, inputs);
  try {
    // The choice exists only on boards with decoders; PulseStartEventChanged compares the trigger
    // with this same value.
    if (HasRotaryDecoders()) Entry(list, peTrigger).AddDictEntry("RotaryDecoder", psRotaryDecoder);
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! Exception %s(%d)\n", "qx::CVantikorCLFunc2::CreateDefPulseStartList",
                          e.GetMessage().c_str(), e.GetCode());
    }
    throw;
  }
  return list;
}

CCompHandle CVantikorCLFunc2::CreateIOSubSystem(const DigitalOutputList& outputs, const DigitalSignalMap& inputs,
                                                const DigitalSignalMap& pulseStarts) {
  const CCompHandle io = CVantikorFuncBase::CreateIOSubSystem(outputs, inputs, pulseStarts);
  if (!HasRotaryDecoders()) return io;
  try {
    const CCompHandle method = CreateHandlerMethod(
        "VANTIKORRotaryDecoderChanged@ii", NodeHandlerStub<CVantikorCLFunc2, &CVantikorCLFunc2::OnRotaryDecoderChanged>);
    auto configuration = pulseStarts.begin();
    // Decoders and configurations are paired by their order, and the walk ends with the shorter
    // side: two decoders and four configurations give only the first two configurations a decoder
    // list.
    for (auto decoder = m_rotarySources.begin(); decoder != m_rotarySources.end() && configuration != pulseStarts.end();
         ++decoder, ++configuration) {
      const CCompHandle list = CCompHandle::FindComponent(m_hPulseStartConfigurations, configuration->second.name);
      // The handler is attached after the list is filled, so the initial writes do not reach the
      // register through it.
      CreateRotaryDecoderList(list, decoder->first, decoder->second).AttachChangeHandler(method);
    }
  } catch (const Eqx& e) {
    // The exception ends here, so the caller still gets the base's I/O list, possibly with decoder
    // lists absent.
    LogException("qx::CVantikorCLFunc2::CreateIOSubSystem", e);
  }
  return io;
}

CCompHandle CVantikorCLFunc2::CreateRotaryDecoderList(const CCompHandle& configuration, uint32_t address,
                                                      const DigitalSignalMap& sources) {
  try {
    const CCompHandle list = configuration.CreateList("RotaryDecoderCharacteristics", 0, 3, peRotaryDecoder);
    // The register address is kept as the decoder's ID; WriteRotaryDecoder reads it back from this
    // entry to know which register the list drives.
    list.CreateProperty("RotaryDecoderID", vtInt, 0x15, 1, "0x%x", deID).WriteInt(static_cast<int>(address));
    const CCompHandle a = list.CreateProperty("DigitalSignalA", vtInt, 0x107, 1, "", deSignalA);
    const CCompHandle b = list.CreateProperty("DigitalSignalB", vtInt, 5, 1, "", deSignalB);
    bool first = true;
    // Sources alternate between the inputs in iteration order: of four, the first and third become
    // choices of A, the second and fourth choices of B.
    for (const auto& [key, signal] : sources) {
      (first ? a : b).AddDictEntry(signal.name, signal.value);
      first = !first;
    }
    // Without sources neither signal gets a value, and with a single source B is left unwritten.
    if (!sources.empty()) a.WriteInt(sources.begin()->second.value, ValueIndexDefault).WriteInt(sources.begin()->second.value);
    if (sources.size() > 1) {
      const int value = std::next(sources.begin())->second.value;
      b.WriteInt(value, ValueIndexDefault).WriteInt(value);
    }
    // Entries are added before the value is written, so the value already has its name in the
    // dictionary.
    const auto table = [&list](const char* name, int position, std::initializer_list<std::pair<const char*, int>> entries,
                               int value) {
      const CCompHandle property = list.CreateProperty(name, vtInt, 0x107, 1, "", position);
      for (const auto& [text, v] : entries) property.AddDictEntry(text, v);
      property.WriteInt(value, ValueIndexDefault).WriteInt(value);
    };
    table("CutOffFrequency", deCutOff, {{"Low", 0}, {"High", 1}}, 1);
    // These are field codes, not factors: X4 is stored as 3, which fits the two bits of the
    // control word.
    table("PulseMultiplication", deMultiplication, {{"X1", 0}, {"X2", 1}, {"X3", 2}, {"X4", 3}}, 0);
    table("Direction", deDirection, {{"Right", 0}, {"Left", 1}}, 0);
    // No mode has the value 0, so a word programmed with one of them differs from the 0 that
    // switches the decoder off.
    table("Mode", deMode, {{"NoInhibit", 1}, {"InhibitBackward", 2}, {"InhibitBackwardUntilLastPos", 3}}, 1);
    const ValueRecord instance = NodeInstanceRecord();
    // ResetRotaryDecoder finds its decoder through the method's parent, so the method must stay a
    // direct child of this list.
    list.CreateMethod("Reset@i", NodeMethodStub<CVantikorCLFunc2, &CVantikorCLFunc2::ResetRotaryDecoder>, &instance, 1,
                      1, deReset);
    for (int position = deSignalA; position <= deMode; ++position) Entry(list, position).SetDocString("");
    for (CCompHandle c = list.FirstChild(); Exists(c); c = c.NextSibling()) c.SetRepresentation(1);
    return list;
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! Exception %s(%d)\n", "qx::CVantikorCLFunc2::CreateRotaryDecoderList",
                          e.GetMessage().c_str(), e.GetCode());
    }
    throw;
  }
}

// One record is both input and output. The value is overwritten from it even when the call fails;
// success needs a nonzero result and returned bytes. Without a module the value stays as it was
// and the answer is false.
bool CVantikorCLFunc2::AccessRegister(uint32_t code, uint32_t address, uint32_t& value) {
  vantikor::RegisterRecord record{address, value};
  uint32_t bytes = 0;
  const int result =
      m_pModule != nullptr ? m_pModule->deviceIoControl(code, &record, sizeof record, &record, sizeof record, &bytes) : 0;
  value = record.value;
  return result != 0 && bytes != 0;
}

void CVantikorCLFunc2::WriteRotaryDecoder(const CCompHandle& decoder, TRotaryAction action) {
  const auto address = static_cast<uint32_t>(Entry(decoder, deID).ReadInt());
  uint32_t current = 0;
  // Each action depends on the current word, so a failed read ends the call before anything is
  // written.
  if (!AccessRegister(vantikor::IoctlRegisterRead, address, current)) return;
  // AccessRegister takes the value by reference and writes back to it, so even a constant needs a
  // variable.
  uint32_t zero = 0;
  switch (action) {
  case raOff:
    if (current != 0) AccessRegister(vantikor::IoctlRegisterWrite, address, zero);
    break;
  case raReset: {
    // Writing 0 and then the old word restarts the decoder with its settings kept. A register
    // already at 0 ends at 0, so a reset does not turn on a decoder that is off.
    AccessRegister(vantikor::IoctlRegisterWrite, address, zero);
    uint32_t previous = current;
    AccessRegister(vantikor::IoctlRegisterWrite, address, previous);
    break;
  }
  case raProgram: {
    const int signalA = Entry(decoder, deSignalA).ReadInt();
    {
      // Its own write of the B signal reaches this handler again: that call must not program the register.
      const TFlagScope programming(m_programmingDecoder);
      // B is derived from A as twice its value, so A = 4 gives B = 8 and a separately written B is
      // replaced.
      Entry(decoder, deSignalB).WriteInt(2 * signalA);
    }
    const std::map<int32_t, int32_t> pairs = m_rotaryInputPairs;
    const auto pair = pairs.find(signalA);
    // A signal with no known input pair is programmed as pair code 0.
    const uint32_t code = pair != pairs.end() ? static_cast<uint32_t>(pair->second) : 0;
    // With the other bits 0, mode 1, X4 (3), Left (1), pair code 1 and High (1) give 0x1 + 0xC +
    // 0x10 + 0x80 + 0x200 = 0x29D.
    uint32_t word = current & ~kControlFields;
    word |= static_cast<uint32_t>(Entry(decoder, deMode).ReadInt()) & kModeBits;
    word |= (static_cast<uint32_t>(Entry(decoder, deMultiplication).ReadInt()) & 0x3) << kMultiplicationShift;
    word |= (static_cast<uint32_t>(Entry(decoder, deDirection).ReadInt()) & 0x1) << kDirectionShift;
    word |= (code & 0x3) << kInputPairShift;
    word |= (static_cast<uint32_t>(Entry(decoder, deCutOff).ReadInt()) & 0x1) << kCutOffShift;
    if (word != current) AccessRegister(vantikor::IoctlRegisterWrite, address, word);
    break;
  }
  }
}

int CVantikorCLFunc2::PulseStartEventChanged(int hConfiguration) {
  // The base runs first, so the visibility set below has the last word; its result is returned
  // even if the decoder part throws.
  const int result = CVantikorFuncBase::PulseStartEventChanged(hConfiguration);
  try {
    CCompHandle list(hConfiguration);
    // The handle may be the configuration or one of its entries; an entry is replaced by its
    // parent list.
    if ((list.GetType() & ctList) == 0) list = list.ParentList();
    const int trigger = Entry(list, peTrigger).ReadInt();
    // A trigger value outside these three leaves the decoder's visibility and register untouched.
    if (trigger == psDigitalSignal || trigger == psPeriodically) {
      const CCompHandle decoder = Entry(list, peRotaryDecoder);
      decoder.SetFlags(true, cfInvisible);
      WriteRotaryDecoder(decoder, raOff);
    } else if (trigger == psRotaryDecoder) {
      const CCompHandle decoder = Entry(list, peRotaryDecoder);
      decoder.SetFlags(false, cfInvisible);
      Entry(list, peDigitalSignal).SetFlags(true, cfInvisible);
      Entry(list, peFrequency).SetFlags(true, cfInvisible);
      Entry(list, peMoment).SetFlags(true, cfInvisible);
      Entry(list, peDivider).SetFlags(false, cfInvisible);
      WriteRotaryDecoder(decoder, raProgram);
    }
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: Failed (exception: %s(%d))\n", "qx::CVantikorCLFunc2::PulseStartEventChanged",
                          e.GetMessage().c_str(), e.GetCode());
    }
  }
  return result;
}

int CVantikorCLFunc2::OnRotaryDecoderChanged(int hChanged) {
  if (m_programmingDecoder) return 0;
  CCompHandle decoder(hChanged);
  if ((decoder.GetType() & ctList) == 0) decoder = decoder.ParentList();
  // The decoder list sits inside its pulse-start configuration, whose trigger decides: while
  // another trigger is selected, editing the decoder's settings switches it off instead of
  // programming it.
  const bool programmed = Entry(decoder.ParentList(), peTrigger).ReadInt() == psRotaryDecoder;
  WriteRotaryDecoder(decoder, programmed ? raProgram : raOff);
  return 0;
}

int CVantikorCLFunc2::ResetRotaryDecoder(int hMethod) {
  WriteRotaryDecoder(CCompHandle(hMethod).ParentList(), raReset);
  return 0;
}

} // namespace qx
