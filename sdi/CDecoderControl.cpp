// qx::CDecoderControl: the decoder list, its two register lists and the direct operations on the port register.
#include "sdi/CDecoderControl.h"

#include <utility>

namespace qx {

namespace {

// The names of the port register's bits 0 to 31 (bits 0 and 1 carry the same text after their number).
constexpr const char* kGeneralPortBits[32] = {
    "BIT0_#SMPTE_BYP",       "BIT1_#SMPTE_BYP",       "BIT2_IOPROC_EN",
    "BIT3_TIM861_EN",        "BIT4_EQGAIN_SEL",       "BIT5_#EQSQUELCH_EN",
    "BIT6_EQ_BYPASS",        "BIT7_ENABLE_SMPTE_BYP_DVBASI", "BIT8_STAT0_HSYNC",
    "BIT9_STAT1_VSYNC",      "BIT10_STAT2_F_DE",      "BIT11_STAT3_LOCKED",
    "BIT12_STAT4_Y_1ANC",    "BIT13_STAT5_DATAERROR", "BIT14_#SDI_SIGNAL",
    "BIT15_DECODER_DISABLE", "BIT16_RAW_MODE",        "BIT17_3G_MODE",
    "BIT18_INVERTED_HV",     "BIT19_INTERLACED_EN",   "BIT20_START_FIELD1",
    "BIT21_RSVD",            "BIT22_RSVD",            "BIT23_RSVD",
    "BIT24_RSVD",            "BIT25_RSVD",            "BIT26_RSVD",
    "BIT27_RSVD",            "BIT28_RSVD",            "BIT29_RSVD",
    "BIT30_RSVD",            "BIT31_RSVD",
};

// The status names of "DecoderStatus", in table order.
constexpr std::pair<const char*, int> kDecoderStatusBits[8] = {
    {"none", 0},
    {"STAT0_HSYNC", 0x100},
    {"STAT1_VSYNC", 0x200},
    {"STAT2_F_DE", 0x400},
    {"STAT3_LOCKED", 0x800},
    {"STAT4_Y_1ANC", 0x1000},
    {"STAT5_DATAERROR", 0x2000},
    {"NO_SDI_SIGNAL", 0x4000},
};

// What the port register is written with when the decoder is created, and what its "BitField" starts with.
constexpr int kInitialPortValue = 4;
// Bits 2 and 4 in the table of names; a successful read of the register in CreateBase replaces it.
constexpr int kInitialPortBitField = 0x14;

} // namespace

// The template must exist before CreateBase, which builds both register lists from it. CreateBase
// also uses the virtual address methods, so it runs here and not in the base constructor, where
// this class's overrides would not yet apply.
CDecoderControl::CDecoderControl(const RegisterViewOwner& owner, const std::string& name, uint32_t registerBase,
                                 const CCompHandle& parentList, int position)
    : CRegisterAccess(owner), m_registerBase(registerBase) {
  m_template = FindOrCreateTemplate("RegisterU32", true);
  CreateBase(name, parentList, position);
}

// Runs while the list handles and this class's overrides still exist; in the base destructor they
// would be gone.
CDecoderControl::~CDecoderControl() { Withdraw(); }

CCompHandle CDecoderControl::CreateBase(const std::string& name, const CCompHandle& parent, int position) {
  m_decoderList = parent.CreateList(name, 0, 3, position);
  Publish(m_decoderList);
  m_decoderList.CreateProperty("RegisterBase", vtInt, 5, 1, "0x%x", dpRegisterBase)
      .WriteInt(static_cast<int>(m_registerBase));

  m_generalPortIOList =
      CreateRegister(m_decoderList, m_template, "GeneralPortIO", amWriteRead, 0, 4, kInitialPortValue, dpGeneralPortIO);
  const CCompHandle portBits = m_generalPortIOList.CreateProperty("BitField", vtInt, 0x27, 1, "", rlpBitField);
  portBits.AddDictEntry("none", 0);
  // The shift is unsigned because bit 31 does not fit a positive int; its entry is stored as a
  // negative number with the same bit pattern.
  for (int bit = 0; bit < 32; ++bit) portBits.AddDictEntry(kGeneralPortBits[bit], static_cast<int>(1u << bit));
  portBits.WriteInt(kInitialPortBitField);
  // Attached after the starting value is written, so that this first write cannot set off the
  // handler.
  portBits.AttachChangeHandler(Entry(m_generalPortIOList, rlpOnBitFieldChanged));
  // Sends the "Value" that CreateRegister was given, 4, and not the "BitField" value. The read
  // after it brings the properties in line with the board.
  WriteRegister(m_generalPortIOList, static_cast<uint32_t>(Entry(m_generalPortIOList, rlpValue).ReadInt()));
  ReadRegister(m_generalPortIOList);

  // Has offset 0 like "GeneralPortIO", so both lists stand for the same register; this one is
  // read-only and hidden.
  m_decoderStatusList = CreateRegister(m_decoderList, m_template, "DecoderStatus", amReadOnly, 0, 2, 0, dpDecoderStatus);
  m_decoderStatusList.SetFlags(true, cfInvisible);
  const CCompHandle statusBits = m_decoderStatusList.CreateProperty("BitField", vtInt, 0x27, 1, "", rlpBitField);
  for (const auto& [text, value] : kDecoderStatusBits) statusBits.AddDictEntry(text, value);
  statusBits.WriteInt(0);
  return m_decoderList;
}

// Takes the base from the published property, whereas OwnAddress uses the member. The second field
// stays 0 because this register block has no chip select.
RegisterAddress CDecoderControl::PublishedAddress(const CCompHandle& registerList) const {
  const CCompHandle decoderList = registerList.ParentList();
  return {static_cast<uint32_t>(Entry(decoderList, dpRegisterBase).ReadInt()) +
              static_cast<uint32_t>(Entry(registerList, rlpOffset).ReadInt()),
          0};
}

// Built on the constructor's base, so the direct operations do not depend on what "RegisterBase"
// currently holds.
RegisterAddress CDecoderControl::OwnAddress(const CCompHandle& registerList) const {
  return {m_registerBase + static_cast<uint32_t>(Entry(registerList, rlpOffset).ReadInt()), 0};
}

// Callers in this class may already hold m_lock, so it has to be a lock that the same thread can
// take again.
bool CDecoderControl::ReadRegisterValue(const CCompHandle& registerList, uint32_t& value) {
  std::lock_guard lock(m_lock);
  return BusRead(OwnAddress(registerList), value);
}

bool CDecoderControl::GetGeneralPortIO(uint32_t& value) { return ReadRegisterValue(m_generalPortIOList, value); }

int CDecoderControl::SetGeneralPortIO(uint32_t value) {
  std::lock_guard lock(m_lock);
  // AccessRegister is not passed the value, so the properties have to be set before the call,
  // under the same lock.
  Entry(m_generalPortIOList, rlpAccess).WriteInt(amWriteRead);
  Entry(m_generalPortIOList, rlpValue).WriteInt(static_cast<int>(value));
  return AccessRegister(m_generalPortIOList, OwnAddress(m_generalPortIOList), amWriteRead);
}

int CDecoderControl::UpdateGeneralPortIO(uint32_t mask, uint32_t bits) {
  std::lock_guard lock(m_lock);
  uint32_t value = 0;
  // The lock is held from this read to the write, otherwise another thread's change in between
  // would be overwritten with old bits.
  if (!GetGeneralPortIO(value)) return kRegisterAccessFailed;
  // With 0x804 read, mask 0x30000 and bits 0x20000, the port is written with 0x20804. Bits outside
  // the mask are ignored.
  return SetGeneralPortIO((value & ~mask) | (bits & mask));
}

bool CDecoderControl::GetDecoderStatus(std::string& text) {
  std::lock_guard lock(m_lock);
  uint32_t value = 0;
  if (!GetGeneralPortIO(value)) return false;
  const CCompHandle statusBits = Entry(m_decoderStatusList, rlpBitField);
  // Drops the other status bits even though they have names: 0x1F04 becomes 0x800, the entry
  // "STAT3_LOCKED", and neither bit set gives 0, "none".
  statusBits.WriteInt(static_cast<int>(value & (gpbLocked | gpbNoSignal)));
  text = statusBits.ReadAsString("", 0);
  return true;
}

} // namespace qx
