// The HD-SDI capture node through the driver core: the board opened by the entry points with the board driver, the
// camera-information thread's start, faults and stop, and the node's records read while the thread updates them.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/simboard/VantikorKernelInterface.h"
#include "tests/sdi/HDSDINodeFixture.h"
#include "tests/support/AwaitCondition.h"

namespace qx {
namespace {

using Clock = std::chrono::steady_clock;
using test::HDSDINodeTest;
using test::kSdiSerial;

// Catches an open that waits for the information thread without limit: a first pass held up by the board lets the
// open go on after the bound with its log line, and the thread publishes once the board answers.
TEST_F(HDSDINodeTest, OpeningWaitsForTheFirstPassOnlySoLong) {
  const auto board = Board();
  board->SetControlDelay(vantikor::IoctlSpiBlockRead, CVantikorHDSDIFunc::kFirstPassTimeout_ms + 4000);
  const auto start = Clock::now();
  ASSERT_EQ(Open(), 0) << LogText();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(CVantikorHDSDIFunc::kFirstPassTimeout_ms + 3000));
  EXPECT_NE(LogText().find("did not poll the inputs within 5000 ms"), std::string::npos) << LogText();
  board->SetControlDelay(vantikor::IoctlSpiBlockRead, 0);
  EXPECT_TRUE(qxtest::AwaitCondition([&] { return node->GetVideoInputInfo(0).polled == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(node->IsInfoThreadRunning());
}

// Catches a thread that ends on the first exception of a pass (the camera list it writes is gone): the pass logs it
// and goes on, and later changes of the input are still published.
TEST_F(HDSDINodeTest, AnExceptionInAPassDoesNotEndTheThread) {
  ASSERT_EQ(Open(), 0);
  SetPeriod(10);
  const CCompHandle standard = Find("ActiveVideoArea");
  ASSERT_TRUE(qxtest::AwaitCondition([&] { return standard.ReadString() == "1920x1080_fps25_(progressive)"; },
                                     std::chrono::seconds(5)));
  Find("qxMorvaSDI").DeleteList();
  Board()->Sdi().SetSignal(0, qxsim::SimSdiSignal{true, 0});
  EXPECT_TRUE(qxtest::AwaitCondition([&] { return standard.ReadString() == "1280x720_fps60_(progressive)"; },
                                     std::chrono::seconds(5)))
      << LogText();
  EXPECT_TRUE(node->IsInfoThreadRunning());
  EXPECT_NE(LogText().find("qx::CVantikorHDSDIFunc::ThreadUpdateInfos: Exception"), std::string::npos);
}

// Catches records read while the thread replaces them (ThreadSanitizer): the application's threads take whole copies
// of consistent records while the input's standard and camera keep changing.
TEST_F(HDSDINodeTest, RecordsAreReadWholeWhileTheThreadUpdatesThem) {
  ASSERT_EQ(Open(), 0);
  SetPeriod(10);
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::atomic<int> inconsistent{0};
  std::thread reader([&] {
    while (!stop) {
      VideoStandardEntry standard;
      CameraFormatDescriptor format;
      if (node->GetAutoDetectedFormat(0, standard, format)) {
        ++answers;
        const bool hd = standard.formatName == "1920x1080_fps25_(progressive)" && standard.videoStandard == 12;
        const bool threeG = standard.formatName == "1920x1080_fps60_(progressive)" && standard.videoStandard == 13;
        if (!hd && !threeG) ++inconsistent;
      }
      const VideoInputInfo info = node->GetVideoInputInfo(0);
      if (info.cameraPresent && info.serial.empty()) ++inconsistent;
    }
  });
  const auto board = Board();
  qxsim::SimSdiCamera other;
  other.serial = "QM7654321";
  for (int i = 0; i < 6; ++i) {
    board->Sdi().SetSignal(0, qxsim::SimSdiSignal{true, i % 2 == 0 ? 43u : 13u});
    board->Sdi().SetCamera(0, i % 2 == 0 ? other : qxsim::SimSdiCamera{});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  stop = true;
  reader.join();
  EXPECT_GT(answers.load(), 0);
  EXPECT_EQ(inconsistent.load(), 0);
}

// Catches a revision read from another entry or not as its leading number, and a board below revision 0.93 that
// polls its second input (or one from it that does not).
TEST_F(HDSDINodeTest, TheRevisionDecidesWhichInputsArePolled) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(node->GetHardwareVersion(), 0.0) << "Rev1.00 does not begin with a number";
  EXPECT_EQ(node->GetVideoInputInfo(0).polled, 1);
  EXPECT_EQ(node->GetVideoInputInfo(1).polled, 0);
  VideoStandardEntry standard;
  CameraFormatDescriptor format;
  EXPECT_FALSE(node->GetAutoDetectedFormat(1, standard, format));
  Close();
  qxsim::SimBoardConfig config = Board()->Config();
  config.identity.serial = "VS000900009";
  config.identity.revision = "1.00";
  qxsim::SimKernelDriver::Instance().AddBoard(config);
  ASSERT_GT(DriverEnum(hostList.GetHandle()), 0);
  ASSERT_EQ(Open("VS000900009"), 0);
  EXPECT_EQ(node->GetHardwareVersion(), 1.0);
  EXPECT_EQ(node->GetVideoInputInfo(1).polled, 1);
  const VideoInputInfo info = node->GetVideoInputInfo(1);
  ASSERT_NE(info.formatEntry, nullptr);
  EXPECT_EQ(info.formatEntry, &node->GetSdiFormatTable().find(13)->second) << "the first mode of the standard";
  EXPECT_TRUE(info.cameraPresent);
  EXPECT_EQ(info.serial, "VS000900009-1");
}

} // namespace
} // namespace qx
