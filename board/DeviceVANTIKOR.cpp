// qx::DeviceVANTIKOR: the family's device list entries, its service methods, the features file and the SPI link.
#include "board/DeviceVANTIKOR.h"

#include <map>

#include "board/DevicePaths.h"
#include "board/DeviceServiceMethods.h"
#include "foundation/DeviceFamily.h"
#include "foundation/Eqx.h"
#include "foundation/StringHelpers.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qx {

namespace {

// Live devices and the list ID of their device list, under the service lock.
std::map<const DeviceVANTIKOR*, int>& LiveDevices() {
  // The map is created on first use. Its keys are compared only as addresses, so FindLive can look
  // up the pointer of a destroyed device without touching the object.
  static std::map<const DeviceVANTIKOR*, int> devices;
  return devices;
}

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  // The size test must come first: with a text shorter than the ending, the unsigned subtraction
  // would wrap and substr would throw.
  return text.size() >= end.size() && CompareNoCase(text.substr(text.size() - end.size()), end) == 0;
}

// 10 ("SelectableVideoInputs" | "CameraDescriptionSupport") for the boards with selectable inputs, else 8.
int CapabilitiesOf(const std::string& deviceType) {
  // "CLe" and "CLm" count only at the end of the type, while "SDI" counts anywhere in it and only
  // in this exact case.
  const bool selectable = EndsWithNoCase(deviceType, "CLe") || EndsWithNoCase(deviceType, "CLm") ||
                          deviceType.find("SDI") != std::string::npos;
  // Both values contain bit 8; selectable inputs add bit 2, which makes 10.
  return selectable ? 10 : 8;
}

// The integer entry `name` of the list that `first` is an entry of, when it is there and not 0.
bool IsSwitchedOn(const CCompHandle& first, const std::string& name) {
  // A missing entry counts as switched off, and the short circuit keeps FindChild from being
  // called for it.
  return first.HasChild(name) && first.FindChild(name).ReadInt() != 0;
}

// Deletes an imported list when the scope ends.
class ImportedList {
public:
  explicit ImportedList(CCompHandle list) : m_list(list) {}
  ~ImportedList() {
    // Destructors are noexcept by default, so an Eqx that left this one would end the process,
    // even on an ordinary return from ReadFeaturesFile.
    try {
      m_list.DeleteList();
    } catch (const Eqx&) {
    }
  }
  // A copy would delete the same list a second time.
  ImportedList(const ImportedList&) = delete;
  ImportedList& operator=(const ImportedList&) = delete;
  const CCompHandle& Get() const { return m_list; }

private:
  CCompHandle m_list;
};

} // namespace

std::string GetModuleBaseName() { return "qxVANTIKORfg"; }

DeviceVANTIKOR::DeviceVANTIKOR(CCompHandle hostList, const std::string& deviceType, const std::string& serial,
                               const std::string& revision, int firmwareVersion, int boardIndex, int pciDeviceId,
                               std::string interfacePath)
    : DeviceBase(hostList, deviceType, GetDeviceFamilyName(), serial, GetModuleBaseName(), revision,
                 firmwareVersion, boardIndex, 1, 3, "", 4),
      m_pciDeviceId(pciDeviceId), m_interfacePath(std::move(interfacePath)) {
  {
    // The device is registered before its service methods exist, so a method called as soon as it
    // is published already finds it. The inner block releases the lock before the list is filled.
    std::lock_guard<std::recursive_mutex> lock(ServiceLock());
    LiveDevices()[this] = m_hDeviceList.GetListID();
  }
  try {
    GetDeviceListEntry(dlCapabilities).WriteInt(CapabilitiesOf(deviceType));
    CreateServiceMethods();
    ReadFeaturesFile();
  } catch (...) {
    // When a constructor throws, the destructor of its class does not run. Without this erase the
    // map would keep the address of a device that no longer exists.
    std::lock_guard<std::recursive_mutex> lock(ServiceLock());
    LiveDevices().erase(this);
    throw;
  }
}

DeviceVANTIKOR::~DeviceVANTIKOR() {
  // Waits for a service method that runs now; later ones find the device gone.
  std::lock_guard<std::recursive_mutex> lock(ServiceLock());
  // The entry goes first and the SPI connection after it, both under the lock. The lock is
  // released when this body ends, before the members and DeviceBase are destroyed; a method called
  // in that gap gets null from FindLive.
  LiveDevices().erase(this);
  m_pSPIConnection.reset();
}

void DeviceVANTIKOR::GetDriverLibName(std::string& name) const { name = GetModuleBaseName(); }

