// End-to-end tests of the capture road through the host and the driver library: every CameraLink variant, pixel
// format and tap order, byte for byte against the simulated camera's pattern.
// qx-test-labels: threads
#include <chrono>
#include <ostream>
#include <thread>

#include "platform/simboard/VantikorKernelInterface.h"
#include "rtcontroller/CHRTController.h"
#include "tests/e2e/E2ECapture.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::CaptureTest;
using qxsim::SimColor;

qxsim::SimCameraModel Camera(uint32_t bits, uint32_t pixelsPerClock, SimColor color = SimColor::Mono,
                             uint32_t tapsX = qxsim::kTaps1X, uint32_t tapsY = qxsim::kTaps1Y) {
  qxsim::SimCameraModel camera;
  camera.name = "E2E";
  // Whole tap groups in both directions, an odd number of each (the description's widths are multiples of 4).
  camera.width = pixelsPerClock == 3 ? 348 : 344;
  camera.height = 98;
  camera.bitsPerPixel = bits;
  camera.pixelsPerClock = pixelsPerClock;
  camera.color = color;
  camera.bayerParity = qxsim::kParityRG;
  camera.tapsX = tapsX;
  camera.tapsY = tapsY;
  camera.framePeriodUs = 2000;
  return camera;
}

struct CaptureCase {
  const char* name;
  const char* serial;
  qxsim::SimCameraModel camera;
  const char* tapsX;
  const char* tapsY;
  const char* pixelFormat; // the setting's transfer format ("Auto": the driver's choice)
  const char* published;   // the buffer's pixel format
  uint32_t bytesPerSample;
  uint32_t sampleBits;
  uint32_t samplesPerPixel = 1;
};

std::ostream& operator<<(std::ostream& out, const CaptureCase& c) { return out << c.name; }

class CaptureTableTest : public CaptureTest, public ::testing::WithParamInterface<CaptureCase> {};

// Catches images that are not the camera's pixels in pixel order: a wrong transfer format, a wrong scan geometry,
// a tap order that is not sorted back, samples narrowed or shifted, and a request that does not come back.
TEST_P(CaptureTableTest, DeliversTheCamerasPixelsInPixelOrder) {
  const CaptureCase& c = GetParam();
  Open(c.serial, c.camera);
  Describe(c.camera, c.tapsX, c.tapsY);
  Setting().Child("Camera/PixelFormat").WriteString(c.pixelFormat);
  // The raw mosaic itself: a Bayer camera's images are otherwise converted to colour.
  Setting().Child("ImageProcessing/ColorProcessing").WriteString("Raw");
  const int nr = Single();
  ASSERT_GE(nr, 0) << LogText();
  ASSERT_EQ(WaitFor(), nr) << LogText();
  ASSERT_EQ(Result(nr), 0) << LogText();
  const qxhost::Component buffer = Request(nr).Child("Image");
  EXPECT_EQ(buffer.Child("PixelFormat").ReadString(), c.published);
  EXPECT_EQ(buffer.Child("Width").ReadInt(), CapturedWidth(c.camera));
  EXPECT_EQ(buffer.Child("Height").ReadInt(), c.camera.height);
  if (c.camera.color == SimColor::Bayer) {
    EXPECT_EQ(buffer.Child("BayerMosaicParity").ReadString(), "Red-green");
  }
  const auto frame = static_cast<uint32_t>(Request(nr).Child("Info/FrameNr").ReadInt());
  EXPECT_TRUE(Image(nr) == Expected(c.camera, frame, c.bytesPerSample, c.sampleBits, c.samplesPerPixel))
      << "frame " << frame;
  EXPECT_EQ(Unlock(nr), 0);
}

