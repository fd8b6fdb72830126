// The published tree of an opened frame grabber, entry by entry, as the application sees it.
#include "tests/driver/DriverTestFixture.h"
#include "tests/support/CaseName.h"

namespace qxtest {
namespace {

// Compares what an opened driver publishes with a fixed table and a few targeted checks. Each
// table row becomes a test case of its own, for which the fixture opens a new driver on a default
// fake device, so no row sees changes left by another. The row's path is looked up through View,
// and type, position and flags must match exactly. The remaining tests cover what a row does not
// express: entries that must be absent, titles, the strings of a multi-valued property,
// dictionaries and value limits.
constexpr int kList = QXP_CT_LIST;
constexpr int kMethod = QXP_CT_METHOD;
constexpr int kProperty = QXP_CT_PROPERTY;
// The kind of component and its value type are combined into one number and compared together, so
// a property that changes from int to int64 fails on its type even if its text stays the same.
// Lists and methods are expected without a value type.
constexpr int kInt = kProperty | QXP_TYPE_INT;
constexpr int kDouble = kProperty | QXP_TYPE_DOUBLE;
constexpr int kString = kProperty | QXP_TYPE_STRING;
constexpr int kInt64 = kProperty | QXP_TYPE_INT64;

// One expected component below "DriverData". An empty text or doc is not checked.
struct TreeRow {
  // Names from "DriverData" downwards, joined by '/'. Method names include their '@' suffix, as in
  // "Methods/CreateSetting@iss".
  const char* path;
  int type;
  // Index within the parent list, starting at 0, not a running number over the table. The rows may
  // leave gaps: "Info/LoadedSettings" is at 4 and the next row, "Info/CaptureBufferAlignment", at
  // 6, so nothing is checked about position 5.
  int position;
  // Compared as a whole, so a single extra or missing bit fails the row. Hiding an entry adds
  // 0x10: "MemoryInitMode" has 0x17, which is 7 with 0x10 set.
  int flags;
  // The value as the host turns it into text. A property with a dictionary shows the name instead
  // of the number, so "MemoryInitEnable" expects "Off" and not 0. Leave it empty for lists and
  // methods, because View reads text from properties only.
  const char* text;
  // Must match to the last character. Long texts in the table are split into adjacent literals,
  // which are joined without a separator, so the space at each break is part of the expected text.
  const char* doc;
};

// googletest prints the parameter of a failed case through this operator; without it the struct
// would show up as raw bytes. It has to stay in the namespace of TreeRow to be found.
std::ostream& operator<<(std::ostream& os, const TreeRow& row) { return os << row.path; }

// The values hold for default FakeDeviceValues. With a "RequestCount" of 4 the requests are "Entry
// 0" to "Entry 3"; the first is checked in detail, the last only for its state. DriverTest::Open
// relies on "Methods" at 3 and "GetInstance@p" at 4, so a change to these two positions has to be
// made there as well.
const TreeRow kTree[] = {
    // Top level, by position.
    {"ImagingSubsystem", kList, 0, 3, "", ""},
    {"Methods", kList, 3, 0x81, "", ""},
    {"Statistics", kList, 4, 0x81, "",
     "Features in this list will provide various driver and device related statistical information"},
    {"System", kList, 5, 3, "", "Settings to control the overall behaviour of the device driver"},
    {"Info", kList, 6, 0x81, "", "Features in this list will provide various driver and device related information"},
    {"CameraDescriptions", kList, 7, 0x83, "",
     "This list contains a record for each camera description that has been selected at least once by the property "
     "'type' in one of the capture settings"},
    {"DeviceSpecificData", kList, 8, 3, "", "This list contains features to control various device specific properties"},
    // Info.
    {"Info/DriverVersion", kString, 0, 5, "", "The device driver version used by this device"},
    {"Info/DriverDate", kString, 1, 5, "", "The date the device driver has been compiled"},
    {"Info/DeviceDriverVersion", kString, 2, 5, "", "The version number of the device driver"},
    {"Info/State", kInt, 3, 5, "Absent", "The current state of this device"},
    {"Info/LoadedSettings", kString, 4, 5, "", "The name of the setting currently loaded"},
    {"Info/CaptureBufferAlignment", kInt, 6, 5, "65536", "The capture buffer alignment (in bytes) this device needs"},
    {"Info/CurrentRequestLayout", kList, 7, 0x11, "", ""},
    {"Info/LogFile", kString, 9, 5, "", "The name of the log-file used by this device"},
    {"Info/RecommendedListsForUIs", kString, 10, 0x41, "",
     "This property contains a list of categories that are recommended to be accessible by a dynamically created "
     "user interface"},
    // Methods.
    {"Methods/CreateRequestControl@iss", kMethod, 2, 1, "", ""},
    {"Methods/CreateSetting@iss", kMethod, 3, 1, "", ""},
    {"Methods/GetInstance@p", kMethod, 4, 1, "", ""},
    {"Methods/ImageRequestConfigure@ii", kMethod, 5, 1, "", ""},
    {"Methods/ImageRequestReset@iii", kMethod, 6, 1, "", ""},
    {"Methods/ImageRequestSingle@ii", kMethod, 7, 1, "", ""},
    {"Methods/ImageRequestUnlock@ii", kMethod, 8, 1, "", ""},
    {"Methods/ImageRequestWaitFor@iii", kMethod, 9, 1, "", ""},
    {"Methods/LoadDocFile@is", kMethod, 10, 1, "", ""},
    {"Methods/LoadSettings@isii", kMethod, 11, 1, "", ""},
    {"Methods/LoadSettingsFromDefault@i", kMethod, 12, 1, "", ""},
    {"Methods/SaveDocFile@is", kMethod, 13, 1, "", ""},
    {"Methods/SaveSettings@isii", kMethod, 14, 1, "", ""},
    {"Methods/SaveSettingsToDefault@i", kMethod, 15, 1, "", ""},
    {"Methods/SaveSystemToDefault@i", kMethod, 16, 1, "", ""},
    // Statistics.
    {"Statistics/ResetStatistics@i", kMethod, 0, 1, "",
     "Calling this method will reset all statistical data to its default value"},
    {"Statistics/FramesPerSecond", kDouble, 1, 5, "", "Frames per second calculated from the timestamps delivered from the device driver"},
    {"Statistics/FrameCount", kInt, 2, 5, "0",
     "The number of frames captured since this device has been initialised OR since the last reset of the "
     "statistical data"},
    {"Statistics/ErrorCount", kInt, 3, 5, "0", ""},
    {"Statistics/TimedOutRequestsCount", kInt, 4, 5, "0", ""},
    {"Statistics/AbortedRequestsCount", kInt, 5, 5, "0", ""},
    {"Statistics/LostImagesCount", kInt, 6, 5, "0", ""},
    {"Statistics/FramesIncompleteCount", kInt, 7, 5, "0", ""},
    {"Statistics/MissingDataAverage_pc", kDouble, 8, 5, "", ""},
    {"Statistics/RetransmitCount", kInt64, 9, 5, "0", ""},
    {"Statistics/QueueTime_s", kDouble, 11, 5, "", ""},
    {"Statistics/CaptureTime_s", kDouble, 12, 5, "", ""},
    {"Statistics/ImageProcTime_s", kDouble, 13, 5, "", ""},
    {"Statistics/FormatConvertTime_s", kDouble, 14, 5, "",
     "The time needed by the host CPU to generate the user defined destination pixel format from the pixel format "
     "delivered by the HW"},
    // System.
    {"System/WorkerPriority", kInt, 0, 7, "TimeCritical", ""},
    {"System/RequestCount", kInt, 1, 7, "4", "Defines the number of request objects available. Can be increased if needed"},
    {"System/MemoryInit", kList, 2, 3, "", ""},
    {"System/MemoryInit/MemoryInitEnable", kInt, 0, 7, "Off", ""},
    // Hidden (0x10) while the memory initialisation is switched off.
    {"System/MemoryInit/MemoryInitMode", kInt, 1, 0x17, "FixedValue", ""},
    {"System/MemoryInit/MemoryInitValue", kInt, 2, 0x17, "0", ""},
    {"System/MemoryInit/MemoryInitPattern", kString, 3, 0x817, "", ""},
    {"System/MemoryInit/MemoryInitPatternFileName", kString, 4, 0x817, "", ""},
    {"System/MemoryInit/MemoryInitPatternLoad@i", kMethod, 5, 0x11, "", ""},
    {"System/ImageProcessingOptimization", kInt, 3, 7, "MaximizeSpeed",
     "Use this property to influence the behaviour of the internal image processing algorithms"},
    // DeviceSpecificData.
    {"DeviceSpecificData/DefectiveFilterParameter", kString, 0, 0x817, "",
     "Contains binary calibration data used by the defective pixel filter node"},
    {"DeviceSpecificData/FlatFieldFilterParameter", kString, 1, 0x817, "", ""},
    {"DeviceSpecificData/DarkCurrentFilterParameter", kString, 2, 0x817, "", ""},
    // ImagingSubsystem.
    {"ImagingSubsystem/Setting", kList, 0, 3, "", "This list contains one or multiple acquisition setting(s)"},
    {"ImagingSubsystem/ImageRequestCtrl", kList, 1, 0x83, "", "This list contains one or multiple request control(s)"},
    {"ImagingSubsystem/Requests", kList, 2, 0x81, "",
     "This lists contains all features associated with the request buffers currently allocated for this device"},
    // The request control "Base".
    {"ImagingSubsystem/ImageRequestCtrl/Base/Mode", kInt, 0, 7, "Manual", "Defines the mode this request control is operated in"},
    {"ImagingSubsystem/ImageRequestCtrl/Base/ImageCount", kInt, 1, 0x17, "1", ""},
    {"ImagingSubsystem/ImageRequestCtrl/Base/Setting", kInt, 2, 7, "", ""},
    {"ImagingSubsystem/ImageRequestCtrl/Base/ResultQueue", kInt, 3, 7, "0",
     "Defines the result queue a request will be sent to once ready"},
    {"ImagingSubsystem/ImageRequestCtrl/Base/RequestToUse", kInt, 4, 7, "-1", ""},
    // The setting "Base".
    {"ImagingSubsystem/Setting/Base/BasedOn", kString, 0, 5, "Default", ""},
    {"ImagingSubsystem/Setting/Base/ImageProcessing", kList, 3, 3, "", ""},
    {"ImagingSubsystem/Setting/Base/ImageDestination", kList, 4, 3, "",
     "This list contains features to modify the size and format of the captured image before it is passed to an "
     "application"},
    {"ImagingSubsystem/Setting/Base/RequestInfo", kList, 5, 3, "", ""},
    {"ImagingSubsystem/Setting/Base/RequestInfo/FrameNr", kInt, 0, 5, "On",
     "Enables/Disables the generation of 'FrameNr' info with each request"},
    {"ImagingSubsystem/Setting/Base/RequestInfo/TimeStamp_us", kInt, 1, 5, "On", ""},
    {"ImagingSubsystem/Setting/Base/RequestInfo/SettingUsed", kInt, 2, 5, "On", ""},
    {"ImagingSubsystem/Setting/Base/RequestInfo/FrameID", kInt, 3, 7, "Off", ""},
    {"ImagingSubsystem/Setting/Base/RequestInfo/ExposeStart_us", kInt, 4, 7, "Off", ""},
    {"ImagingSubsystem/Setting/Base/RequestInfo/ExposeTime_us", kInt, 5, 7, "Off", ""},
    {"ImagingSubsystem/Setting/Base/RequestInfo/Gain_dB", kInt, 6, 7, "Off", ""},
    {"ImagingSubsystem/Setting/Base/RequestInfo/VideoChannel", kInt, 7, 7, "On", ""},
    {"ImagingSubsystem/Setting/Base/RequestInfo/MissingData_pc", kInt, 8, 7, "Off", ""},
    {"ImagingSubsystem/Setting/Base/RequestInfo/CameraOutputUsed", kInt, 9, 7, "On",
     "Enables/Disables the generation of 'CameraOutputUsed' info with each request"},
    // A request.
    {"ImagingSubsystem/Requests/Entry 0/State", kInt, 0, 5, "Idle", "The current state of this request"},
    {"ImagingSubsystem/Requests/Entry 0/Result", kInt, 1, 5, "OK",
     "The result of the last capture operation this request has been used for"},
    {"ImagingSubsystem/Requests/Entry 0/Image", kList, 2, 1, "", ""},
    {"ImagingSubsystem/Requests/Entry 0/Info", kList, 3, 1, "",
     "This list contains additional information about the captured data"},
    {"ImagingSubsystem/Requests/Entry 0/Info/FrameNr", kInt64, 0, 0x15, "-1", ""},
    {"ImagingSubsystem/Requests/Entry 0/Info/TimeStamp_us", kInt64, 1, 0x15, "-1", ""},
    {"ImagingSubsystem/Requests/Entry 0/Info/SettingUsed", kInt, 2, 0x15, "", ""},
    {"ImagingSubsystem/Requests/Entry 0/Info/FrameID", kInt64, 3, 0x15, "-1", ""},
    {"ImagingSubsystem/Requests/Entry 0/Info/ExposeStart_us", kInt, 4, 0x15, "-1", ""},
    {"ImagingSubsystem/Requests/Entry 0/Info/ExposeTime_us", kInt, 5, 0x15, "-1",
     "The 'real' expose time (in us) used to generate this image"},
    {"ImagingSubsystem/Requests/Entry 0/Info/Gain_dB", kDouble, 6, 0x15, "", ""},
    {"ImagingSubsystem/Requests/Entry 0/Info/VideoChannel", kInt, 7, 0x15, "0", ""},
    {"ImagingSubsystem/Requests/Entry 0/Info/MissingData_pc", kDouble, 8, 0x15, "", ""},
    {"ImagingSubsystem/Requests/Entry 0/Info/CameraOutputUsed", kInt, 9, 0x15, "0",
     "The camera output used to transmit the image to the capture device"},
    {"ImagingSubsystem/Requests/Entry 3/State", kInt, 0, 5, "Idle", ""},
};

// Adds only the row to the fixture and leaves m_values alone, so the device keeps the default
// values the table was written for.
class PublishedTree : public DriverTest, public ::testing::WithParamInterface<TreeRow> {};

// Catches components at the wrong position, with wrong flags, types, values or texts.
TEST_P(PublishedTree, EntryAsPublished) {
  const TreeRow& row = GetParam();
  const ViewEntry entry = View(row.path);
  // Ends the case when the path is missing. Otherwise the defaults of ViewEntry, such as position
  // -1, would be reported as further mismatches with the same cause.
  ASSERT_TRUE(entry.found) << row.path;
  EXPECT_EQ(entry.type, row.type);
  EXPECT_EQ(entry.position, row.position);
  EXPECT_EQ(entry.flags, row.flags);
  // Looks at the first character, so a row must use "" and not a null pointer to skip the check.
  // "FramesPerSecond" leaves its text open this way, while "FrameCount" has to read "0".
  if (*row.text) {
    EXPECT_EQ(entry.text, row.text);
  }
  if (*row.doc) {
    EXPECT_EQ(entry.doc, row.doc);
  }
}

// googletest accepts only letters, digits and underscores in case names, while the paths contain
// '/', '@' and spaces, so they pass through CaseName. Names must also be unique, so a path may
// appear in the table only once.
INSTANTIATE_TEST_SUITE_P(DriverData, PublishedTree, ::testing::ValuesIn(kTree),
    [](const auto& i) { return ::qx::test::CaseName(i.param.path); });

using PublishedTreeTest = DriverTest;

// Catches templates or handler lists leaking into the application's tree.
TEST_F(PublishedTreeTest, TemplatesStayInvisible) {
  // The driver does work with templates, for example the one GetAoiTemplate returns. The names are
  // therefore looked up through the host's view directly below "DriverData", where none of them
  // may appear.
  for (const char* name : {"Callbacks", "Aoi", "Request", "ImageBuffer"}) {
    EXPECT_FALSE(View(name).found) << name;
  }
  // Four requests counted from 0 end at "Entry 3", so 4 is the first index that must not exist.
  // Together with the table row for "Entry 3" this pins the number of requests from both sides.
  EXPECT_FALSE(View("ImagingSubsystem/Requests/Entry 4").found);
}

// Catches a wrong title of "DriverData" and of the lists that carry titles.
TEST_F(PublishedTreeTest, TitlesAndRecommendedLists) {
  // Titles are read through the driver's handles because ViewEntry has no field for them. For this
  // list, selectors 25 and 31 must give the same text.
  const CCompHandle driverData(m_hDriverData);
  EXPECT_EQ(driverData.GetStringParam(25), "qxVANTIKOR data");
  EXPECT_EQ(driverData.GetStringParam(31), "qxVANTIKOR data");
  EXPECT_EQ(Find("ImagingSubsystem/ImageRequestCtrl").GetStringParam(25), "Request Controls");
  // The same list answers selector 48 with a longer text than selector 25, so one cannot replace
  // the other and both are checked.
  EXPECT_EQ(Find("ImagingSubsystem/ImageRequestCtrl").GetStringParam(48), "Image Request Controls");
  EXPECT_EQ(Find("ImagingSubsystem/Setting").GetStringParam(25), "Acquisition Settings");
  EXPECT_EQ(Find("CameraDescriptions").GetStringParam(48), "Camera Descriptions");
  std::vector<std::string> names;
  const CCompHandle recommended = Find("Info/RecommendedListsForUIs");
  // The property holds several strings, one per index, so the count is read first and each string
  // is fetched by its index. The table row for this property leaves the text open; its content is
  // checked only here.
  const int count = recommended.GetIntParam(QXP_SEL_VALUE_COUNT);
  for (int i = 0; i < count; ++i) names.push_back(recommended.ReadString(i));
  const std::vector<std::string> expected = {"ImagingSubsystem/Setting",  "ImagingSubsystem/ImageRequestCtrl",
                                             "CameraDescriptions",        "EventSubSystem",
                                             "IOSubSystem",               "ImagingSubsystem/ImageMemoryManager",
                                             "Info",                      "ImagingSubsystem/Requests",
                                             "Statistics",                "System",
                                             "DeviceSpecificData"};
  // Comparing the whole vectors checks number, spelling and order at once. The names are compared
  // as plain text and not looked up: "EventSubSystem" is expected although the table has no row
  // for it.
  EXPECT_EQ(names, expected);
}

// Catches dictionaries in the wrong order and a "RequestCount" or
// "ResultQueue" range that does not follow the device list.
TEST_F(PublishedTreeTest, DictionariesAndRanges) {
  std::vector<std::pair<std::string, int>> entries;
  Find("System/MemoryInit/MemoryInitEnable").GetDictEntries(entries);
  // Ends the test before the entries are indexed, since a shorter dictionary would be read past
  // its end.
  ASSERT_EQ(entries.size(), 2u);
  // "On" with 1 comes before "Off" with 0, so the entries are not in rising order of value, and a
  // dictionary sorted by value would fail here.
  EXPECT_EQ(entries[0], std::make_pair(std::string("On"), 1));
  EXPECT_EQ(entries[1], std::make_pair(std::string("Off"), 0));
  const CCompHandle requestCount = Find("System/RequestCount");
  // ValueIndexMin and ValueIndexMax select the limits instead of the current value. The lower
  // limit of 1 fits the DefaultRequestCount cases, in which device defaults of 0 and -3 both lead
  // to a count of 1.
  EXPECT_EQ(requestCount.ReadInt(qx::ValueIndexMin), 1);
  EXPECT_EQ(requestCount.ReadInt(qx::ValueIndexMax), 32767);
  const CCompHandle resultQueue = Find("ImagingSubsystem/ImageRequestCtrl/Base/ResultQueue");
  EXPECT_EQ(resultQueue.ReadInt(qx::ValueIndexMin), 0);
  // Queue indices start at 0, so the upper limit is the number of queues minus one. The single
  // queue of the default device gives a range of 0 to 0; three queues would give 0 to 2.
  EXPECT_EQ(resultQueue.ReadInt(qx::ValueIndexMax), 0);
  // Ties the limit above to the driver's own count, so a range that no longer matches the existing
  // queues is noticed.
  EXPECT_EQ(m_pDriver->GetResultQueueCount(), 1);
}

} // namespace
} // namespace qxtest