void DeviceVANTIKOR::CreateServiceMethods() {
  // The record carries the raw address of this device. The service methods must pass it through
  // FindLive before they use it, because a call can arrive after the device is gone.
  const ValueRecord instance = PointerRecord(this);
  const CCompHandle& list = m_hDeviceList;
  auto method = [&](const char* name, MethodFunction function, int position) {
    list.CreateMethod(name, function, &instance, 1, 17, position).SetRepresentation(3);
  };
  auto property = [&](const char* name, int type, unsigned flags, int position) {
    return list.CreateProperty(name, type, flags, 1, "", position).SetRepresentation(3);
  };
  method("ConfigSPI@ii", ConfigSPIAccess, dlConfigSPI);
  method("ReadSPI@i", ReadSPIRegister, dlReadSPI);
  method("WriteSPI@i", WriteSPIRegister, dlWriteSPI);
  m_hSPIOffset = property("SPIOffset", vtInt, 23, dlSPIOffset).WriteInt(0);
  m_hSPIData = property("SPIData", vtInt, 23, dlSPIData).WriteInt(0);
  method("ReadPermanentDMABufferSize@i", ReadDMABufferSize, dlReadPermanentDMABufferSize);
  method("WritePermanentDMABufferSize@ii", WriteDMABufferSize, dlWritePermanentDMABufferSize);
  method("SelectFlashDevice@ii", SelectFlashDevice, dlSelectFlashDevice);
  // The DMA buffer size methods answer 0 and leave the size here (a size is no error code).
  m_hPermanentDMABufferSize = property("PermanentDMABufferSize", vtInt64, 21, dlPermanentDMABufferSize)
                                  .WriteInt64(0)
                                  .SetDocString("The size of the board's permanent DMA buffer in bytes, as "
                                                "'ReadPermanentDMABufferSize' read it or "
                                                "'WritePermanentDMABufferSize' sent it");
}

void DeviceVANTIKOR::ReadFeaturesFile() {
  if (!HasFeaturesFile()) return;
  const std::string path = MakeFeaturesFilePath(GetDeviceListEntry(dlCustomDataDirectory).ReadString());
  // Declared outside the try block so that the handle outlives it; -1 is only a placeholder until
  // the import succeeds.
  CCompHandle imported(-1);
  try {
    imported = CCompHandle(0).ImportListFromFile(path, 40, 0, posAppend);
  } catch (const Eqx& e) {
    // The features are optional: a file that cannot be imported leaves them out, the board stays usable.
    m_pLogWriter->writeError("%s: ERROR!!! The features file '%s' cannot be imported: %s(%d). Its features are "
                             "left out.\n",
                             "qx::DeviceVANTIKOR::DeviceVANTIKOR", path.c_str(), e.GetMessage().c_str(),
                             e.GetCode());
    return;
  }
  // The guard starts only after a successful import, so a failed one deletes nothing. From here on
  // every return and every exception removes the imported list again.
  const ImportedList scope(imported);
  const std::string family = GetDeviceFamilyName();
  try {
    // The switches lie two levels down: the first entry of the import must contain a list named
    // after the family, and the switches are looked up from the first entry of that list. If a
    // level is missing, no feature is added.
    const CCompHandle first = scope.Get().FirstChild();
    if (!first.IsValid() || !first.HasChild(family)) return;
    const CCompHandle section = first.FindChild(family).FirstChild();
    if (!section.IsValid()) return;
    if (IsSwitchedOn(section, "RegisterSetSerialAndTypeFunction")) {
      const ValueRecord instance = PointerRecord(this);
      m_hDeviceList.CreateMethod("SetSerialAndType@isss", UpdateSerialAndTypeHandler, &instance, 1, 1,
                                 dlSetSerialAndType)
          .SetRepresentation(2);
    }
    if (IsSwitchedOn(section, "RegisterCustomPixelFormats")) {
      m_customPixelFormats.push_back({"Mono12Packed_V1", 0x8000000});
    }
  } catch (const Eqx&) {
    // A section that cannot be read keeps what was created before.
  }
}

// Only the path and the index change. An SPI connection that is already open stays as it is; the
// new values take effect at the next OpenKernelDevice.
void DeviceVANTIKOR::UpdateInterface(const std::string& interfacePath, int boardIndex) {
  m_interfacePath = interfacePath;
  const CCompHandle deviceID = GetDeviceListEntry(dlDeviceID);
  if (deviceID.ReadInt() != boardIndex) {
    deviceID.WriteInt(boardIndex);
  }
}

bool DeviceVANTIKOR::OpenKernelDevice(CModule& module) const {
  // A known path decides alone: if it cannot be opened, the index is not tried.
  if (!m_interfacePath.empty()) return module.open(m_interfacePath.c_str(), vantikor::kInterfaceClass, 0);
  const int index = GetDeviceListEntry(dlDeviceID).ReadInt();
  // A negative index is refused before the cast, which would turn -1 into 4294967295.
  return index >= 0 && module.open(nullptr, vantikor::kInterfaceClass, static_cast<uint32_t>(index));
}

std::recursive_mutex& DeviceVANTIKOR::ServiceLock() {
  // One lock serves all devices, so a service method running on one board also holds up the
  // methods and the destruction of the others.
  static std::recursive_mutex lock;
  return lock;
}

DeviceVANTIKOR* DeviceVANTIKOR::FindLive(void* object, int hMethod) {
  const auto& devices = LiveDevices();
  const auto it = devices.find(static_cast<const DeviceVANTIKOR*>(object));
  if (it == devices.end()) return nullptr;
  // The upper 16 bits of a method handle are compared with the list ID stored at registration:
  // 0x00050017 belongs to list 5. This also catches a new device built at the address of an old
  // one when its list ID differs. The unsigned cast keeps the shift from copying the sign bit, so
  // 0x80050017 gives 0x8005 and no negative number.
  if (static_cast<int>(static_cast<uint32_t>(hMethod) >> 16) != it->second) return nullptr;
  return const_cast<DeviceVANTIKOR*>(it->first);
}

} // namespace qx
