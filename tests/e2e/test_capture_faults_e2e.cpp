// End-to-end tests of the capture road's faults through the host and the driver library: every kernel result and
// I/O error reaches its request, time-outs, aborts and a close with requests everywhere answer each request once.
// qx-test-labels: threads
#include <algorithm>
#include <ostream>

#include "platform/os/QxErrors.h"
#include "platform/simboard/VantikorKernelInterface.h"
#include "tests/e2e/E2ECapture.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::CaptureTest;

qxsim::SimCameraModel SmallCamera() {
  qxsim::SimCameraModel camera;
  camera.width = 344;
  camera.height = 98;
  camera.framePeriodUs = 2000;
  return camera;
}

class CaptureFaultTest : public CaptureTest {
protected:
  void OpenSmall(const char* serial = "VE000100002") {
    camera = SmallCamera();
    Open(serial, camera);
    Describe(camera);
  }
  // One more request captures the camera's pixels: the fault left nothing behind.
  void ExpectNextRequestWorks() {
    const int nr = Capture();
    ASSERT_GE(nr, 0) << LogText();
    EXPECT_EQ(Result(nr), 0) << LogText();
    EXPECT_EQ(Image(nr), Expected(camera, static_cast<uint32_t>(Info(nr, "FrameNr")), 1, 8));
    EXPECT_EQ(Unlock(nr), 0);
  }
  qxhost::Component Statistic(const char* name) const { return driverData.Child(std::string("Statistics/") + name); }

  qxsim::SimCameraModel camera;
};

struct KernelFault {
  const char* name;
  bool ioError;     // an I/O error of the read instead of a kernel result
  uint32_t code;    // the kernel result or the I/O error
  const char* result;
};

std::ostream& operator<<(std::ostream& out, const KernelFault& f) { return out << f.name; }

class KernelFaultTest : public CaptureFaultTest, public ::testing::WithParamInterface<KernelFault> {};

// Catches a kernel result or read error that is reported as success or as another result, a request that does not
// come back after one, and a fault that spoils the next request.
TEST_P(KernelFaultTest, ReachesTheRequestAsItsResultAndTheNextRequestWorks) {
  const KernelFault& f = GetParam();
  OpenSmall();
  if (f.ioError) {
    board->InjectIoError(f.code);
  } else {
    board->InjectKernelResult(f.code);
  }
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  EXPECT_EQ(Request(nr).Child("Result").ReadString(), f.result) << LogText();
  EXPECT_EQ(Unlock(nr), 0);
  ExpectNextRequestWorks();
  EXPECT_EQ(Statistic("ErrorCount").ReadInt(), 1);
}

