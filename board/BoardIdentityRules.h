// The rules that repair a board's identity values as its device interface reports them.
#pragma once

#include <cstdint>
#include <string>

// Free functions, thread-safe, nothing thrown. The enumerator applies them to every board on every enumeration
// and never writes the repaired values back.
namespace qx {

// A serial number is 'V', a letter and digits, 10 or 11 characters in all ("VC00019999", "VE000100002").
bool IsSerialNumberValid(const std::string& serial);
// The replacement of an invalid serial number: "VC%04d9999" for PCI device identifier 0, "VS%04d9999" for 32 and
// "VE%04d9999" for any other, with the board's number (interface index + 1).
std::string DefaultSerialNumber(uint32_t pciDeviceId, int boardNumber);

// Whether the device type names a variant that the PCI device identifier can be: 0 "CLe" or "CLb"; 1 "CLm", "CLf"
// or "CLb"; 32 "HD-SDI"; any other identifier never (substrings, case-sensitive).
bool IsDeviceTypePlausible(const std::string& deviceType, uint32_t pciDeviceId);
// Whether the replacement of an implausible type needs the board-information word (any identifier but 0 and 32).
bool DeviceTypeNeedsBoardInfo(uint32_t pciDeviceId);
// The replacement of an implausible type: "qxVANTIKOR-CLe" (0), "qxVANTIKOR-HD-SDI" (32); for other identifiers by
// the board-information word: 0 and 0xE0 "qxVANTIKOR-CLb", 0xC0 "qxVANTIKOR-CLm", 0xD0 "qxVANTIKOR-CLf", any
// other value "".
std::string DefaultDeviceType(uint32_t pciDeviceId, uint32_t boardInfo);
// The type with the family prefix: unchanged when it contains the family name, else "qxVANTIKOR-" + type.
std::string WithFamilyPrefix(const std::string& deviceType);

// The revision, unchanged when it has at least 4 characters and letters at the first and third place; otherwise
// "2.00" for PCI device identifier 0 and "1.00" for any other.
std::string RepairRevision(const std::string& revision, uint32_t pciDeviceId);

} // namespace qx