// Every variant, each format untapped.
const CaptureCase kVariantCases[] = {
    {"CLe Mono8", "VC000100001", Camera(8, 1), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"CLe Mono16", "VC000100001", Camera(16, 1), "1X", "1Y", "Auto", "Mono16", 2, 16},
    {"CLe Mono12 as Mono16", "VC000100001", Camera(12, 1), "1X", "1Y", "Mono16", "Mono16", 2, 12},
    {"CLe Bayer8", "VC000100001", Camera(8, 1, SimColor::Bayer), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"CLb Mono8", "VE000100002", Camera(8, 1), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"CLb Mono16", "VE000100002", Camera(16, 1), "1X", "1Y", "Auto", "Mono16", 2, 16},
    {"CLb Bayer8", "VE000100002", Camera(8, 1, SimColor::Bayer), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"CLm Mono8", "VE000100003", Camera(8, 1), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"CLm Mono16", "VE000100003", Camera(16, 1), "1X", "1Y", "Auto", "Mono16", 2, 16},
    {"CLm Bayer8", "VE000100003", Camera(8, 1, SimColor::Bayer), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"CLf Mono8", "VE000100004", Camera(8, 1), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"CLf Mono16", "VE000100004", Camera(16, 1), "1X", "1Y", "Auto", "Mono16", 2, 16},
    {"CLf Bayer8", "VE000100004", Camera(8, 1, SimColor::Bayer), "1X", "1Y", "Auto", "Mono8", 1, 8},
};

