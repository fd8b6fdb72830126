// End-to-end tests of qxgrab's capture form: its default run, the images it writes, its options and their errors.
// qx-test-labels: threads
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/simboard/SimBoardStore.h"
#include "tests/e2e/E2ECapture.h"
#include "tests/e2e/RunQxgrab.h"

namespace {

using qxtest::RunQxgrab;

class QxgrabTest : public qxtest::CaptureTest {
protected:
  // The board's camera goes to the store, where qxgrab's process finds it (a camera set on the board object lives
  // only in this process); the test's host is closed first.
  void SetBoardCamera(const std::string& serial, const qxsim::SimCameraModel& camera) {
    ASSERT_GT(host->Enumerate(), 0);
    const std::shared_ptr<qxsim::SimBoard> stored = Board(serial);
    ASSERT_NE(stored, nullptr);
    qxos::RegKey key;
    ASSERT_EQ(qxos::RegKey(qxos::RegRoot::LocalMachine).Open(stored->RegistryKey(), key), qxos::kErrorSuccess);
    qxsim::StoreBoardCamera(key, 0, camera);
    host.reset();
  }
  std::string Folder() const { return root.Root(); }
  // Runs qxgrab with these arguments and gives the bytes of the first request's file and its frame number.
  std::string FirstImageFile(const std::string& arguments, uint32_t* frame) const {
    int status = -1;
    const std::string output = RunQxgrab(arguments, &status, Folder());
    EXPECT_EQ(status, 0) << output;
    // The first request's line: image, request, result, code, frame, time stamp, file.
    std::istringstream lines(output.substr(output.find("file\n") + 5));
    int image = -1, request = -1;
    std::string result, code, file;
    int64_t timeStamp = 0;
    lines >> image >> request >> result >> code >> *frame >> timeStamp >> file;
    EXPECT_EQ(result, "OK") << output;
    std::ifstream in(std::filesystem::path(Folder()) / file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

// Catches a default run (the README's main job) that does not open the first board, loses a request, writes no
// files or prints no statistics.
TEST_F(QxgrabTest, DefaultRunCapturesTenImagesFromTheFirstBoard) {
  host.reset();
  int status = -1;
  const std::string output = RunQxgrab("", &status, Folder());
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("from VC000100001"), std::string::npos) << output;
  EXPECT_NE(output.find("10 of 10 request(s) came back, 0 without an image"), std::string::npos) << output;
  EXPECT_NE(output.find("FrameCount               10\n"), std::string::npos) << output;
  EXPECT_NE(output.find("ErrorCount               0\n"), std::string::npos) << output;
  // Times are printed to six significant digits, not as the 17 of a double's round trip.
  const size_t capture = output.find("CaptureTime_s ");
  ASSERT_NE(capture, std::string::npos) << output;
  const std::string captureLine = output.substr(capture, output.find('\n', capture) - capture);
  EXPECT_LE(captureLine.size(), std::string("CaptureTime_s            0.0123456e-05").size()) << captureLine;
  const std::filesystem::path images = std::filesystem::path(Folder()) / "qxgrab-images";
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(images)) files += entry.path().extension() == ".png";
  EXPECT_EQ(files, 10u);
}

// Catches an HD-SDI board whose requests fail (no parameter block, no memory for the requests in flight): its
// default run captures every image.
TEST_F(QxgrabTest, HDSDIBoardCapturesEveryImage) {
  host.reset();
  int status = -1;
  const std::string output = RunQxgrab("--board VS000100005 --no-save", &status, Folder());
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("10 of 10 request(s) came back, 0 without an image"), std::string::npos) << output;
  EXPECT_NE(output.find("ErrorCount               0\n"), std::string::npos) << output;
}

// Catches a written image that is not the camera's pixels: samples swapped, narrowed, rows shifted or cut.
TEST_F(QxgrabTest, WrittenImageIsTheCamerasPixels) {
  qxsim::SimCameraModel camera;
  camera.width = 344;
  camera.height = 98;
  camera.bitsPerPixel = 12;
  SetBoardCamera("VE000100002", camera);
  uint32_t frame = 0;
  const std::string bytes = FirstImageFile("--board VE000100002 --count 2 --width 344 --height 98 --pixel-format Mono16 "
                                           "--set CameraDescriptions/CameraLink_Generic/BitsPerPixel=12",
                                           &frame);
  const std::string header = "P5\n344 98\n65535\n";
  ASSERT_EQ(bytes.substr(0, header.size()), header);
  const std::vector<uint8_t> expected = Expected(camera, frame, 2, 12);
  ASSERT_EQ(bytes.size(), header.size() + expected.size());
  size_t wrong = 0;
  for (size_t i = 0; i < expected.size(); i += 2) {
    // The file's samples are big endian, the buffer's little endian.
    wrong += static_cast<uint8_t>(bytes[header.size() + i]) != expected[i + 1] ||
             static_cast<uint8_t>(bytes[header.size() + i + 1]) != expected[i];
  }
  EXPECT_EQ(wrong, 0u) << "of " << expected.size() / 2 << " samples, frame " << frame;
}

// Catches a colour file whose red and blue are exchanged: RGB121212Packed holds blue, green, red, and the file takes
// red first.
TEST_F(QxgrabTest, AColourFileTakesRedFirst) {
  qxsim::SimCameraModel camera;
  camera.width = 344;
  camera.height = 98;
  camera.bitsPerPixel = 36;
  camera.color = qxsim::SimColor::RGB;
  SetBoardCamera("VC000100001", camera);
  uint32_t frame = 0;
  const std::string bytes =
      FirstImageFile("--board VC000100001 --count 1 --width 344 --height 98 --pixel-format RGB121212Packed "
                     "--set CameraDescriptions/CameraLink_Generic/Format=RGB "
                     "--set CameraDescriptions/CameraLink_Generic/BitsPerPixel=36",
                     &frame);
  ASSERT_EQ(bytes.substr(0, 10), "P6\n344 98\n");
  const size_t start = bytes.find('\n', 10) + 1;
  ASSERT_EQ(bytes.size(), start + size_t(344) * 98 * 6);
  size_t wrong = 0;
  for (uint32_t y = 0; y < camera.height; ++y)
    for (uint32_t x = 0; x < camera.width; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        const size_t at = start + (size_t(y) * camera.width + x) * 6 + 2 * c;
        const uint32_t sample = uint32_t(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]);
        wrong += sample != qxsim::SimPixelValue(camera.pattern, x, y, frame, c, 12);
      }
  EXPECT_EQ(wrong, 0u) << "frame " << frame;
}

