// The driver core's published tree: root lists, "Info", templates, "Callbacks", "Methods", "Statistics", system lists.
#include <algorithm>
#include <string>

#include "driver/CDriver.h"
#include "driver/CImageBuffer.h"
#include "driver/DeviceBase.h"
#include "driver/DriverMethodStubs.h"
#include "foundation/CModuleInfo.h"

namespace qx {

namespace {

// The build date as "Mmm dd yyyy" (the day padded with a blank).
std::string BuildDate() { return __DATE__; }

// Adds the name/value pairs in the order given. The callers below fill a property's dictionary
// before they write its first value, so the default written afterwards is one of the listed
// values.
void AddDict(const CCompHandle& property, std::initializer_list<std::pair<const char*, int>> entries) {
  for (const auto& entry : entries) {
    property.AddDictEntry(entry.first, entry.second);
  }
}

} // namespace

// Builds the fixed part of the tree in two branches: lists meant for use go below "DriverData",
// while templates and callback handlers go below the "Invisible" root. The steps pass their
// results on through member handles, so their order matters: the roots come first, and the
// callbacks must exist before the request control template looks one up. CreateSystemSettings
// later derives the working lists from the templates made here, so it depends on this method
// having run.
void CDriver::CreateTree() {
  // The device name labels both root lists: a device called "Cam" gets "Cam" and, next to it,
  // "CamInvisible".
  const std::string deviceName = m_pDevice->GetDeviceList().GetName();
  // Handle 0 stands for the root under which both of this driver's top lists are created, which
  // makes them siblings and not parent and child.
  const CCompHandle libraryRoot(0);
  m_hDeviceRoot = libraryRoot.CreateList(deviceName, 0, 3, -2);
  m_hDriverData = m_hDeviceRoot.CreateList("DriverData", 0, 3, -2);
  m_hInvisibleRoot = libraryRoot.CreateList(deviceName + "Invisible", 0, 0x83, -2);
  // The same title goes into both string parameters: a family string "Abc" gives "Abc data" in
  // each.
  const std::string title = ReadDeviceString(DeviceBase::dlFamily) + " data";
  m_hDriverData.SetStringParam(25, title).SetStringParam(31, title);

  CreateInfoList();
  m_hImageBufferTemplate = CreateImageBufferTemplate(m_hInvisibleRoot);
  // Has to stay ahead of the next two calls: both use m_hCallbacks, and the request control
  // template also searches it for a handler registered here.
  CreateCallbacksAndAoi();
  CreateRequestControlTemplate();
  CreateSystemTemplate();
  CreateTemplates();
  CreateMethodsList();
  CreateStatisticsList();
  // Stays last, so that the steps above have finished reading device values and filling their
  // lists before the device's properties are write protected.
  m_pDevice->SetPropertiesWriteProtected(true);
}

// Fills "Info" with values that are known while the tree is being built. The list and its "State"
// property are kept in members, because CreateRecommendedListsForUIs adds another entry to the
// list later. Positions 5, 7 and 8 are not used in this method, and position 10 belongs to that
// later entry.
void CDriver::CreateInfoList() {
  m_hInfo = m_hDriverData.CreateList("Info", 0, 0x81, 6);
  m_hInfo.SetDocString("Features in this list will provide various driver and device related information");
  // This version is read from the module named by the device's dlDriverLib string, whereas
  // "DeviceDriverVersion" below takes its module name from GetDriverLibName. The two can therefore
  // differ.
  m_hInfo.CreateProperty("DriverVersion", vtString, 5, 1, "", 0)
      .WriteString(GetModuleVersionString(ReadDeviceString(DeviceBase::dlDriverLib)))
      .SetDocString("The device driver version used by this device");
  // __DATE__ is expanded when this source file is compiled, so the value is the compile date of
  // this file and does not change at run time.
  m_hInfo.CreateProperty("DriverDate", vtString, 5, 1, "", 1)
      .WriteString(BuildDate())
      .SetDocString("The date the device driver has been compiled");
  std::string driverLib;
  m_pDevice->GetDriverLibName(driverLib);
  m_hInfo.CreateProperty("DeviceDriverVersion", vtString, 5, 1, "", 2)
      .WriteString(GetModuleVersionString(driverLib))
      .SetDocString("The version number of the device driver");
  // The handle is kept in a member so that the state can be reached without searching the tree. It
  // starts as 0, "Absent", until something else writes it.
  m_hInfoState = m_hInfo.CreateProperty("State", vtInt, 5, 1, "", 3);
  AddDict(m_hInfoState, {{"Absent", 0}, {"Present", 1}, {"Initializing", 2}, {"Unreachable", 3}, {"PowerDown", 4}});
  m_hInfoState.WriteInt(0).SetDocString("The current state of this device");
  m_hInfo.CreateProperty("LoadedSettings", vtString, 5, 1, "", 4)
      .WriteString("")
      .SetRepresentation(1)
      .SetDocString("The name of the setting currently loaded");
  // An alignment of 1 byte puts no restriction on the address of a capture buffer.
  m_hInfo.CreateProperty("CaptureBufferAlignment", vtInt, 5, 1, "", 6)
      .WriteInt(1)
      .SetRepresentation(1)
      .SetDocString("The capture buffer alignment (in bytes) this device needs");
  // The log writer is optional: without one the property holds an empty string, and the null
  // pointer is not dereferenced.
  m_hInfo.CreateProperty("LogFile", vtString, 5, 1, "", 9)
      .WriteString(m_pLogWriter ? m_pLogWriter->getLogFileName() : std::string())
      .SetDocString("The name of the log-file used by this device");
}

// Creates the container for the handlers first and then the "Aoi" template that uses one of them.
// Both lists lie below the invisible root.
void CDriver::CreateCallbacksAndAoi() {
  m_hCallbacks = m_hInvisibleRoot.CreateList("Callbacks", 0, 3, -1);
  m_hCallbacks.SetStringParam(25, "Store callback handler here! ")
      .SetDocString("This list is meant as a container for the various callback handlers registered by the driver");
  m_hAoiTemplate = m_hInvisibleRoot.CreateList("Aoi", 0, 3, -1);
  m_hAoiTemplate.SetDocString("This list contains features to describe an Area Of Interest(AOI)");
  int position = 0;
  // The order of the names fixes their positions: "X" gets 0, "Y" 1, "W" 2 and "H" 3. All four
  // start as 0.
  for (const char* name : {"X", "Y", "W", "H"}) {
    m_hAoiTemplate.CreateProperty(name, vtInt, 7, 1, "", position++).WriteInt(0);
  }
  const CCompHandle aoiHandler =
      CreateDriverMethod(m_hCallbacks, "DriverAOIPropChangedStub@ii", DriverStubs::DriverAOIPropChangedStub, 1, -1);
  // One handler is attached to the list itself, not to each of the four properties, and only after
  // their initial zeros have been written.
  m_hAoiTemplate.AttachChangeHandler(aoiHandler);
  // The returned handle is not kept. CreateRequestControlTemplate finds this entry again by its
  // full name, so the string has to be identical in both places.
  CreateDriverMethod(m_hCallbacks, "DriverRequestControlPropChangedStub@ii",
                     DriverStubs::DriverRequestControlPropChangedStub, 1, -1);
}

// Builds the template for request controls and, along with it, the result queues that its
// "ResultQueue" property selects from. Needs m_hCallbacks to be filled already, because the
// handler for "Mode" is looked up there at the end.
void CDriver::CreateRequestControlTemplate() {
  const CCompHandle& t = m_hRequestCtrlTemplate = m_hInvisibleRoot.CreateList("ImageRequestCtrl", 0, 3, -1);
  t.SetStringParam(25, "Request Control")
      .SetRepresentation(1)
      .SetDocString(
          "This list contains features to control the overall behaviour of a request when it is send to the driver");
  const CCompHandle mode = t.CreateProperty("Mode", vtInt, 7, 1, "", 0);
  AddDict(mode, {{"Manual", 0}, {"Live", 1}, {"Counting", 2}, {"Trial", 3}, {"UpdateBufferLayout", 4}});
  mode.WriteInt(0).SetRepresentation(1).SetDocString("Defines the mode this request control is operated in");
  // Only the lower limit is written here: a request control cannot ask for fewer than one image.
  // Neither an upper limit nor a value is set.
  t.CreateProperty("ImageCount", vtInt, 0x17, 1, "", 1)
      .WriteInt(1, ValueIndexMin)
      .SetRepresentation(2)
      .SetDocString("An integer property defining the number of images to capture with each request(currently "
                    "unsupported)");
  // No value, limit or dictionary is written at this point. The handle is kept in a member so that
  // the property can be completed or read later without a search.
  m_hRequestCtrlSetting = t.CreateProperty("Setting", vtInt, 7, 1, "", 2);
  m_hRequestCtrlSetting.SetRepresentation(1).SetDocString(
      "An integer property defining which setting will be used for the acquisition");
  // A device without result queues would later push into a queue that does
  // not exist: keep at least one.
  const int resultQueueCount = std::max(1, ReadDeviceInt(DeviceBase::dlResultQueueCount));
  // The permitted values are indices into m_resultQueues, hence the upper limit of count minus
  // one: three queues allow 0 to 2, and a device that reports 0 queues still gets one and the
  // range 0 to 0. The limits are written before the value.
  t.CreateProperty("ResultQueue", vtInt, 7, 1, "", 3)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(resultQueueCount - 1, ValueIndexMax)
      .WriteInt(0)
      .SetRepresentation(2)
      .SetDocString("Defines the result queue a request will be sent to once ready");
  // Creates one queue for each index that "ResultQueue" permits, so a permitted value has a queue
  // behind it. The queues are appended, so index and queue match only if the vector was empty
  // before.
  for (int i = 0; i < resultQueueCount; ++i) {
    m_resultQueues.push_back(std::make_unique<CRequestQueue>(nullptr));
  }
  // The start value -1 selects the automatic mode. No lower limit is written, so negative values
  // remain available for it.
  t.CreateProperty("RequestToUse", vtInt, 7, 1, "", 4)
      .WriteInt(-1)
      .SetRepresentation(1)
      .SetDocString("An integer property defining which request object shall be used for the next image request. "
                    "This is an advanced feature that should only be used if needed. A value smaller than 0 will "
                    "result in an automatic mode. This is the default behaviour and the driver will decide which "
                    "buffer to use next then");
  // The search starts at the first entry of the "Callbacks" list and relies on
  // CreateCallbacksAndAoi having registered this name. The handler is attached at the very end,
  // after "Mode" has its dictionary and its default.
  mode.AttachChangeHandler(m_hCallbacks.FirstChild().FindChild("DriverRequestControlPropChangedStub@ii"));
}

// Builds the template from which CreateSystemSettings derives the "System" list below
// "DriverData". A default changed here therefore belongs to the template, and the working list is
// created from it afterwards.
void CDriver::CreateSystemTemplate() {
  const CCompHandle& s = m_hSystemTemplate = m_hInvisibleRoot.CreateList("System", 0, 3, -1);
  s.SetStringParam(48, "System Settings").SetDocString("Settings to control the overall behaviour of the device driver");
  // The method is registered among the callbacks but not attached to a property here. Its handle
  // is kept in a member for later use.
  m_hDriverUpdateSystemSettings =
      CreateDriverMethod(m_hCallbacks, "DriverUpdateSystemSettings@i", DriverStubs::DriverUpdateSystemSettings, 1, -1);
  const CCompHandle priority = s.CreateProperty("WorkerPriority", vtInt, 7, 1, "", 0);
  AddDict(priority, {{"Normal", 3}, {"Above", 4}, {"High", 5}, {"TimeCritical", 6}});
  // The default 6 is the highest of the four dictionary values, "TimeCritical".
  priority.WriteInt(6).SetRepresentation(2).SetDocString(
      "Defines the priority of the internal worker thread that manages the communication with the user application");
  const int defaultRequestCount = ReadDeviceInt(DeviceBase::dlDefaultRequestCount);
  // A device default below 1 is raised to 1 to respect the lower limit: 0 and -3 both become 1,
  // while 4 stays 4.
  s.CreateProperty("RequestCount", vtInt, 7, 1, "", 1)
      .WriteInt(1, ValueIndexMin)
      .WriteInt(32767, ValueIndexMax)
      .WriteInt(defaultRequestCount < 1 ? 1 : defaultRequestCount)
      .SetRepresentation(1)
      .SetDocString("Defines the number of request objects available. Can be increased if needed");

  // The list takes position 2 and so sits between "RequestCount" at 1 and
  // "ImageProcessingOptimization" at 3, which is created only after the whole sublist is complete.
  const CCompHandle memoryInit = s.CreateList("MemoryInit", 0, 3, 2);
  memoryInit.SetRepresentation(2).SetDocString(
      "This list contains various features to control the way, buffer memory is initialised each time before it is "
      "used by the driver. This can be useful for debugging pruposes");
  const CCompHandle enable = memoryInit.CreateProperty("MemoryInitEnable", vtInt, 7, 1, "", 0);
  AddDict(enable, {{"On", 1}, {"Off", 0}});
  // Initialisation is off by default, so the mode and value set below have no use until a user
  // switches it on.
  enable.WriteInt(0).SetRepresentation(2).SetDocString(
      "Enables the custom initalisation of buffer memory. Switching on this feature will have negative impact on the "
      "performance and should only be used for debugging purposes");
  const CCompHandle mode = memoryInit.CreateProperty("MemoryInitMode", vtInt, 7, 1, "", 1);
  AddDict(mode, {{"FixedValue", 0}, {"Ramp", 1}, {"Pattern", 2}});
  mode.WriteInt(0).SetRepresentation(2).SetDocString(
      "Defines the mode for custom initalisation of buffer memory. When set to 'FixedValue' the value of "
      "'MemoryInitValue' will be written to the buffer, when set to 'Ramp' a ramp from 0 to 'MemoryInitValue' - 1 "
      "will continuously be written to the buffer and when set to 'Pattern' a binary pattern defined by "
      "'MemoryInitPattern' will continuously be written to the buffer");
  const CCompHandle value = memoryInit.CreateProperty("MemoryInitValue", vtInt, 7, 1, "", 2);
  // Limits first, then the default 0. Values up to 255 fit in a single byte; from 256 on, the
  // two-byte case from the doc string applies.
  value.WriteInt(0, ValueIndexMin)
      .WriteInt(65535, ValueIndexMax)
      .WriteInt(0)
      .SetRepresentation(2)
      .SetDocString("Defines a fixed value to set the complete buffers memory to(in 'Fixed' mode) or defines the upper "
                    "limit(including the actual value) of a ramp to be written to the complete buffer(in 'Ramp' mode). "
                    "When this value is larger then the max. value a single byte can store, each value will consume 2 "
                    "bytes of the buffer");
  // No pattern is written here. The handle is kept in a local variable because the property joins
  // the shared change handler below.
  const CCompHandle pattern = memoryInit.CreateProperty("MemoryInitPattern", vtString, 0x807, 1, "", 3);
  pattern.SetRepresentation(2).SetDocString(
      "Contains an arbitrary binary pattern the initialise the buffer memory with");
  memoryInit.CreateProperty("MemoryInitPatternFileName", vtString, 0x807, 1, "", 4)
      .SetRepresentation(2)
      .SetDocString("Contains the file name of a binary pattern to load into the 'MemoryInitPattern' property");
  // This method sits in the list itself, next to the file name it works on, so it can be called
  // from there. The change handlers, in contrast, live in the invisible "Callbacks" list.
  CreateDriverMethod(memoryInit, "MemoryInitPatternLoad@i", DriverStubs::MemoryInitPatternLoad, 1, 5)
      .SetDocString("Calling this method will load the binary pattern selected by 'MemoryInitPatternFileName' into "
                    "the 'MemoryInitPattern' property");
  const CCompHandle featureChanged =
      CreateDriverMethod(m_hCallbacks, "MemoryInitFeatureChanged@ii", DriverStubs::MemoryInitFeatureChanged, 1, -1);
  // Four properties share one handler, so a change to one of them leads to the same function.
  // "MemoryInitPatternFileName" is left out: the pattern file is loaded through the separate
  // method above.
  for (const CCompHandle& entry : {enable, mode, value, pattern}) {
    entry.AttachChangeHandler(featureChanged);
  }
  // The defaults switch the feature off: hide what does not apply before anything is written.
  MemoryInitFeatureChanged(enable.GetHandle());

  const CCompHandle optimization = s.CreateProperty("ImageProcessingOptimization", vtInt, 7, 1, "", 3);
  AddDict(optimization, {{"MaximizeSpeed", 0}, {"MinimizeMemoryUsage", 1}});
  optimization.WriteInt(0).SetRepresentation(2).SetDocString(
      "Use this property to influence the behaviour of the internal image processing algorithms");
}

// Creates the remaining templates. "DeviceSpecificData" and "Request" stay without entries here,
// while "Setting" gets its first property. CreateSystemSettings derives the device specific list
// from the first of them and adds its parameters there.
void CDriver::CreateTemplates() {
  m_hDeviceSpecificDataTemplate = m_hInvisibleRoot.CreateList("DeviceSpecificData", 0, 3, -1);
  m_hDeviceSpecificDataTemplate.SetStringParam(48, "Device Specific Data")
      .SetRepresentation(1)
      .SetDocString("This list contains features to control various device specific properties");
  m_hSettingTemplate = m_hInvisibleRoot.CreateList("Setting", 0, 3, -1);
  m_hSettingTemplate.SetStringParam(25, "Acquisition Setting")
      .SetDocString("This list contains acquisition related features");
  // "Default" marks a setting that is not derived from another one, so it is the right start value
  // for the template.
  m_hSettingTemplate.CreateProperty("BasedOn", vtString, 5, 1, "", 0)
      .WriteString("Default")
      .SetDocString("Contains the name of the setting this setting has been derived from. If set to 'Default' this "
                    "is the base setting");
  m_hRequestTemplate = m_hInvisibleRoot.CreateList("Request", 0, 1, -1);
  m_hRequestTemplate.SetDocString(
      "This list contains features describing a request buffer which is used to capture data from a device");
}

// Publishes the driver's callable functions below "DriverData", driven by a table that pairs each
// published name with its stub.
void CDriver::CreateMethodsList() {
  m_hMethods = m_hDriverData.CreateList("Methods", 0, 0x81, 3);
  struct TMethod {
    const char* name;
    MethodFunction function;
  };
  // A name and its function have to stay in the same row. The row's place also decides its
  // position in the list, so inserting a row in the middle moves all methods after it.
  static const TMethod kMethods[] = {
      {"CreateRequestControl@iss", DriverStubs::CreateRequestControl},
      {"CreateSetting@iss", DriverStubs::CreateSetting},
      {"GetInstance@p", DriverStubs::GetInstance},
      {"ImageRequestConfigure@ii", DriverStubs::ImageRequestConfigure},
      {"ImageRequestReset@iii", DriverStubs::ImageRequestReset},
      {"ImageRequestSingle@ii", DriverStubs::ImageRequestSingle},
      {"ImageRequestUnlock@ii", DriverStubs::ImageRequestUnlock},
      {"ImageRequestWaitFor@iii", DriverStubs::ImageRequestWaitFor},
      {"LoadDocFile@is", DriverStubs::LoadDocFile},
      {"LoadSettings@isii", DriverStubs::LoadSettings},
      {"LoadSettingsFromDefault@i", DriverStubs::LoadSettingsFromDefault},
      {"SaveDocFile@is", DriverStubs::SaveDocFile},
      {"SaveSettings@isii", DriverStubs::SaveSettings},
      {"SaveSettingsToDefault@i", DriverStubs::SaveSettingsToDefault},
      {"SaveSystemToDefault@i", DriverStubs::SaveSystemToDefault},
  };
  // Counting starts at 2, so the 15 rows take positions 2 to 16: "CreateRequestControl@iss" gets 2
  // and "SaveSystemToDefault@i" gets 16.
  int position = 2;
  for (const TMethod& method : kMethods) {
    CreateDriverMethod(m_hMethods, method.name, method.function, 1, position++);
  }
}

// Creates the reset method and then one property per table row, and keeps the property handles in
// m_hStatisticsProps so that later updates need no search by name.
void CDriver::CreateStatisticsList() {
  m_hStatistics = m_hDriverData.CreateList("Statistics", 0, 0x81, 4);
  m_hStatistics.SetDocString(
      "Features in this list will provide various driver and device related statistical information");
  // The reset method takes position 0, which is why the positions in the table below start at 1.
  CreateDriverMethod(m_hStatistics, "ResetStatistics@i", DriverStubs::ResetStatistics, 1, 0)
      .SetRepresentation(1)
      .SetDocString("Calling this method will reset all statistical data to its default value");
  // Begins with a blank because it is appended directly to the doc strings. Those are wrapped in
  // std::string first, since two plain C strings cannot be joined with +.
  static const char* const kSinceReset =
      " since this device has been initialised OR since the last reset of the statistical data";
  struct TStatistic {
    const char* name;
    int type;
    int position;
    int representation;
    std::string doc;
  };
  // The row number is also the index into m_hStatisticsProps, so reordering rows changes which
  // handle an index refers to. More rows than kStatisticsPropertyCount do not compile, but fewer
  // would leave zeroed rows with a null name that the loop still passes to CreateProperty.
  const TStatistic kStatistics[kStatisticsPropertyCount] = {
      {"FramesPerSecond", vtDouble, 1, 0, "Frames per second calculated from the timestamps delivered from the device driver"},
      {"FrameCount", vtInt, 2, 0, std::string("The number of frames captured") + kSinceReset},
      {"ErrorCount", vtInt, 3, 0, std::string("The number of requests that have not been delivered flawless") + kSinceReset},
      {"TimedOutRequestsCount", vtInt, 4, 1, std::string("The number of requests that timed out") + kSinceReset},
      {"AbortedRequestsCount", vtInt, 5, 1, std::string("The number of requests aborted") + kSinceReset},
      {"LostImagesCount", vtInt, 6, 1,
       std::string("The number of images that have been lost(because of missing buffers or other problems)") +
           kSinceReset},
      {"FramesIncompleteCount", vtInt, 7, 1,
       std::string("The number of requests that have not been captured completely") + kSinceReset},
      {"MissingDataAverage_pc", vtDouble, 8, 1,
       std::string("The average of data missing in incomplete images in percent") + kSinceReset},
      {"RetransmitCount", vtInt64, 9, 1,
       std::string("The number of retransmit requests issued due to temporary bus bandwidth shortages or other "
                   "transmission problems") +
           kSinceReset},
      {"QueueTime_s", vtDouble, 11, 2,
       "The overall time an image request spent inside the device drivers capture queue waiting to be filled with "
       "data"},
      {"CaptureTime_s", vtDouble, 12, 2, "The overall time an image request spent in the device drivers processing chain"},
      {"ImageProcTime_s", vtDouble, 13, 1,
       "The complete time needed by the host CPU for processing one image NOT including the acquisition time but "
       "including the format conversion time"},
      {"FormatConvertTime_s", vtDouble, 14, 1,
       "The time needed by the host CPU to generate the user defined destination pixel format from the pixel format "
       "delivered by the HW"},
  };
  // Index and position are different things: "RetransmitCount" has index 8 and position 9, but
  // "QueueTime_s" has index 9 and position 11, because position 10 is skipped.
  for (int i = 0; i < kStatisticsPropertyCount; ++i) {
    const TStatistic& statistic = kStatistics[i];
    const CCompHandle property =
        m_hStatistics.CreateProperty(statistic.name, statistic.type, 5, 1, "", statistic.position);
    // The start value has to be written with the call that fits the property's type. A row with a
    // new type needs its own case, as the default branch writes a plain int.
    switch (statistic.type) {
    case vtDouble: property.WriteDouble(0.0); break;
    case vtInt64: property.WriteInt64(0); break;
    default: property.WriteInt(0); break;
    }
    // A 0 in the table means that the representation is left as CreateProperty set it, which
    // applies to the first three rows.
    if (statistic.representation != 0) {
      property.SetRepresentation(statistic.representation);
    }
    property.SetDocString(statistic.doc);
    m_hStatisticsProps[i] = property;
  }
}

// Creates the working lists below "DriverData" from the templates, so CreateTree has to run first.
// The two arguments affect only where the "DeviceSpecificData" list is placed; everything else has
// a fixed place.
void CDriver::CreateSystemSettings(int position, int hParent) {
  m_hSystem = m_hDriverData.CreateDerivedList(m_hSystemTemplate, "System", 5);
  // The children of this list are created out of display order: "Setting" takes position 0,
  // "ImageRequestCtrl" 1 and "Requests" 2.
  m_hImagingSubsystem = m_hDriverData.CreateList("ImagingSubsystem", 0, 3, 0);
  m_hRequests = m_hImagingSubsystem.CreateList("Requests", 0, 0x81, 2);
  m_hRequests.SetDocString(
      "This lists contains all features associated with the request buffers currently allocated for this device");
  m_hRequestCtrlContainer = m_hImagingSubsystem.CreateList("ImageRequestCtrl", 0, 0x83, 1);
  m_hRequestCtrlContainer.SetStringParam(48, "Image Request Controls")
      .SetStringParam(25, "Request Controls")
      .SetDocString("This list contains one or multiple request control(s)")
      .SetRepresentation(1);
  // Called only once m_hRequestCtrlContainer is set, and before this method assigns
  // m_hSettingContainer. Keep that in mind when moving either step.
  CreateRequestControl("Base", "");
  m_hSettingContainer = m_hImagingSubsystem.CreateList("Setting", 0, 3, 0);
  m_hSettingContainer.SetStringParam(25, "Acquisition Settings")
      .SetDocString("This list contains one or multiple acquisition setting(s)");
  const CCompHandle parent(hParent);
  // Falls back to "ImagingSubsystem" when the caller passes -1 or a handle that is not valid. The
  // position argument then counts within that list.
  const CCompHandle dsdParent = (hParent != -1 && parent.IsValid()) ? parent : m_hImagingSubsystem;
  m_hDeviceSpecificData = dsdParent.CreateDerivedList(m_hDeviceSpecificDataTemplate, "DeviceSpecificData", position);
  struct TParameter {
    const char* name;
    const char* doc;
  };
  // The calibration data is binary but is held in string properties. The rows take positions 0 to
  // 2 in the order listed.
  static const TParameter kParameters[] = {
      {"DefectiveFilterParameter", "Contains binary calibration data used by the defective pixel filter node"},
      {"FlatFieldFilterParameter", "Contains binary calibration data used by the flat field filter node"},
      {"DarkCurrentFilterParameter", "Contains binary calibration data used by the dark current filter node"},
  };
  int entry = 0;
  for (const TParameter& parameter : kParameters) {
    m_hDeviceSpecificData.CreateProperty(parameter.name, vtString, 0x817, 1, "", entry++)
        .SetRepresentation(3)
        .SetDocString(parameter.doc);
  }
}

// The parent is used without a check, unlike in CreateSystemSettings, so the caller has to pass
// the handle of an existing list. The new list is returned and not stored in a member.
CCompHandle CDriver::CreateIOSubSystemList(int hParent) {
  const CCompHandle list = CCompHandle(hParent).CreateList("IOSubSystem", 0, 3, 1);
  list.SetStringParam(48, "Digital I/O").SetDocString("Digital I/O related features");
  return list;
}

// Adds the last entry to "Info", so CreateInfoList must have set m_hInfo before. The names are
// collected in a vector first and written in one go.
CCompHandle CDriver::CreateRecommendedListsForUIs() {
  const CCompHandle property = m_hInfo.CreateProperty("RecommendedListsForUIs", vtString, 0x41, 1, "", 10);
  property
      .SetDocString("This property contains a list of categories that are recommended to be accessible by a "
                    "dynamically created user interface")
      .SetStringParam(48, "Recommended Lists For User Interfaces")
      .SetRepresentation(2);
  // The entries are paths relative to "DriverData", with a slash between levels. They repeat the
  // names used when the lists are created, so renaming a list means changing it here as well.
  std::vector<std::string> names = {"ImagingSubsystem/Setting", "ImagingSubsystem/ImageRequestCtrl", "Info",
                                    "ImagingSubsystem/Requests", "Statistics", "System"};
  // Receives the vector with the fixed names already in it and runs before the write, so that its
  // result ends up in the property.
  GetStoredListNames(names);
  property.WriteStringList(names);
  return property;
}

} // namespace qx