const KernelFault kKernelFaults[] = {
    {"board time-out", false, vantikor::kResultTimeout, "Timeout"},
    {"transfer aborted", false, vantikor::kResultAborted, "Request aborted"},
    {"transfer cancelled", false, vantikor::kResultCancelled, "Error"},
    {"FIFO overflow", false, vantikor::kResultFifoOverflow, "Frame corrupt"},
    {"scatter-gather list", false, vantikor::kResultScatterGather, "Not enough memory for the requested image"},
    {"no start code", false, vantikor::kResultNoStartCode, "Error"},
    {"unknown kernel result", false, 0x1234, "Error"},
    {"I/O error", true, qxos::kErrorGenFailure, "Error"},
    {"read aborted", true, qxos::kErrorOperationAborted, "Request aborted"},
};
INSTANTIATE_TEST_SUITE_P(Faults, KernelFaultTest, ::testing::ValuesIn(kKernelFaults),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

// The result area of a read as the kernel writes it: the count entry first, then the given entries.
std::vector<uint8_t> ResultArea(uint32_t firstTag, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  std::vector<vantikor::KernelMessageEntry> area(vantikor::kResultEntryCount);
  area[0].SetValue(firstTag, static_cast<uint32_t>(entries.size() + 1));
  for (size_t i = 0; i < entries.size(); ++i) area[i + 1].SetValue(entries[i].first, entries[i].second);
  const auto* bytes = reinterpret_cast<const uint8_t*>(area.data());
  return std::vector<uint8_t>(bytes, bytes + vantikor::kResultAreaSize);
}

// Catches a result area without its time-stamp and frame entries that writes -1 (or anything) into the request's
// values, and an area without its count entry that is taken as a success.
TEST_F(CaptureFaultTest, ResultAreaWithoutAnEntryKeepsTheRequestsValue) {
  OpenSmall();
  SetRequestCount(1);
  const int first = Capture();
  ASSERT_EQ(first, 0) << LogText();
  const int64_t frame = Info(first, "FrameNr"), timeStamp = Info(first, "TimeStamp_us");
  ASSERT_GE(frame, 0);
  ASSERT_GT(timeStamp, 0);
  ASSERT_EQ(Unlock(first), 0);

  board->InjectResultArea(ResultArea(vantikor::result::Count, {{vantikor::result::KernelResult, 0}}));
  const int second = Capture();
  ASSERT_EQ(second, 0) << LogText();
  EXPECT_EQ(Request(second).Child("Result").ReadString(), "OK");
  EXPECT_EQ(Info(second, "FrameNr"), frame) << "no frame number entry";
  EXPECT_EQ(Info(second, "TimeStamp_us"), timeStamp) << "no time-stamp entries";
  ASSERT_EQ(Unlock(second), 0);

  board->InjectResultArea(ResultArea(vantikor::result::KernelResult, {{vantikor::result::KernelResult, 0}}));
  const int third = Capture();
  ASSERT_EQ(third, 0) << LogText();
  EXPECT_EQ(Request(third).Child("Result").ReadString(), "Error") << "an area without its count entry";
  ASSERT_EQ(Unlock(third), 0);
  ExpectNextRequestWorks();
}

struct StoppedFrame {
  const char* name;
  uint32_t pixelsPerClock, tapsY;
  const char* tapsYName;
};
std::ostream& operator<<(std::ostream& out, const StoppedFrame& f) { return out << f.name; }

class StoppedFrameTest : public CaptureFaultTest, public ::testing::WithParamInterface<StoppedFrame> {
protected:
  // One request whose frame the board sends when its read is pending (the frame's triggers).
  int CaptureStepped() {
    const int nr = Single();
    EXPECT_GE(nr, 0) << LogText();
    EXPECT_TRUE(AwaitPendingReads(1));
    board->StepFrames(1);
    EXPECT_EQ(WaitFor(), nr) << LogText();
    EXPECT_EQ(Result(nr), 0) << LogText();
    return nr;
  }
};

// Catches a frame ended by its stop trigger whose image is not the lines the board transferred: a whole frame of a
// camera that sends two lines per transfer line cut to half its lines (its room and its height counted in the
// wrong lines), and a frame stopped inside a line whose image takes that line in although the rest of it was never
// transferred and holds whatever the memory held before (an earlier image). The image ends after the last whole
// line transferred and holds the camera's lines up to there.
TEST_P(StoppedFrameTest, ImageHoldsTheWholeLinesTransferred) {
  const StoppedFrame& f = GetParam();
  camera = SmallCamera();
  camera.pixelsPerClock = f.pixelsPerClock;
  camera.tapsY = f.tapsY;
  Open("VE000100002", camera);
  Describe(camera, "1X", f.tapsYName);
  SetRequestCount(1);
  const qxhost::Component triggers = Setting().Child("Camera/TriggerControls");
  triggers.Child("FrameStart/TriggerMode").WriteString("On");
  triggers.Child("FrameStop/TriggerMode").WriteString("On");
  board->SetManualFrames(true);
  const int whole = CaptureStepped();
  EXPECT_EQ(Request(whole).Child("Image/Height").ReadInt(), camera.height) << "every line transferred";
  auto frame = static_cast<uint32_t>(Info(whole, "FrameNr"));
  EXPECT_TRUE(Image(whole) == Expected(camera, frame, 1, 8));
  ASSERT_EQ(Unlock(whole), 0);

  using namespace vantikor::result;
  const uint32_t transferLine = camera.width * (f.tapsY == qxsim::kTaps1Y ? 1 : 2);
  for (const uint32_t partial : {1u, transferLine / 2, transferLine - 1}) {
    const uint32_t lines = 40;
    board->InjectResultArea(ResultArea(Count, {{KernelResult, 0},
                                               {FrameNumber, ++frame},
                                               {BytesTransferred, lines * camera.width + partial}}));
    const int nr = CaptureStepped();
    EXPECT_EQ(Request(nr).Child("Image/Height").ReadInt(), lines) << partial << " bytes of the next transfer line";
    std::vector<uint8_t> expected = Expected(camera, frame, 1, 8);
    expected.resize(size_t(lines) * camera.width);
    EXPECT_TRUE(Image(nr) == expected) << partial << " bytes of the next transfer line";
    ASSERT_EQ(Unlock(nr), 0);
  }
}

const StoppedFrame kStoppedFrames[] = {
    {"one line per transfer line", 1, qxsim::kTaps1Y, "1Y"},
    {"two lines per transfer line", 2, qxsim::kTaps1Y2, "1Y2"},
};
INSTANTIATE_TEST_SUITE_P(Geometries, StoppedFrameTest, ::testing::ValuesIn(kStoppedFrames),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

// Catches a parameter block written past a buffer too small for it: the request is refused with its result (the
// image and its result area hold fewer bytes than the block), comes back, and a larger image works afterwards.
TEST_F(CaptureFaultTest, ImageTooSmallForTheParameterBlockIsRefused) {
  OpenSmall();
  Setting().Child("Camera/AoiMode").WriteString("User");
  for (const auto& [name, value] : {std::pair{"X", 0}, {"Y", 0}, {"W", 8}, {"H", 2}})
    Setting().Child(std::string("Camera/Aoi/") + name).WriteInt(value);
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  EXPECT_EQ(Request(nr).Child("Result").ReadString(), "Not enough memory for the requested image") << LogText();
  EXPECT_EQ(Unlock(nr), 0);
  EXPECT_TRUE(board->ParameterBlocks().empty()) << "no read was issued";
  Setting().Child("Camera/AoiMode").WriteString("Full");
  ExpectNextRequestWorks();
}

// Catches a request that never comes back when the camera sends nothing, or comes back with another result, and a
// time-out that leaves the board unable to capture.
TEST_F(CaptureFaultTest, CameraThatSendsNothingTimesTheRequestOut) {
  OpenSmall();
  Setting().Child("Camera/ImageRequestTimeout_ms").WriteInt(100);
  board->SetCameraRunning(false);
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  EXPECT_EQ(Request(nr).Child("Result").ReadString(), "Timeout");
  EXPECT_EQ(Unlock(nr), 0);
  EXPECT_EQ(Statistic("TimedOutRequestsCount").ReadInt(), 1);
  board->SetCameraRunning(true);
  ExpectNextRequestWorks();
}

// Catches a reset that loses a request in the device or in the queue, answers one twice, or leaves the board
// unable to capture.
TEST_F(CaptureFaultTest, ResetAnswersEveryRequestInTheDeviceAndQueued) {
  OpenSmall();
  SetRequestCount(6);
  board->SetManualFrames(true);
  for (int i = 0; i < 6; ++i) ASSERT_GE(Single(), 0) << LogText();
  ASSERT_EQ(Call("ImageRequestReset@iii", {0, 0}), 0);
  std::vector<int> back;
  for (int nr = WaitFor(500); nr >= 0; nr = WaitFor(500)) {
    back.push_back(nr);
    EXPECT_EQ(Request(nr).Child("Result").ReadString(), "Request aborted") << "request " << nr;
    EXPECT_EQ(Unlock(nr), 0);
  }
  std::sort(back.begin(), back.end());
  // A reset returns queued requests to the application's result queue only when they were in the device; the
  // others go back to idle. Either way no request is answered twice and none stays busy.
  EXPECT_EQ(std::adjacent_find(back.begin(), back.end()), back.end());
  for (int nr = 0; nr < 6; ++nr) EXPECT_EQ(Request(nr).Child("State").ReadString(), "Idle") << "request " << nr;
  board->SetManualFrames(false);
  ExpectNextRequestWorks();
}

// Catches a close that hangs, crashes or leaks (AddressSanitizer's leak check) while requests wait in the queue,
// in the device and in the result queue.
TEST_F(CaptureFaultTest, CloseWithRequestsEverywhereReturnsEachAndLeavesNothing) {
  OpenSmall();
  SetRequestCount(8);
  board->SetManualFrames(true);
  for (int i = 0; i < 8; ++i) ASSERT_GE(Single(), 0) << LogText();
  ASSERT_TRUE(AwaitPendingReads(8));
  board->StepFrames(2);  // two in the result queue, the rest in the device
  host->Close(driverData);
  driverData = qxhost::Component(QXP_INVALID_HANDLE);
  EXPECT_EQ(board->PendingReads(), 0u) << "a read left in the board";
  // The board opens again and captures.
  driverData = host->Open(host->Device("VE000100002"));
  Describe(camera);
  board->SetManualFrames(false);
  ExpectNextRequestWorks();
}

struct RefusedBoard {
  const char* name;
  uint32_t firmware; // 0: the default set's
  bool failBoot;
  bool unplug;       // the board goes after the enumeration published it
  int code;
};

std::ostream& operator<<(std::ostream& out, const RefusedBoard& r) { return out << r.name; }

class RefusedBoardTest : public CaptureTest, public ::testing::WithParamInterface<RefusedBoard> {};

// Catches a board that opens although it cannot capture (its processor does not boot, its firmware is too old, its
// kernel device is gone), a refusal with another code, and a refusal that leaves a thread running on what it tore
// down (ThreadSanitizer, AddressSanitizer) or keeps the next board from opening.
TEST_P(RefusedBoardTest, IsRefusedWithItsCodeAndLeavesNothingRunning) {
  const RefusedBoard& r = GetParam();
  auto& sim = qxsim::SimKernelDriver::Instance();
  ASSERT_GT(host->Enumerate(), 0);
  std::string serial = "VE000100002";
  if (r.firmware != 0) {
    qxsim::SimBoardConfig config = Board(serial)->Config();
    config.identity.serial = serial = "VE000900009";
    config.identity.firmwareVersion = r.firmware;
    sim.AddBoard(config);
    ASSERT_GT(host->Enumerate(), 0);
  }
  const std::shared_ptr<qxsim::SimBoard> refused = Board(serial);
  ASSERT_NE(refused, nullptr);
  refused->SetFailBoot(r.failBoot);
  if (r.unplug) {
    for (size_t i = 0; i < sim.BoardCount(); ++i)
      if (sim.Board(i) == refused) sim.RemoveBoard(i);
  }
  try {
    host->Open(host->Device(serial));
    ADD_FAILURE() << "opened";
  } catch (const qxhost::HostError& e) {
    EXPECT_EQ(e.Code(), r.code) << e.what() << LogText();
  }
  Open("VE000100004", SmallCamera());
  Describe(SmallCamera());
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  EXPECT_EQ(Result(nr), 0);
}

const RefusedBoard kRefusedBoards[] = {
    {"processor does not boot", 0, true, false, -2103},
    {"firmware 53", 53, false, false, -2103},
    {"kernel device gone", 0, false, true, -2104},
};
INSTANTIATE_TEST_SUITE_P(Boards, RefusedBoardTest, ::testing::ValuesIn(kRefusedBoards),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

} // namespace