struct WrongArgument {
  const char* arguments;
  int status;
  const char* message;
};

// Catches a wrong option or value that is taken, or refused without saying what was wrong or with status 0.
TEST_F(QxgrabTest, WrongOptionsAndValuesAreNamedAndFail) {
  host.reset();
  const WrongArgument cases[] = {
      {"--count 0", 2, "option --count: '0' is not a whole number from 1"},
      {"--count", 2, "option --count needs a value (N)"},
      {"--aoi 1,2,3", 2, "option --aoi: '1,2,3' is not X,Y,W,H"},
      {"--no-save=1", 2, "option --no-save takes no value"},
      {"--frobnicate", 2, "unknown option '--frobnicate'"},
      {"--board XX0000 --no-save", 1, "XX0000"},
      {"--pixel-format Purple --no-save", 1, "--pixel-format (ImagingSubsystem/Setting/Base/Camera/PixelFormat = Purple)"},
      {"--set System/Nothing=1 --no-save", 1, "--set (System/Nothing = 1)"},
  };
  for (const WrongArgument& c : cases) {
    int status = -1;
    const std::string output = RunQxgrab(c.arguments, &status, Folder(), true);
    EXPECT_EQ(status, c.status) << c.arguments << "\n" << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.arguments << "\n" << output;
  }
  int status = -1;
  const std::string help = RunQxgrab("--help", &status);
  EXPECT_EQ(status, 0);
  for (const char* option : {"--list ", "--board SERIAL", "--count N", "--requests N", "--timeout MS", "--camera NAME",
                             "--width W", "--height H", "--pixel-format NAME", "--aoi X,Y,W,H", "--set PATH=VALUE",
                             "--output DIR", "--no-save", "--tree", "--driver LIBRARY", "--verbose"}) {
    const size_t at = help.find(std::string("\n  ") + option);
    ASSERT_NE(at, std::string::npos) << option << "\n" << help;
    const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(" ["), std::string::npos) << "no default: " << line;
  }
}

} // namespace
