// qx::VANTIKOREnumerator: the enumeration of the boards' device interfaces and the creation of their devices.
#include "board/VANTIKOREnumerator.h"

#include <algorithm>
#include <exception>

#include "board/BoardIdentityRules.h"
#include "foundation/DeviceFamily.h"
#include "foundation/Eqx.h"
#include "platform/os/QxDeviceIo.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qx {

namespace {
constexpr const char* kEnumerate = "qx::VANTIKOREnumerator::Enumerate";
// Interfaces beyond this number are not looked at, and the count that Enumerate returns stops here
// too.
constexpr std::size_t kMaxInterfaces = 256;
} // namespace

VANTIKOREnumerator::VANTIKOREnumerator(CCompHandle hostList, LogMsgWriter* pLogWriter)
    : DeviceEnumerator(hostList, pLogWriter) {}

VANTIKOREnumerator::~VANTIKOREnumerator() { close(); }

// Opens the interface through a local CModule, so the CModule part of the enumerator itself stays
// unopened. A result of 0 stands for a failed open, a failed request and a short reply alike.
uint32_t VANTIKOREnumerator::QueryBoardInfo(const std::string& interfacePath) const {
  CModule module;
  if (!module.open(interfacePath.c_str(), vantikor::kInterfaceClass, 0)) return 0;
  vantikor::BoardInfoQuery query{vantikor::kQueryBoardInfo, 0, 0, 4, 0};
  uint32_t bytes = 0;
  // The same structure is request and reply buffer, so the answer overwrites the query. A reply
  // shorter than the structure counts as a failure, because its value might not have been filled
  // in.
  if (module.deviceIoControl(vantikor::IoctlBoardInfo, &query, sizeof query, &query, sizeof query, &bytes) == 0 ||
      bytes < sizeof query)
    return 0;
  return static_cast<uint32_t>(query.value);
}

// Returns the number of interfaces looked at, not of devices created: interfaces passed over and
// boards already known are counted as well.
int VANTIKOREnumerator::Enumerate() {
  const auto interfaces = qxos::EnumerateDeviceInterfaces(vantikor::kInterfaceClass);
  const std::size_t count = std::min(interfaces.size(), kMaxInterfaces);
  m_seenThisRound.clear();
  for (std::size_t n = 0; n < count; ++n) {
    const auto i = static_cast<uint32_t>(n);
    const int index = static_cast<int>(n);
    uint32_t pciDeviceId = 0;
    std::string serial;
    std::string deviceType;
    // An interface that vanished since it was counted has no identity: it is passed over.
    if (!GetDeviceInterfacePCIDeviceID(vantikor::kInterfaceClass, i, pciDeviceId) ||
        !GetDeviceInterfaceIdentity(vantikor::kInterfaceClass, i, serial, deviceType))
      continue;
    if (!IsSerialNumberValid(serial)) {
      // The replacement is made from the position, counted from 1, so the board at index 0 passes
      // 1. It has to be in place before DeviceFound, which uses the serial number as the key for
      // recognising boards.
      const std::string replacement = DefaultSerialNumber(pciDeviceId, index + 1);
      m_pLogWriter->writeError("%s qxVANTIKOR board %d: serialnumber %s read from EEPROM, replaced temporarily with "
                               "valid default serialnumber %s\n",
                               kEnumerate, index, serial.c_str(), replacement.c_str());
      serial = replacement;
    }
    if (!IsDeviceTypePlausible(deviceType, pciDeviceId)) {
      // The board is opened only when its PCI device id alone does not settle the default type;
      // otherwise DefaultDeviceType gets 0.
      const uint32_t boardInfo = DeviceTypeNeedsBoardInfo(pciDeviceId) ? QueryBoardInfo(interfaces[n].path) : 0;
      const std::string replacement = DefaultDeviceType(pciDeviceId, boardInfo);
      m_pLogWriter->writeError("%s qxVANTIKOR board %d: deviceType %s read from EEPROM, replaced temporarily with "
                               "valid default deviceType %s\n",
                               kEnumerate, index, deviceType.c_str(), replacement.c_str());
      deviceType = replacement;
    }
    uint32_t firmwareVersion = 0;
    // The result is not checked: a board whose firmware version cannot be read is still reported.
    GetDeviceInterfaceFirmwareVersion(vantikor::kInterfaceClass, i, firmwareVersion);
    // The prefix is added after the plausibility check, so that a type read from the board and a
    // replaced one both pass through here.
    deviceType = WithFamilyPrefix(deviceType);
    std::string revision;
    GetDeviceInterfaceRevision(vantikor::kInterfaceClass, i, revision);
    revision = RepairRevision(revision, pciDeviceId);
    // With at most 256 interfaces the index runs from 0 to 255, so the remainder leaves it
    // unchanged and only keeps the board index in that range should the limit be raised.
    DeviceFound(serial, deviceType, 0, pciDeviceId, 0, revision, firmwareVersion, index % 256, interfaces[n].path);
  }
  return static_cast<int>(count);
}

void VANTIKOREnumerator::DeviceFound(const std::string& serial, const std::string& deviceType, int, uint32_t pciDeviceId,
                                     int, const std::string& revision, uint32_t firmwareVersion, int boardIndex,
                                     const std::string& interfacePath) {
  // The serial is recorded before any return below, so a second interface with the same serial in
  // one round is noticed. If two interfaces share a serial, the device follows the first and the
  // second changes nothing.
  const bool firstThisRound = m_seenThisRound.insert(serial).second;
  const CCompHandle first = m_hHostList.FirstChild();
  if (first.IsValid() && first.HasChild(serial)) {
    // Known already. A device of this enumerator follows its board, from the first interface of that serial.
    if (DeviceVANTIKOR* device = FindBoard(serial); device != nullptr && firstThisRound)
      device->UpdateInterface(interfacePath, boardIndex);
    // This return is also taken when the listed device is not one of this enumerator's: FindBoard
    // then gives null and nothing is updated or created.
    return;
  }
  // A device whose list the host removed keeps its place (a driver may be open on it): no second device.
  if (FindBoard(serial) != nullptr) return;
  auto logFailure = [&](const char* message, int code) {
    m_pLogWriter->writeError("%s: Exception occurred while trying to generate new %s device: %s(%d)\n",
                             "qx::VANTIKOREnumerator::DeviceFound", GetDeviceFamilyName().c_str(), message, code);
  };
  // Failures are logged and not passed on, so one board that cannot be set up does not stop
  // Enumerate from reaching the next. Nothing is stored in m_devices when the constructor throws,
  // so a later enumeration tries that board again.
  try {
    auto device = std::make_unique<DeviceVANTIKOR>(m_hHostList, deviceType, serial, revision,
                                                   static_cast<int>(firmwareVersion), boardIndex,
                                                   static_cast<int>(pciDeviceId), interfacePath);
    m_devices.emplace(serial, std::move(device));
  } catch (const Eqx& e) {
    logFailure(e.GetMessage().c_str(), e.GetCode());
  } catch (const std::exception& e) {
    // A standard exception carries no library code, so a fixed one is logged.
    logFailure(e.what(), -2124);
  }
}

DeviceVANTIKOR* VANTIKOREnumerator::FindBoard(const std::string& serial) const {
  // The cast is unchecked. It relies on m_devices holding nothing but DeviceVANTIKOR objects,
  // which is what DeviceFound puts there.
  return static_cast<DeviceVANTIKOR*>(FindDevice(serial));
}

} // namespace qx
