// The board layer's part of qx::DeviceBase: the published device list, the device's log writer and its folders.
#include "driver/DeviceBase.h"

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "board/DevicePaths.h"
#include "camera/CameraNames.h"

namespace qx {

namespace {

using Translations = std::initializer_list<std::pair<const char*, int>>;

// One entry of the device list, as it is created.
struct DeviceListEntry {
  // Passed on to CreateProperty as the entry's explicit place in the list. The numbers need not be
  // contiguous: the entries below run from 0 to 17 and then continue at 20.
  int position;
  const char* name;
  int type;
  unsigned flags;
  // How many values the entry holds. It is 1 for all entries but AutoLoadSettingOrder, whose 4
  // must match the four strings the constructor writes into it.
  int valueCount;
  int representation; // 0: none set
  // The help text shown for the entry. Finish sets it after the value has been written.
  const char* doc;
};

// Creates the entry and adds its value texts before returning the handle, so an enumerated entry
// knows its texts by the time the caller writes a value. Plain entries leave `translations` empty
// and the loop adds nothing. The returned handle lets the constructor chain its writes onto the
// call.
CCompHandle CreateEntry(const CCompHandle& list, const DeviceListEntry& e, Translations translations = {}) {
  const CCompHandle entry = list.CreateProperty(e.name, e.type, e.flags, e.valueCount, "", e.position);
  for (const auto& [text, value] : translations) entry.AddDictEntry(text, value);
  return entry;
}

// Second half of an entry's set-up, called with the handle that the value writes return.
// Representation 0 means that none is set, so the call is skipped: kFamily (0) gets only its doc
// string, while kDriverLib (3) gets both. Pass the same description that CreateEntry was given, or
// the entry ends up with another entry's text.
void Finish(const CCompHandle& entry, const DeviceListEntry& e) {
  if (e.representation != 0) entry.SetRepresentation(e.representation);
  entry.SetDocString(e.doc);
}

// The entries in the order they are created.
const DeviceListEntry kDeviceClass{0, "DeviceClass", vtInt, 5, 1, 0, "The device class this device belongs to."};
const DeviceListEntry kFamily{1, "Family", vtString, 5, 1, 0, "The device family this device belongs to."};
const DeviceListEntry kProduct{2, "Product", vtString, 5, 1, 0, "The product identifier of the device"};
// The texts the constructor adds have the values 1, 2, 4, 8 and 16, one bit each, so a combination
// stays readable: 17 would be Hotplugable (1) plus EventSupport (16).
const DeviceListEntry kCapabilities{
    3, "Capabilities", vtInt, 37, 1, 1,
    "An enumerated property providing information about various capabilities of the device"};
const DeviceListEntry kSerial{4, "Serial", vtString, 5, 1, 0, "The serial number of the device."};
const DeviceListEntry kState{5, "State", vtInt, 5, 1, 0, "The current state of the device"};
const DeviceListEntry kDeviceID{6, "DeviceID", vtInt, 5, 1, 0,
                                "An identifier for the device. If a device allows the definition of a user defined "
                                "ID this ID should be unique across the system"};
const DeviceListEntry kDeviceVersion{7, "DeviceVersion", vtString, 5, 1, 0,
                                     "The version of the device(e.g. a HW-revision)"};
const DeviceListEntry kFirmwareVersion{8, "FirmwareVersion", vtInt, 5, 1, 0,
                                       "The version of the firmware in the device"};
const DeviceListEntry kLoadSettings{9, "LoadSettings", vtInt, 7, 1, 2,
                                    "An enumerated integer property which can be used to define which previously "
                                    "stored setting to load when the device is opened"};
// Four values, one per search stage. A stage added to the list in the constructor needs a higher
// count here as well.
const DeviceListEntry kAutoLoadSettingOrder{
    10, "AutoLoadSettingOrder", vtString, 69, 4, 1,
    "Defines the order the driver framework will try to load settings when the device is initialised and "
    "'LoadSettings' is set to 'Auto'. Each stage will first try to load a setting with user scope and then with "
    "global(system-wide) scope. The first setting found will be used."};
const DeviceListEntry kInterfaceLayout{11, "InterfaceLayout", vtInt, 7, 1, 0,
                                       "An enumerated integer property which can be used to define which interface "
                                       "layout shall be used when the device is opened"};
const DeviceListEntry kCustomDataDirectory{
    12, "CustomDataDirectory", vtString, 7, 1, 2,
    "This property can be used to assign a custom directory for storing log file configurations, log files, load "
    "GenICam and camera description files etc."};
const DeviceListEntry kDriverLib{13, "DriverLib", vtString, 21, 1, 3,
                                 "The name of the driver library used by this device"};
const DeviceListEntry kDefaultRequestCount{
    14, "DefaultRequestCount", vtInt, 7, 1, 2,
    "An integer property that defines the number of request objects to be created when the device is opened"};
const DeviceListEntry kResultQueueCount{
    15, "ResultQueueCount", vtInt, 7, 1, 2,
    "An integer property that defines the number of result queues to be created when the device is opened"};
const DeviceListEntry kAllowUnrecommendedFeatures{
    16, "AllowUnrecommendedFeatures", vtInt, 23, 1, 2,
    "An enumerated integer property which can be used to unlock certain features, that are available but not "
    "recommended by the device manufacturer"};
const DeviceListEntry kAcquisitionStartStopBehaviour{
    17, "AcquisitionStartStopBehaviour", vtInt, 23, 1, 2,
    "Defines the start/stop behaviour of the acquisition engine. In 'Default' mode the acquisition engine will be "
    "started and stopped automatically, when set to 'User' it is up to the user to start and stop the acquisition "
    "engine. When this driver is running with a 3rd party GenICam GenTL producer only 'User' will be available"};
// Created last, at position 20, directly after position 17.
const DeviceListEntry kHWUpdateResult{
    20, "HWUpdateResult", vtInt, 21, 1, 2,
    "An enumerated integer property <b>(read-only)</b> defining user executed hardware update results"};

} // namespace

// Publishes the device list first and creates the log writer afterwards. The order matters at the
// end: the closing log line reads the firmware version back from the finished list, and it needs
// the writer. Each entry goes through the same three steps, CreateEntry, then its value where it
// has one, then Finish. The handles of State and HWUpdateResult are kept in members; the other
// entries are reached through the list.
DeviceBase::DeviceBase(CCompHandle hostList, const std::string& product, const std::string& family,
                       const std::string& serial, const std::string& driverLibName, const std::string& deviceVersion,
                       int firmwareVersion, int deviceID, int state, int deviceClass, const std::string& writerName,
                       int defaultRequestCount) {
  // The list is named by the serial number, which is what tells the boards apart below the host's
  // list.
  m_hDeviceList = hostList.CreateList(serial, 0, 3, posAppend);
  // A reference to the member, not a second handle: everything created through `list` belongs to
  // m_hDeviceList.
  const CCompHandle& list = m_hDeviceList;
  list.SetDocString("This list contains device related properties, which can be accessed without the need to open "
                    "the device itself");

  // `entry` is reused for Capabilities further down, so DeviceClass must be finished before that
  // assignment.
  auto entry = CreateEntry(list, kDeviceClass, {{"Generic", 0}, {"Camera", 1}, {"IntelligentCamera", 2},
                                                 {"FrameGrabber", 3}});
  Finish(entry.WriteInt(deviceClass), kDeviceClass);
  Finish(CreateEntry(list, kFamily).WriteString(family), kFamily);
  Finish(CreateEntry(list, kProduct).WriteString(product), kProduct);
  // No value is written for this entry, unlike the others; only its texts, representation and doc
  // string are set.
  entry = CreateEntry(list, kCapabilities, {{"None", 0}, {"Hotplugable", 1}, {"SelectableVideoInputs", 2},
                                            {"NonVolatileUserData", 4}, {"CameraDescriptionSupport", 8},
                                            {"EventSupport", 16}});
  Finish(entry, kCapabilities);
  Finish(CreateEntry(list, kSerial).WriteString(serial), kSerial);
  // The handle is kept, so that State can be written later without looking the entry up by name or
  // position.
  m_hState = CreateEntry(list, kState, {{"Absent", 0}, {"Present", 1}, {"Initializing", 2}, {"Unreachable", 3},
                                        {"PowerDown", 4}})
                 .WriteInt(state)
                 .GetHandle();
  Finish(m_hState, kState);
  Finish(CreateEntry(list, kDeviceID).WriteInt(deviceID), kDeviceID);
  // An empty version is published as "Unknown", so the entry has a readable text in either case.
  Finish(CreateEntry(list, kDeviceVersion).WriteString(deviceVersion.empty() ? "Unknown" : deviceVersion),
         kDeviceVersion);
  Finish(CreateEntry(list, kFirmwareVersion).WriteInt(firmwareVersion), kFirmwareVersion);
  // Starts as 0, "Auto", the setting under which the search order of the next entry applies.
  Finish(CreateEntry(list, kLoadSettings, {{"Auto", 0}, {"NoLoad", 1}}).WriteInt(0), kLoadSettings);
  // From the most specific name to the most general: this one board, its product, its family, then
  // "Default". Since the first setting found is used, reordering the strings would change which
  // stored setting wins.
  Finish(CreateEntry(list, kAutoLoadSettingOrder).WriteStringList({serial, product, family, "Default"}),
         kAutoLoadSettingOrder);
  // The single choice has the value 1, so 1 is written explicitly; 0 would have no text in this
  // entry.
  Finish(CreateEntry(list, kInterfaceLayout, {{"DeviceSpecific", 1}}).WriteInt(1), kInterfaceLayout);
  // Both path methods below read this entry on each call, so a folder assigned later takes effect
  // with the next call.
  Finish(CreateEntry(list, kCustomDataDirectory).WriteString(""), kCustomDataDirectory);
  Finish(CreateEntry(list, kDriverLib).WriteString(driverLibName), kDriverLib);
  // The limits are written before the value, so the value arrives in an entry that already has its
  // range of 1 to 32767. `defaultRequestCount` is meant to lie within it.
  Finish(CreateEntry(list, kDefaultRequestCount)
             .WriteInt(1, ValueIndexMin)
             .WriteInt(32767, ValueIndexMax)
             .WriteInt(defaultRequestCount),
         kDefaultRequestCount);
  // Same order as above: limits 1 and 32 first, then the starting value 1.
  Finish(CreateEntry(list, kResultQueueCount).WriteInt(1, ValueIndexMin).WriteInt(32, ValueIndexMax).WriteInt(1),
         kResultQueueCount);
  Finish(CreateEntry(list, kAllowUnrecommendedFeatures, {{"No", 0}, {"Yes", 1}}).WriteInt(0),
         kAllowUnrecommendedFeatures);
  // "Default" is the one mode entered in the dictionary here, and its value 0 is the one written.
  Finish(CreateEntry(list, kAcquisitionStartStopBehaviour, {{"Default", 0}}).WriteInt(0),
         kAcquisitionStartStopBehaviour);
  // The texts are grouped by operation, not by number, so look through the whole list before
  // choosing a new value: 0 to 14 are taken except 7. The entry starts at 0, no update so far, and
  // its handle is kept for later results.
  m_hHWUpdateResult = CreateEntry(list, kHWUpdateResult,
                                  {{"No update has been performed so far", 0},
                                   {"Updating firmware...", 1},
                                   {"Error during firmware update.", 2},
                                   {"Successfully performed firmware update", 4},
                                   {"Error during firmware verify.", 13},
                                   {"Successfully performed firmware verify", 14},
                                   {"Device already in use. Unable to perform update.", 3},
                                   {"Setting device ID...", 5},
                                   {"Error setting device ID.", 6},
                                   {"Successfully set new device ID.", 8},
                                   {"Error user data too long.", 9},
                                   {"Write error in set user data.", 10},
                                   {"Successfully set user data.", 11},
                                   {"Failed to read user data.", 12}})
                          .WriteInt(0)
                          .GetHandle();
  Finish(m_hHWUpdateResult, kHWUpdateResult);

  // Without a given name the writer is named after family and device ID: family "Abc" with ID 2
  // gives "Abc2". The ID keeps boards of one family apart in the logs only if their IDs differ.
  const std::string name = writerName.empty() ? family + std::to_string(deviceID) : writerName;
  m_pLogWriter = std::make_unique<LogMsgWriter>(name.c_str(), "qxDebugFlags.qxd");
  // An empty name means that the writer has no log file; the message then says so instead of
  // quoting an empty name.
  const std::string logFile = m_pLogWriter->getLogFileName();
  std::string where = "has not been assigned a log file";
  if (!logFile.empty()) where = "is using log file '" + logFile + "'";
  // The firmware version is read back from the list as text, which is why it is printed with %s
  // although the constructor received an int.
  m_pLogWriter->writeInformation("%s: Device %s(Product: %s, FirmwareVersion: %s, DeviceID: %d) %s.\n",
                                 "qx::DeviceBase::DeviceBase", serial.c_str(), product.c_str(),
                                 GetDeviceListEntry(dlFirmwareVersion).ReadAsString().c_str(), deviceID,
                                 where.c_str());
}

// Starts from the CustomDataDirectory entry as it stands now; nothing is cached in the device.
std::string DeviceBase::GetCameraFilesDirectory() const {
  return CameraFilesFolder(GetDeviceListEntry(dlCustomDataDirectory).ReadString());
}

// Tests whether a features file can really be read, not merely whether a path can be built.
// MakeFeaturesFilePath may return an empty path or, for a very long folder, the folder alone; both
// end in false here.
bool DeviceBase::HasFeaturesFile() const {
  const std::string path = MakeFeaturesFilePath(GetDeviceListEntry(dlCustomDataDirectory).ReadString());
  // A folder opens for reading too: only a regular file counts.
  std::error_code ignored;
  // The overload with an error code reports a missing file or a failed query as false instead of
  // throwing. The error itself is dropped because each such case has the same answer.
  if (path.empty() || !std::filesystem::is_regular_file(path, ignored)) return false;
  // A regular file may still be unreadable for this process, so a trial open decides. The content
  // is not looked at, and the file is closed at once.
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

} // namespace qx
