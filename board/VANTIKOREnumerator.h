// qx::VANTIKOREnumerator: finds the family's boards, repairs their identity values and creates their devices.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "board/CModule.h"
#include "board/DeviceEnumerator.h"
#include "board/DeviceVANTIKOR.h"

namespace qx {

// The enumerator of the family's boards. Its kernel-device part is never opened: it counts the boards' device
// interfaces and reads their registry values. Every enumeration reads each board's identity, repairs what is
// implausible (logging each repair at the error level; nothing is written back) and creates a device for every
// board whose serial number the host's device list does not hold yet. Nothing is removed while it lives. Owned by
// the module, used in the threads of the entry points, which the module serialises.
class VANTIKOREnumerator : public DeviceEnumerator, public CModule {
public:
  VANTIKOREnumerator(CCompHandle hostList, LogMsgWriter* pLogWriter);
  ~VANTIKOREnumerator() override;

  int Enumerate() override;
  // One board of the enumeration (the reserved arguments are 0). Creates its device unless the host's device list
  // holds its serial number already; a device of this enumerator follows its board to `interfacePath`.
  virtual void DeviceFound(const std::string& serial, const std::string& deviceType, int reserved1,
                           uint32_t pciDeviceId, int reserved2, const std::string& revision, uint32_t firmwareVersion,
                           int boardIndex, const std::string& interfacePath);

  DeviceVANTIKOR* FindBoard(const std::string& serial) const;

private:
  // The board-information word of the interface at `interfacePath` (0 when the query fails).
  uint32_t QueryBoardInfo(const std::string& interfacePath) const;

  // Serial numbers found by the enumeration that runs now.
  std::set<std::string> m_seenThisRound;
};

} // namespace qx
