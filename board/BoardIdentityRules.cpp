// The repair rules of a board's identity values.
#include "board/BoardIdentityRules.h"

#include <cstdio>

#include "foundation/DeviceFamily.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qx {

namespace {

// Plain ASCII ranges, so the answer does not depend on the locale, and a negative char simply
// fails both tests.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

} // namespace

bool IsSerialNumberValid(const std::string& serial) {
  // 11 characters as the boards are programmed; 10 as the replacements are made, so that a replaced serial number
  // is not replaced again.
  if (serial.size() != 10 && serial.size() != 11) return false;
  // The length check above keeps both indexes in range. The leading 'V' must be upper case, while
  // the second letter may be of either case.
  if (serial[0] != 'V' || !IsLetter(serial[1])) return false;
  for (std::size_t i = 2; i < serial.size(); ++i)
    if (!IsDigit(serial[i])) return false;
  return true;
}

std::string DefaultSerialNumber(uint32_t pciDeviceId, int boardNumber) {
  const char prefix = pciDeviceId == vantikor::kPciDeviceCameraLinkE ? 'C'
                      : pciDeviceId == vantikor::kPciDeviceHdSdi     ? 'S'
                                                                     : 'E';
  char text[32];
  // %04d is a minimum width, not a limit: board 1 with identifier 0 gives "VC00019999" (10
  // characters) and board 10000 gives "VC100009999" (11), both of which IsSerialNumberValid
  // accepts; a six-digit board number would give 12 and be rejected.
  std::snprintf(text, sizeof text, "V%c%04d9999", prefix, boardNumber);
  return text;
}

bool IsDeviceTypePlausible(const std::string& deviceType, uint32_t pciDeviceId) {
  switch (pciDeviceId) {
  case vantikor::kPciDeviceCameraLinkE: return Contains(deviceType, "CLe") || Contains(deviceType, "CLb");
  case vantikor::kPciDeviceCameraLink:
    return Contains(deviceType, "CLm") || Contains(deviceType, "CLf") || Contains(deviceType, "CLb");
  case vantikor::kPciDeviceHdSdi: return Contains(deviceType, "HD-SDI");
  default: return false;
  }
}

bool DeviceTypeNeedsBoardInfo(uint32_t pciDeviceId) {
  // Must stay in step with the two early returns of DefaultDeviceType, which ignore boardInfo; for
  // those two identifiers a caller can pass any word.
  return pciDeviceId != vantikor::kPciDeviceCameraLinkE && pciDeviceId != vantikor::kPciDeviceHdSdi;
}

std::string DefaultDeviceType(uint32_t pciDeviceId, uint32_t boardInfo) {
  if (pciDeviceId == vantikor::kPciDeviceCameraLinkE) return "qxVANTIKOR-CLe";
  if (pciDeviceId == vantikor::kPciDeviceHdSdi) return "qxVANTIKOR-HD-SDI";
  switch (boardInfo) {
  case vantikor::kBoardInfoBase:
  case vantikor::kBoardInfoBase2: return "qxVANTIKOR-CLb";
  case vantikor::kBoardInfoMedium: return "qxVANTIKOR-CLm";
  case vantikor::kBoardInfoFull: return "qxVANTIKOR-CLf";
  // An empty result means the word names no known variant. Passed on to WithFamilyPrefix, it
  // becomes the family name and a bare "-".
  default: return "";
  }
}

std::string WithFamilyPrefix(const std::string& deviceType) {
  const std::string family = GetDeviceFamilyName();
  // The family name counts wherever it stands in the type, not just at the start, so applying this
  // twice adds no second prefix.
  return deviceType.find(family) != std::string::npos ? deviceType : family + "-" + deviceType;
}

std::string RepairRevision(const std::string& revision, uint32_t pciDeviceId) {
  if (revision.size() >= 4 && IsLetter(revision[0]) && IsLetter(revision[2])) return revision;
  return pciDeviceId == vantikor::kPciDeviceCameraLinkE ? "2.00" : "1.00";
}

} // namespace qx
