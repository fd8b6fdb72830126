// qx::CGS2960Receiver: the register view of one input's GS2960 receiver, its video-standard detection and ancillary data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "camera/IVantikorCameraAutoSetSink.h"
#include "sdi/CRegisterAccess.h"

namespace qx {

// One GS2960 SDI receiver on the board's SPI bus. It publishes the chip's 43 registers as register lists of its
// receiver list ("ChipSelect" at position 1, the registers at positions 4 to 46, each refreshed from the chip while
// the list is built), detects the incoming video standard and reads the ancillary-data packets the camera sends.
// Owned by the HD-SDI capture node, one per input, constructed before the camera-information thread starts; from
// then on that thread and the application's threads use it, each register transaction, detection and packet scan
// under the view's lock (see qx::CRegisterAccess).
class CGS2960Receiver : public CRegisterAccess {
public:
  // Finds or creates "RegisterU16", builds the receiver list `name` at `position` of `parentList` and the standard
  // table. Property-library failures pass to the caller; registers that do not answer keep 0.
  CGS2960Receiver(const RegisterViewOwner& owner, const std::string& name, uint32_t chipSelect,
                  const CCompHandle& parentList, int position);
  ~CGS2960Receiver() override;

  const CCompHandle& GetReceiverList() const { return m_receiverList; }
  const CCompHandle& GetTemplate() const { return m_template; }
  uint32_t GetChipSelect() const { return m_chipSelect; }
  // The register list at `position` of the receiver list.
  CCompHandle RegisterAt(int position) const { return Entry(m_receiverList, position); }

  // Fills the standard table (done by the constructor).
  void BuildVideoStandardTable();
  const std::map<int, VideoStandardEntry>& GetVideoStandards() const { return m_videoStandards; }
  // Reads the standard the receiver has locked to: its code and its entry, lines and words per line from the
  // raster registers where the entry has none (a code without an entry gives an empty entry with the raster
  // values). False with both outputs untouched when a register it needs did not answer.
  bool DetectVideoStandard(int& code, VideoStandardEntry& entry);

  // Ancillary data. The keys to look for, in the order they were added (duplicates are kept).
  void AddANCKey(uint16_t key);
  const std::vector<uint16_t>& GetANCKeys() const { return m_ancKeys; }
  // Waits `milliseconds`, then reads FIFO bank A once and keeps the payload of the first packet of every key found
  // (the payloads of the previous scan are dropped). "ANC_CONTROL" is 2 during the read and 10 after it.
  void ReadANCPackets(int milliseconds);
  // Reads `count` words at bankOffset + position and appends the low byte of each word the chip returned. False
  // when it returned none.
  bool ReadANCFifo(uint32_t bankOffset, uint32_t position, uint32_t count, std::vector<uint8_t>& payload);
  // The values of the last scan. A key without a payload long enough leaves the output unchanged and answers false;
  // its text is empty.
  bool GetANCByte(uint16_t key, uint8_t& value) const;
  bool GetANCUInt16(uint16_t key, uint16_t& value) const;
  bool GetANCInt32(uint16_t key, int32_t& value) const;
  std::string GetANCString(uint16_t key) const;
  // The payloads of the last scan by key.
  std::map<int, std::vector<uint8_t>> GetANCPayloads() const;

protected:
  CCompHandle CreateBase(const std::string& name, const CCompHandle& parent, int position) override;
  // Offset of the register, chip select of the receiver list that holds it.
  RegisterAddress PublishedAddress(const CCompHandle& registerList) const override;
  bool BusRead(const RegisterAddress& at, uint32_t& value) override;
  bool BusWrite(const RegisterAddress& at, uint32_t value) override;
  // Offset of the register, this receiver's chip select.
  RegisterAddress OwnAddress(const CCompHandle& registerList) const override;

private:
  // Reads `count` words at `start` of this receiver; the words returned (false when none).
  bool ReadWords(uint32_t start, uint32_t count, std::vector<uint16_t>& words);
  const std::vector<uint8_t>* Payload(uint16_t key) const;

  CCompHandle m_template;
  CCompHandle m_receiverList = CCompHandle(CCompHandle::kInvalid);
  uint32_t m_chipSelect;
  std::map<int, VideoStandardEntry> m_videoStandards;
  std::map<int, std::vector<uint8_t>> m_ancPayloads;
  std::vector<uint16_t> m_ancKeys;
};

} // namespace qx