// Every depth and colour format the description offers, with the transfer format the driver chooses and with the
// formats a setting may ask for.
const CaptureCase kFormatCases[] = {
    {"Mono10", "VE000100002", Camera(10, 1), "1X", "1Y", "Auto", "Mono10", 2, 10},
    {"Mono12", "VE000100002", Camera(12, 1), "1X", "1Y", "Auto", "Mono12", 2, 12},
    {"Mono14", "VE000100002", Camera(14, 1), "1X", "1Y", "Auto", "Mono14", 2, 14},
    {"Mono10 as Mono16", "VE000100002", Camera(10, 1), "1X", "1Y", "Mono16", "Mono16", 2, 10},
    {"Mono12 as Mono8", "VE000100002", Camera(12, 1), "1X", "1Y", "Mono8", "Mono8", 1, 8},
    {"RGB24", "VC000100001", Camera(24, 1, SimColor::RGB), "1X", "1Y", "Auto", "RGB888Packed", 1, 8, 3},
    {"RGB24 as RGBx", "VC000100001", Camera(24, 1, SimColor::RGB), "1X", "1Y", "RGBx888Packed", "RGBx888Packed", 1, 8, 4},
    {"RGB30", "VC000100001", Camera(30, 1, SimColor::RGB), "1X", "1Y", "Auto", "RGB101010Packed", 2, 10, 3},
    {"RGB36", "VC000100001", Camera(36, 1, SimColor::RGB), "1X", "1Y", "Auto", "RGB121212Packed", 2, 12, 3},
};
INSTANTIATE_TEST_SUITE_P(Formats, CaptureTableTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Variants, CaptureTableTest, ::testing::ValuesIn(kVariantCases),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

using namespace qxsim;

// Every tap order the description offers, two-tap orders on the CLb, three and four on the CLm, eight on the CLf.
const CaptureCase kTapCases[] = {
    {"1X2", "VE000100002", Camera(8, 2, SimColor::Mono, kTaps1X2), "1X2", "1Y", "Auto", "Mono8", 1, 8},
    {"2X", "VE000100002", Camera(8, 2, SimColor::Mono, kTaps2X), "2X", "1Y", "Auto", "Mono8", 1, 8},
    {"2XE", "VE000100002", Camera(8, 2, SimColor::Mono, kTaps2XE), "2XE", "1Y", "Auto", "Mono8", 1, 8},
    {"2XM", "VE000100002", Camera(8, 2, SimColor::Mono, kTaps2XM), "2XM", "1Y", "Auto", "Mono8", 1, 8},
    {"1X 1Y2", "VE000100002", Camera(8, 2, SimColor::Mono, kTaps1X, kTaps1Y2), "1X", "1Y2", "Auto", "Mono8", 1, 8},
    {"1X 2YE", "VE000100002", Camera(8, 2, SimColor::Mono, kTaps1X, kTaps2YE), "1X", "2YE", "Auto", "Mono8", 1, 8},
    {"1X3", "VE000100003", Camera(8, 3, SimColor::Mono, kTaps1X3), "1X3", "1Y", "Auto", "Mono8", 1, 8},
    {"3X", "VE000100003", Camera(8, 3, SimColor::Mono, kTaps3X), "3X", "1Y", "Auto", "Mono8", 1, 8},
    {"1X4", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps1X4), "1X4", "1Y", "Auto", "Mono8", 1, 8},
    {"4X", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps4X), "4X", "1Y", "Auto", "Mono8", 1, 8},
    {"2X2", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps2X2), "2X2", "1Y", "Auto", "Mono8", 1, 8},
    {"2X2E", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps2X2E), "2X2E", "1Y", "Auto", "Mono8", 1, 8},
    {"2X2M", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps2X2M), "2X2M", "1Y", "Auto", "Mono8", 1, 8},
    {"4XE", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps4XE), "4XE", "1Y", "Auto", "Mono8", 1, 8},
    {"1X2 1Y2", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps1X2, kTaps1Y2), "1X2", "1Y2", "Auto", "Mono8", 1, 8},
    {"1X2 2YE", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps1X2, kTaps2YE), "1X2", "2YE", "Auto", "Mono8", 1, 8},
    {"2X 1Y2", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps2X, kTaps1Y2), "2X", "1Y2", "Auto", "Mono8", 1, 8},
    {"2XE 2YE", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps2XE, kTaps2YE), "2XE", "2YE", "Auto", "Mono8", 1, 8},
    {"2XM 1Y2", "VE000100003", Camera(8, 4, SimColor::Mono, kTaps2XM, kTaps1Y2), "2XM", "1Y2", "Auto", "Mono8", 1, 8},
    {"1X8", "VE000100004", Camera(8, 8, SimColor::Mono, kTaps1X8), "1X8", "1Y", "Auto", "Mono8", 1, 8},
    {"8X", "VE000100004", Camera(8, 8, SimColor::Mono, kTaps8X), "8X", "1Y", "Auto", "Mono8", 1, 8},
    {"4X2", "VE000100004", Camera(8, 8, SimColor::Mono, kTaps4X2), "4X2", "1Y", "Auto", "Mono8", 1, 8},
    {"4X2E", "VE000100004", Camera(8, 8, SimColor::Mono, kTaps4X2E), "4X2E", "1Y", "Auto", "Mono8", 1, 8},
    {"Mono12 as Mono16 2XE", "VE000100003", Camera(12, 2, SimColor::Mono, kTaps2XE), "2XE", "1Y", "Mono16", "Mono16", 2,
     12},
    {"Mono12 as Mono16 1X 2YE", "VE000100003", Camera(12, 2, SimColor::Mono, kTaps1X, kTaps2YE), "1X", "2YE", "Mono16",
     "Mono16", 2, 12},
    {"Bayer8 2XE", "VE000100003", Camera(8, 2, SimColor::Bayer, kTaps2XE), "2XE", "1Y", "Auto", "Mono8", 1, 8},
    {"Bayer8 2X2", "VE000100003", Camera(8, 4, SimColor::Bayer, kTaps2X2), "2X2", "1Y", "Auto", "Mono8", 1, 8},
    {"Bayer8 8X", "VE000100004", Camera(8, 8, SimColor::Bayer, kTaps8X), "8X", "1Y", "Auto", "Mono8", 1, 8},
    {"RGB24 2X", "VE000100003", Camera(24, 2, SimColor::RGB, kTaps2X), "2X", "1Y", "Auto", "RGB888Packed", 1, 8, 3},
    {"RGB24 as RGBx 2X", "VE000100003", Camera(24, 2, SimColor::RGB, kTaps2X), "2X", "1Y", "RGBx888Packed",
     "RGBx888Packed", 1, 8, 4},
    {"RGB24 as RGBx 2XE", "VE000100003", Camera(24, 2, SimColor::RGB, kTaps2XE), "2XE", "1Y", "RGBx888Packed",
     "RGBx888Packed", 1, 8, 4},
};
INSTANTIATE_TEST_SUITE_P(Taps, CaptureTableTest, ::testing::ValuesIn(kTapCases),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

// A camera of an odd or awkward width, tall enough that the narrowest image holds the request's parameter block.
SimCameraModel Width(uint32_t width, SimCameraModel camera) {
  camera.width = width;
  camera.height = 200;
  return camera;
}

// Widths that are not whole groups of four pixels or not whole clocks of the camera: the image is the camera's
// pixels over the width the board captures, every line starting at its own first pixel (a line that the board
// transfers shorter or longer than the buffer's lines shifts every later line).
const CaptureCase kWidthCases[] = {
    {"Mono8 7", "VE000100002", Width(7, Camera(8, 1)), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"Mono8 31", "VE000100002", Width(31, Camera(8, 1)), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"Mono8 33", "VE000100002", Width(33, Camera(8, 1)), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"Mono8 63", "VE000100002", Width(63, Camera(8, 1)), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"Mono8 65", "VE000100002", Width(65, Camera(8, 1)), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"Mono8 211", "VE000100002", Width(211, Camera(8, 1)), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"Mono8 213", "VE000100002", Width(213, Camera(8, 1)), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"Mono10 211", "VE000100002", Width(211, Camera(10, 1)), "1X", "1Y", "Auto", "Mono10", 2, 10},
    {"Mono12 213", "VE000100002", Width(213, Camera(12, 1)), "1X", "1Y", "Auto", "Mono12", 2, 12},
    {"Mono16 65", "VE000100002", Width(65, Camera(16, 1)), "1X", "1Y", "Auto", "Mono16", 2, 16},
    {"Mono12 as Mono8 211", "VE000100002", Width(211, Camera(12, 1)), "1X", "1Y", "Mono8", "Mono8", 1, 8},
    {"Mono12 as Mono16 33", "VE000100002", Width(33, Camera(12, 1)), "1X", "1Y", "Mono16", "Mono16", 2, 12},
    {"Bayer8 211", "VE000100002", Width(211, Camera(8, 1, SimColor::Bayer)), "1X", "1Y", "Auto", "Mono8", 1, 8},
    {"RGB24 211", "VC000100001", Width(211, Camera(24, 1, SimColor::RGB)), "1X", "1Y", "Auto", "RGB888Packed", 1, 8, 3},
    {"RGB24 as RGBx 33", "VC000100001", Width(33, Camera(24, 1, SimColor::RGB)), "1X", "1Y", "RGBx888Packed",
     "RGBx888Packed", 1, 8, 4},
    {"RGB30 63", "VC000100001", Width(63, Camera(30, 1, SimColor::RGB)), "1X", "1Y", "Auto", "RGB101010Packed", 2, 10, 3},
    {"RGB36 211", "VC000100001", Width(211, Camera(36, 1, SimColor::RGB)), "1X", "1Y", "Auto", "RGB121212Packed", 2, 12,
     3},
    {"2XE 211", "VE000100002", Width(211, Camera(8, 2, SimColor::Mono, kTaps2XE)), "2XE", "1Y", "Auto", "Mono8", 1, 8},
    {"1X 2YE 211", "VE000100002", Width(211, Camera(8, 2, SimColor::Mono, kTaps1X, kTaps2YE)), "1X", "2YE", "Auto",
     "Mono8", 1, 8},
    {"3X 211", "VE000100003", Width(211, Camera(8, 3, SimColor::Mono, kTaps3X)), "3X", "1Y", "Auto", "Mono8", 1, 8},
    {"1X3 213", "VE000100003", Width(213, Camera(8, 3, SimColor::Mono, kTaps1X3)), "1X3", "1Y", "Auto", "Mono8", 1, 8},
    {"4X 213", "VE000100003", Width(213, Camera(8, 4, SimColor::Mono, kTaps4X)), "4X", "1Y", "Auto", "Mono8", 1, 8},
    {"2XE 2YE 213", "VE000100003", Width(213, Camera(8, 4, SimColor::Mono, kTaps2XE, kTaps2YE)), "2XE", "2YE", "Auto",
     "Mono8", 1, 8},
    {"8X 213", "VE000100004", Width(213, Camera(8, 8, SimColor::Mono, kTaps8X)), "8X", "1Y", "Auto", "Mono8", 1, 8},
    {"1X8 211", "VE000100004", Width(211, Camera(8, 8, SimColor::Mono, kTaps1X8)), "1X8", "1Y", "Auto", "Mono8", 1, 8},
};
INSTANTIATE_TEST_SUITE_P(Widths, CaptureTableTest, ::testing::ValuesIn(kWidthCases),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

} // namespace

namespace {

using Entries = std::vector<std::pair<uint32_t, uint64_t>>;

// The words of the acquisition trigger program of a setting whose three trigger controls are off.
std::vector<uint32_t> ProgramWithTriggersOff() {
  qx::CHRTController controller(0, 53333333, 256);
  qx::TriggerSignalConfig off;
  controller.BuildTriggerProgram(off, off, off, 2);
  return controller.GetWords();
}

// The block of a 640 x 480 Mono8 area-scan request of 2000 ms on channel 0 (the request object's address is left
// 0: the caller takes it from the block received).
Entries ExpectedBlock(int requestNr, const std::vector<uint32_t>& program, uint32_t changed, uint32_t expandLineValid) {
  using namespace vantikor::param;
  Entries e = {{Count, 0},           {Timeout, 2000},       {Channel, 0},
               {XStart, 0},          {YStart, 0},           {XEnd, 640},
               {YEnd, 480},          {Attribute1, 0},       {Attribute2, 3},
               {AreaScan, 1},        {DataValidActive, 0},  {RequestNumber, static_cast<uint64_t>(requestNr)},
               {RequestObject, 0},   {Reserved40002, 0},    {BufferParameter, 0},
               {Enable, 1},          {ExpandLineValid, expandLineValid}, {LineScanStart, 0},
               {Reserved40004, 0},   {Reserved40005, 0},    {Reserved40006, 0},
               {Reserved10005, 0},   {BufferSize, 640 * 480}, {ImageSize, 640 * 480},
               {ResultSize, 672},    {TriggerChannel, 0},   {TriggerMode, 0},
               {TriggerOverlap, 0},  {TriggerLevel, 0},     {FrameStopMode, 0},
               {Trigger80004, 0},    {ProgramWordCount, program.size()}};
  for (const uint32_t word : program) e.emplace_back(ProgramWord, word);
  e.emplace_back(FramerateDivider, 1);
  e.emplace_back(MuxMode, 0);
  e.emplace_back(MuxWordCount, 16);
  // The program of 8 bits, one pixel per clock, Mono8.
  const uint32_t mux[16] = {0x79B66D88, 0x4, 0x79B66D88, 0x20, 0x79B66D88, 0x100, 0x79B66D88, 0xA800};
  for (const uint32_t word : mux) e.emplace_back(MuxWord, word);
  e.emplace_back(Changed, changed);
  e[0].second = e.size();
  return e;
}

// The block as received, with the request object's address replaced by 0 once it is checked.
Entries Received(const qxsim::SimParams& block) {
  Entries e = block.entries;
  for (auto& [tag, value] : e) {
    if (tag == vantikor::param::RequestObject) {
      EXPECT_NE(value, 0u) << "the request object's address";
      value = 0;
    }
  }
  return e;
}

// Catches an entry written with another tag, value or in another place, a count entry that is not the number of
// entries, a first block without its trigger program or change flag, a repeated block that carries them again, and
// a changed hardware setting that is not flagged.
TEST_F(CaptureTest, ParameterBlockIsWrittenEntryByEntry) {
  qxsim::SimCameraModel camera = Camera(8, 1);
  camera.width = 640;
  camera.height = 480;
  Open("VE000100002", camera);
  Describe(camera);
  const std::vector<uint32_t> program = ProgramWithTriggersOff();
  ASSERT_FALSE(program.empty());

  const int first = Capture();
  ASSERT_GE(first, 0) << LogText();
  ASSERT_EQ(Unlock(first), 0);
  const int second = Capture();
  ASSERT_GE(second, 0) << LogText();
  ASSERT_EQ(Unlock(second), 0);
  DeviceSetting().Child("HardwareSettings/ExpandLineValid").WriteInt(3);
  const int third = Capture();
  ASSERT_GE(third, 0) << LogText();

  const std::vector<qxsim::SimParams> blocks = board->ParameterBlocks();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(Received(blocks[0]), ExpectedBlock(first, program, 1, 0)) << "the channel's first block";
  EXPECT_EQ(Received(blocks[1]), ExpectedBlock(second, {}, 0, 0)) << "the same setting again";
  EXPECT_EQ(Received(blocks[2]), ExpectedBlock(third, {}, 1, 3)) << "a changed hardware setting";
}

// Catches a trigger program that is left out because the setting of the request prepared last had the same
// controls, while the channel's last block carried another setting's program: requests of two settings that
// alternate must each carry their own program.
TEST_F(CaptureTest, EveryBlockAfterAnotherSettingsTriggersCarriesItsProgram) {
  const qxsim::SimCameraModel camera = Camera(8, 1);
  Open("VE000100002", camera);
  Describe(camera);
  SetRequestCount(4);
  ASSERT_EQ(driverData.Child("Methods/CreateSetting@iss").Call({qxhost::Arg::Str("Other"), qxhost::Arg::Str("Base")}), 0)
      << LogText();
  const qxhost::Component other = driverData.Child("ImagingSubsystem/Setting/Other");
  other.Child("Camera/TriggerControls/FrameStart/TriggerDelayAbs_us").WriteDouble(5.0);
  const qxhost::Component control = driverData.Child("ImagingSubsystem/ImageRequestCtrl/Base/Setting");
  board->SetManualFrames(true);
  // Queued back to back: each preparation runs before the earlier requests' blocks may have been written.
  for (const char* setting : {"Base", "Other", "Base"}) {
    control.WriteString(setting);
    ASSERT_GE(Single(), 0) << LogText();
  }
  ASSERT_TRUE(AwaitPendingReads(3));
  board->StepFrames(3);
  for (int i = 0; i < 3; ++i) ASSERT_GE(Unlock(WaitFor()), 0);
  control.WriteString("Base");
  ASSERT_GE(Single(), 0);
  ASSERT_TRUE(AwaitPendingReads(1));
  board->StepFrames(1);
  ASSERT_GE(WaitFor(), 0);

  const std::vector<qxsim::SimParams> blocks = board->ParameterBlocks();
  ASSERT_EQ(blocks.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(blocks[i].Get(vantikor::param::ProgramWordCount), 0u) << "block " << i;
    EXPECT_EQ(blocks[i].All(vantikor::param::ProgramWord).size(), blocks[i].Get(vantikor::param::ProgramWordCount));
  }
  EXPECT_EQ(blocks[3].Get(vantikor::param::ProgramWordCount, 99), 0u) << "the same setting as the block before";
}

// Catches the first block of a channel that compares with the record's initial values: on channel 1, whose record
// starts as channel 1, the first block must still carry the change flag, and the block names the channel twice.
TEST_F(CaptureTest, FirstBlockOnTheSecondChannelCarriesTheChangeFlag) {
  qxsim::SimCameraModel camera = Camera(8, 1);
  camera.width = 640;
  camera.height = 480;
  Open("VC000100001", camera);
  board->SetCamera(1, camera);
  Describe(camera);
  Description().Child("DataValid").WriteString("Active");
  Setting().Child("Connector/VideoChannel").WriteInt(1);
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  EXPECT_EQ(Result(nr), 0);
  EXPECT_EQ(Info(nr, "VideoChannel"), 1);
  const std::vector<qxsim::SimParams> blocks = board->ParameterBlocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Get(vantikor::param::Changed), 1u);
  EXPECT_EQ(blocks[0].All(vantikor::param::TriggerChannel), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(blocks[0].entries.back().first, vantikor::param::Changed);
  EXPECT_EQ(Image(nr), Expected(camera, static_cast<uint32_t>(Info(nr, "FrameNr")), 1, 8));
}

// Catches lost frames that do not reach "LostImagesCount", and trigger counters that do not reach the request's
// "Info" entries as running totals.
TEST_F(CaptureTest, LostFramesAndTriggerCountersReachTheStatisticsAndTheRequest) {
  const qxsim::SimCameraModel camera = Camera(8, 1);
  Open("VE000100002", camera);
  Describe(camera);
  board->SetManualFrames(true);
  ASSERT_GE(Single(), 0);
  ASSERT_TRUE(AwaitPendingReads(1));
  board->SetTriggerCounters(0, 7, 2);
  board->StepFrames(1);
  const int first = WaitFor();
  ASSERT_GE(first, 0) << LogText();
  EXPECT_EQ(Info(first, "TriggerCounterFrameStart"), 7);
  EXPECT_EQ(Info(first, "TriggerCounterAcquisitionStart"), 2);
  ASSERT_EQ(Unlock(first), 0);
  board->StepFrames(3); // no read is pending: three frames are lost
  for (int i = 0; i < 5000 && board->LostFrames(0) < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(board->LostFrames(0), 3u);
  ASSERT_GE(Single(), 0);
  ASSERT_TRUE(AwaitPendingReads(1));
  board->SetTriggerCounters(0, 11, 3);
  board->StepFrames(1);
  const int second = WaitFor();
  ASSERT_GE(second, 0) << LogText();
  EXPECT_EQ(Info(second, "FrameNr") - Info(first, "FrameNr"), 4);
  EXPECT_EQ(driverData.Child("Statistics/LostImagesCount").ReadInt(), 3);
  EXPECT_EQ(Info(second, "TriggerCounterFrameStart"), 11);
  EXPECT_EQ(Info(second, "TriggerCounterAcquisitionStart"), 3);
}

// Catches a line-scan camera whose image is not the lines the camera sent in their order.
TEST_F(CaptureTest, LineScanCameraDeliversItsLines) {
  qxsim::SimCameraModel camera = Camera(8, 1);
  camera.scan = qxsim::SimScan::Line;
  Open("VE000100002", camera);
  Describe(camera);
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  ASSERT_EQ(Result(nr), 0) << LogText();
  EXPECT_EQ(Request(nr).Child("Image/Height").ReadInt(), camera.height);
  EXPECT_EQ(Image(nr), Expected(camera, static_cast<uint32_t>(Info(nr, "FrameNr")), 1, 8));
}

// Catches a request whose memory, kept from its last image, hands out that image's bytes or size: one request
// captures images of changing sizes and each is the camera's pixels, byte for byte, in its own size.
TEST_F(CaptureTest, RequestReusedForImagesOfChangingSizesDeliversEachWhole) {
  qxsim::SimCameraModel camera = Camera(8, 1);
  Open("VE000100002", camera);
  Describe(camera);
  SetRequestCount(1);
  for (const uint32_t width : {344u, 212u, 344u, 640u}) {
    camera.width = width;
    board->SetCamera(0, camera);
    Description().Child("ActiveVideoAoi/W").WriteInt(width);
    const int nr = Capture();
    ASSERT_EQ(nr, 0) << LogText();
    ASSERT_EQ(Result(nr), 0) << LogText();
    EXPECT_EQ(Request(nr).Child("Image/Width").ReadInt(), width);
    EXPECT_TRUE(Image(nr) == Expected(camera, static_cast<uint32_t>(Info(nr, "FrameNr")), 1, 8)) << "width " << width;
    ASSERT_EQ(Unlock(nr), 0);
  }
}

struct AoiCase {
  const char* name;
  const char* serial;
  qxsim::SimCameraModel camera;
  const char* tapsX;
  int x, y, width, height;            // the setting's AOI
  int64_t capturedX, capturedWidth;   // the image's offset and width: whole clocks of the camera
};
std::ostream& operator<<(std::ostream& out, const AoiCase& c) { return out << c.name; }

class AoiTest : public CaptureTest, public ::testing::WithParamInterface<AoiCase> {
protected:
  // The parity whose first two pixels have the colours of the camera's pixels (x, y) and (x + 1, y).
  static std::string ParityAt(const qxsim::SimCameraModel& camera, uint32_t x, uint32_t y) {
    static const char* const kNames[] = {"Green-red", "Red-green", "Blue-green", "Green-blue"};
    for (uint32_t p = 0; p < 4; ++p) {
      if (qxsim::SimBayerColor(p, 0, 0) == qxsim::SimBayerColor(camera.bayerParity, x, y) &&
          qxsim::SimBayerColor(p, 1, 0) == qxsim::SimBayerColor(camera.bayerParity, x + 1, y)) {
        return kNames[p];
      }
    }
    return "?";
  }
};

// Catches a user AOI whose image is not the camera's pixels from the AOI's offset on, a Bayer image cut at an odd
// offset that carries the description's parity instead of the colours of its own first pixels (its conversion
// would swap the colours), and an offset inside a clock of a multi-pixel camera that the board rounds down while
// the request describes the offset asked for (every pixel shifted): the image starts at the next clock.
TEST_P(AoiTest, DeliversThePixelsOfTheAreaWithTheirParity) {
  const AoiCase& c = GetParam();
  Open(c.serial, c.camera);
  Describe(c.camera, c.tapsX);
  Setting().Child("ImageProcessing/ColorProcessing").WriteString("Raw");
  Setting().Child("Camera/AoiMode").WriteString("User");
  const int values[] = {c.x, c.y, c.width, c.height};
  const char* const names[] = {"X", "Y", "W", "H"};
  for (int i = 0; i < 4; ++i) Setting().Child(std::string("Camera/Aoi/") + names[i]).WriteInt(values[i]);
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  ASSERT_EQ(Result(nr), 0) << LogText();
  const qxhost::Component buffer = Request(nr).Child("Image");
  ASSERT_EQ(buffer.Child("OffsetX").ReadInt(), c.capturedX);
  ASSERT_EQ(buffer.Child("OffsetY").ReadInt(), c.y);
  ASSERT_EQ(buffer.Child("Width").ReadInt(), c.capturedWidth);
  ASSERT_EQ(buffer.Child("Height").ReadInt(), c.height);
  const auto x = static_cast<uint32_t>(c.capturedX), y = static_cast<uint32_t>(c.y);
  if (c.camera.color == SimColor::Bayer) {
    EXPECT_EQ(buffer.Child("BayerMosaicParity").ReadString(), ParityAt(c.camera, x, y));
  }
  EXPECT_TRUE(Image(nr) == ExpectedArea(c.camera, static_cast<uint32_t>(Info(nr, "FrameNr")), x, y,
                                        static_cast<uint32_t>(c.capturedWidth), static_cast<uint32_t>(c.height), 1, 8));
}

const AoiCase kAoiCases[] = {
    {"Bayer at 0 0", "VE000100002", Camera(8, 1, SimColor::Bayer), "1X", 0, 0, 64, 40, 0, 64},
    {"Bayer at 1 0", "VE000100002", Camera(8, 1, SimColor::Bayer), "1X", 1, 0, 64, 40, 1, 64},
    {"Bayer at 0 1", "VE000100002", Camera(8, 1, SimColor::Bayer), "1X", 0, 1, 64, 40, 0, 64},
    {"Bayer at 3 7", "VE000100002", Camera(8, 1, SimColor::Bayer), "1X", 3, 7, 64, 40, 3, 64},
    {"Mono8 1X at 3 5", "VE000100002", Camera(8, 1), "1X", 3, 5, 101, 40, 3, 100},
    {"Mono8 1X3 at 4 5", "VE000100003", Camera(8, 3, SimColor::Mono, kTaps1X3), "1X3", 4, 5, 64, 40, 6, 60},
    {"Mono8 1X8 at 3 5", "VE000100004", Camera(8, 8, SimColor::Mono, kTaps1X8), "1X8", 3, 5, 100, 40, 8, 88},
};
INSTANTIATE_TEST_SUITE_P(Areas, AoiTest, ::testing::ValuesIn(kAoiCases),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

// Catches a setting that does not fit the camera and is taken (an AOI past the sensor), and a description that
// leaves nothing to capture (narrower than four pixels) that issues a read: the request is refused with its code,
// nothing reaches the board, and the board captures once the description is whole again.
TEST_F(CaptureTest, SettingOrDescriptionThatLeavesNothingToCaptureIsRefused) {
  const qxsim::SimCameraModel camera = Camera(8, 1);
  Open("VE000100002", camera);
  Describe(camera);
  Setting().Child("Camera/AoiMode").WriteString("User");
  const qxhost::Component w = Setting().Child("Camera/Aoi/W");
  const int64_t before = w.ReadInt();
  EXPECT_THROW(w.WriteInt(camera.width + 8), qxhost::HostError);
  EXPECT_EQ(w.ReadInt(), before) << "the setting keeps its value";
  Setting().Child("Camera/AoiMode").WriteString("Full");

  // Narrower than the four pixels the board transfers at least.
  for (const int width : {0, 1, 3}) {
    Description().Child("ActiveVideoAoi/W").WriteInt(width);
    EXPECT_EQ(Single(), -2142) << "width " << width << LogText();
  }
  EXPECT_TRUE(board->ParameterBlocks().empty()) << "no read was issued";
  Description().Child("ActiveVideoAoi/W").WriteInt(camera.width);
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  EXPECT_EQ(Result(nr), 0) << LogText();
  EXPECT_EQ(Image(nr), Expected(camera, static_cast<uint32_t>(Info(nr, "FrameNr")), 1, 8));
  for (int i = 0; i < 4; ++i) EXPECT_NE(Request(i).Child("State").ReadString(), "Capturing") << "request " << i;
}

} // namespace
