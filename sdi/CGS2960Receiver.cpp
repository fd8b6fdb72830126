// qx::CGS2960Receiver: the receiver list and its registers, SPI register access and video-standard detection.
#include "sdi/CGS2960Receiver.h"

#include "platform/simboard/VantikorKernelInterface.h"
#include "sdi/GS2960RegisterMap.h"
#include "sdi/VideoStandardTable.h"

namespace qx {

// Publishes a receiver's registers as property lists, reaches them over SPI and works out the
// video standard at the input. The constructor finds the template, has CreateBase build and read
// one list per row of the register table, then loads the standards that DetectVideoStandard
// searches. Register access takes its address from PublishedAddress or OwnAddress and goes through
// BusRead and BusWrite to the kernel driver. Detection reads registers through the same lists, so
// these must exist first.
CGS2960Receiver::CGS2960Receiver(const RegisterViewOwner& owner, const std::string& name, uint32_t chipSelect,
                                 const CCompHandle& parentList, int position)
    : CRegisterAccess(owner), m_chipSelect(chipSelect) {
  m_template = FindOrCreateTemplate("RegisterU16", false);
  CreateBase(name, parentList, position);
  BuildVideoStandardTable();
}

CGS2960Receiver::~CGS2960Receiver() { Withdraw(); }

CCompHandle CGS2960Receiver::CreateBase(const std::string& name, const CCompHandle& parent, int position) {
  m_receiverList = parent.CreateList(name, 0, 3, position);
  Publish(m_receiverList);
  m_receiverList.CreateProperty("ChipSelect", vtInt, 5, 1, "0x%x", gpChipSelect)
      .WriteInt(static_cast<int>(m_chipSelect));
  // The row number fixes the list position, so reordering the table moves the registers within the
  // receiver list.
  for (int row = 0; row < kGS2960RegisterCount; ++row) {
    const GS2960Register& r = kGS2960Registers[row];
    const CCompHandle registerList = CreateRegister(m_receiverList, m_template, r.name, r.access, r.offset, r.span, 0,
                                                    kGS2960FirstRegisterPosition + row);
    const CCompHandle bitField = registerList.CreateProperty("BitField", vtInt, 0x27, 1, "", rlpBitField);
    // A null first name marks a register without named bits; it keeps a plain "BitField" with no
    // dictionary.
    if (r.bits[0] != nullptr) {
      bitField.AddDictEntry("none", 0);
      // The table names bit 15 first: bits[0] belongs to 0x8000 and bits[15] to 1.
      for (int bit = 0; bit < 16; ++bit) bitField.AddDictEntry(r.bits[15 - bit], 1 << bit);
    }
    bitField.WriteInt(0);
    // Attached after the write of 0, so that building the list cannot trigger the handler.
    // Registers with other access modes get none.
    if (r.access == amWriteRead) bitField.AttachChangeHandler(Entry(registerList, rlpOnBitFieldChanged));
    // The result is not checked, so a chip that does not answer still gets its complete set of
    // lists.
    ReadRegister(registerList);
    if (r.hidden) registerList.SetFlags(true, cfInvisible);
  }
  return m_receiverList;
}

// ---- SPI access --------------------------------------------------------------------------------------------------

RegisterAddress CGS2960Receiver::PublishedAddress(const CCompHandle& registerList) const {
  const CCompHandle receiverList = registerList.ParentList();
  return {static_cast<uint32_t>(Entry(registerList, rlpOffset).ReadInt()),
          static_cast<uint32_t>(Entry(receiverList, gpChipSelect).ReadInt())};
}

// Uses the chip select given at construction, not the published "ChipSelect" that PublishedAddress
// reads.
RegisterAddress CGS2960Receiver::OwnAddress(const CCompHandle& registerList) const {
  return {static_cast<uint32_t>(Entry(registerList, rlpOffset).ReadInt()), m_chipSelect};
}

// The driver returns the register content in the same record that carried the request. On failure
// `value` keeps what it had.
bool CGS2960Receiver::BusRead(const RegisterAddress& at, uint32_t& value) {
  vantikor::SpiRegisterRecord record{at.address, 0, at.chipSelect, 0};
  if (!Control(vantikor::IoctlSpiRegisterRead, &record, sizeof record, true)) return false;
  value = record.value & 0xFFFFu; // the register is 16 bits wide
  return true;
}

bool CGS2960Receiver::BusWrite(const RegisterAddress& at, uint32_t value) {
  vantikor::SpiRegisterRecord record{at.address, value, at.chipSelect, 0};
  return Control(vantikor::IoctlSpiRegisterWrite, &record, sizeof record, false);
}

// ---- video standards ----------------------------------------------------------------------------------------------

void CGS2960Receiver::BuildVideoStandardTable() { m_videoStandards = VideoStandardTable(); }

// Holds the lock over all its reads, so no other access under that lock falls between the data
// format and the raster registers. Both outputs are assigned only at the end, so a failed
// detection leaves them as they were.
bool CGS2960Receiver::DetectVideoStandard(int& code, VideoStandardEntry& entry) {
  std::lock_guard lock(m_lock);
  const CCompHandle dataFormat = RegisterAt(gpDataFormatDS1);
  if (!ReadRegister(dataFormat)) return false;
  const int detected = VideoStandardCode(static_cast<uint32_t>(Entry(dataFormat, rlpBitField).ReadInt()));
  const auto it = m_videoStandards.find(detected);
  // A code missing from the table is not a failure: it is still reported, with a default entry
  // whose zero line and word counts are filled in below.
  VideoStandardEntry found = it == m_videoStandards.end() ? VideoStandardEntry{} : it->second;
  // Lines and words the table leaves open come from the raster registers as the chip reads them now; a raster
  // register that does not answer fails the detection rather than lending a stale value.
  if (found.wordsPerLine == 0) {
    const CCompHandle raster = RegisterAt(gpRasterStruc1);
    if (!ReadRegister(raster)) return false;
    found.wordsPerLine = RasterWordsPerLine(static_cast<uint32_t>(Entry(raster, rlpBitField).ReadInt()));
  }
  if (found.activeLines == 0) {
    const CCompHandle raster = RegisterAt(gpRasterStruc4);
    if (!ReadRegister(raster)) return false;
    found.activeLines = RasterActiveLines(static_cast<uint32_t>(Entry(raster, rlpBitField).ReadInt()));
  }
  code = detected;
  entry = std::move(found);
  return true;
}

} // namespace qx
