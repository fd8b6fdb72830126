// End-to-end tests of the software scaler and the lookup tables through the host and the driver library: each step
// switched on in a setting, an image captured from the simulated board, compared with the plain reference (a plain
// resize, a plain lookup through the tables the setting holds or a ".csv" file gave it).
// qx-test-labels: threads
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/CImageLayout2D.h"
#include "filters/format/LutChannel.h"
#include "platform/imgprim/qximgprim.h"
#include "tests/e2e/E2ECapture.h"
#include "tests/filters/format/LutReference.h"
#include "tests/filters/format/ResizeReference.h"
#include "tests/support/CaseName.h"

namespace {

using qxsim::SimColor;

// A camera whose formats the steps receive as they come from the board.
struct TSource {
  const char* serial;
  uint32_t bits;
  SimColor color;
  int format; // the setting's transfer format
  uint32_t bytesPerSample;
  uint32_t samplesPerPixel;
  std::string FormatName() const {
    return qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(format));
  }
};
const TSource kMono8{"VE000100002", 8, SimColor::Mono, qx::ibpfMono8, 1, 1};
const TSource kMono12{"VE000100002", 12, SimColor::Mono, qx::ibpfMono12, 2, 1};
const TSource kRGB888{"VC000100001", 24, SimColor::RGB, qx::ibpfRGB888Packed, 1, 3};
const TSource kRGBx888{"VC000100001", 24, SimColor::RGB, qx::ibpfRGBx888Packed, 1, 4};
const TSource kRGB101010{"VC000100001", 30, SimColor::RGB, qx::ibpfRGB101010Packed, 2, 3};

class ScalerLutTest : public qxtest::CaptureTest {
protected:
  // Opens the source's board with a camera of hashed samples (every misplaced or misweighted sample shows) and
  // selects the source's transfer format.
  qxsim::SimCameraModel OpenSource(const TSource& s) {
    qxsim::SimCameraModel camera;
    camera.name = "E2E";
    camera.width = 344;
    camera.height = 98;
    camera.bitsPerPixel = s.bits;
    camera.pixelsPerClock = 1;
    camera.color = s.color;
    camera.pattern = qxsim::kPatternHash;
    camera.framePeriodUs = 2000;
    Open(s.serial, camera);
    Describe(camera);
    Setting().Child("Camera/PixelFormat").WriteString(s.FormatName());
    return camera;
  }
  // Captures one image: its request number, with the camera's own image of that frame as `captured`.
  int CaptureImage(const qxsim::SimCameraModel& camera, const TSource& s, std::vector<uint8_t>& captured) {
    const int nr = Capture();
    EXPECT_GE(nr, 0) << LogText();
    if (nr < 0) return nr;
    EXPECT_EQ(Result(nr), 0) << LogText();
    EXPECT_EQ(Request(nr).Child("Image/PixelFormat").ReadString(), s.FormatName());
    const auto frame = static_cast<uint32_t>(Info(nr, "FrameNr"));
    captured = Expected(camera, frame, s.bytesPerSample, s.bits / (s.color == SimColor::RGB ? 3 : 1), s.samplesPerPixel);
    return nr;
  }
  const uint8_t* Data(int nr) const {
    return static_cast<const uint8_t*>(PointerValue(Request(nr).Child("Image/Data")));
  }
  qxhost::Component Lut(const std::string& path) const {
    return Setting().Child("ImageProcessing/LUTOperations/" + path);
  }
  qxhost::Component Channel(int table, const std::string& entry) const {
    return Lut("LUTs/LUT-" + std::to_string(table) + "/" + entry);
  }
  static std::vector<int64_t> Ints(const std::vector<int>& values) { return {values.begin(), values.end()}; }
  // The captured image as the lookup reference takes it.
  static qxtest::TTestImage TestImage(const qxsim::SimCameraModel& camera, const TSource& s, std::vector<uint8_t> bytes) {
    qxtest::TTestImage image;
    image.width = static_cast<int>(camera.width);
    image.height = static_cast<int>(camera.height);
    image.sampleBytes = static_cast<int>(s.bytesPerSample * s.samplesPerPixel);
    image.pitch = int64_t(image.width) * image.sampleBytes;
    image.bytes = std::move(bytes);
    return image;
  }
  // Expects the delivered image of request `nr` to be `expected` byte for byte.
  void ExpectImage(int nr, const qxtest::TTestImage& expected, const std::vector<uint8_t>& captured) {
    ASSERT_NE(expected.bytes, captured) << "the tables change nothing";
    const uint8_t* pData = Data(nr);
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(Request(nr).Child("Image/Width").ReadInt(), expected.width);
    EXPECT_EQ(Request(nr).Child("Image/Height").ReadInt(), expected.height);
    std::string difference;
    EXPECT_TRUE(qxtest::SamePixels(expected, pData, Request(nr).Child("Image/LinePitch").ReadInt(), difference))
        << difference;
  }
};

// ---- the software scaler

struct TScalerCase {
  TSource source;
  const char* interpolation; // "ScalerInterpolationMode"
  int width;                 // "ImageWidth"
  int height;                // "ImageHeight"
  std::string Name() const {
    return source.FormatName() + " " + interpolation + " to " + std::to_string(width) + "x" + std::to_string(height);
  }
  int Code() const {
    const std::string mode = interpolation;
    return mode == "NearestNeighbor" ? qx::ip::InterNearest : mode == "Linear" ? qx::ip::InterLinear : qx::ip::InterCubic;
  }
};
std::ostream& operator<<(std::ostream& out, const TScalerCase& c) { return out << c.Name(); }

class ScalerE2E : public ScalerLutTest, public ::testing::WithParamInterface<TScalerCase> {};

// Catches a scaler that the setting does not switch on, another size or interpolation than the setting's, a format
// changed on the way, and samples taken from the wrong place or plane: exact for nearest neighbour, within one
// level for linear and cubic, whose rounding the resize primitives fix (the filter promises no more).
TEST_P(ScalerE2E, ScalesTheCapturedImage) {
  const TScalerCase& c = GetParam();
  const qxsim::SimCameraModel camera = OpenSource(c.source);
  const qxhost::Component destination = Setting().Child("ImageDestination");
  destination.Child("ScalerMode").WriteString("On");
  destination.Child("ScalerInterpolationMode").WriteString(c.interpolation);
  destination.Child("ImageWidth").WriteInt(c.width);
  destination.Child("ImageHeight").WriteInt(c.height);
  std::vector<uint8_t> captured;
  const int nr = CaptureImage(camera, c.source, captured);
  ASSERT_GE(nr, 0);
  const qxhost::Component buffer = Request(nr).Child("Image");
  ASSERT_EQ(buffer.Child("Width").ReadInt(), c.width);
  ASSERT_EQ(buffer.Child("Height").ReadInt(), c.height);
  const uint8_t* pData = Data(nr);
  ASSERT_NE(pData, nullptr);
  const int64_t noPlanes[3] = {};
  const int64_t pixelBytes = c.source.bytesPerSample * c.source.samplesPerPixel;
  const std::vector<qxtest::TPlaneView> in =
      qxtest::ResizePlanesOf(c.source.format, captured.data(), pixelBytes * camera.width, int(camera.width),
                             int(camera.height), noPlanes);
  const std::vector<qxtest::TPlaneView> out = qxtest::ResizePlanesOf(
      c.source.format, pData, buffer.Child("LinePitch").ReadInt(), c.width, c.height, noPlanes);
  EXPECT_LE(qxtest::LargestResizeDifference(in, out, c.Code()), c.Code() == qx::ip::InterNearest ? 0 : 1);
  EXPECT_EQ(Unlock(nr), 0);
}

// Down, up and mixed (wider and lower) for each interpolation, 8- and 16-bit samples, one, three and four per pixel.
const TScalerCase kScalerCases[] = {
    {kMono8, "NearestNeighbor", 128, 48},     {kMono8, "Linear", 688, 196},       {kMono8, "Cubic", 500, 72},
    {kRGB888, "Linear", 200, 64},             {kRGB888, "Cubic", 516, 152},       {kRGB888, "NearestNeighbor", 1032, 300},
    {kRGBx888, "Linear", 256, 148},           {kMono12, "NearestNeighbor", 700, 200}, {kMono12, "Linear", 172, 52},
    {kMono12, "Cubic", 400, 148},             {kRGB101010, "Linear", 516, 64},
};
INSTANTIATE_TEST_SUITE_P(Sizes, ScalerE2E, ::testing::ValuesIn(kScalerCases),
                         [](const auto& info) { return qx::test::CaseName(info.param.Name()); });

// ---- the lookup tables

// Catches direct values written in the setting that do not reach the filter, or a Mono8 image mapped otherwise
// than value by value.
TEST_F(ScalerLutTest, DirectTableMapsTheCapturedImage) {
  const qxsim::SimCameraModel camera = OpenSource(kMono8);
  Lut("LUTEnable").WriteString("On");
  Lut("LUTMode").WriteString("Direct");
  qxtest::TLutTableCase tables[4];
  for (int v = 0; v < 256; ++v) tables[0].values.push_back((v * 7 + 13) % 256);
  Channel(0, "DirectValues").WriteInts(Ints(tables[0].values));
  std::vector<uint8_t> captured;
  const int nr = CaptureImage(camera, kMono8, captured);
  ASSERT_GE(nr, 0);
  const qxtest::TTestImage image = TestImage(camera, kMono8, captured);
  ExpectImage(nr, qxtest::ReferenceLutImage(image, qxtest::LutFormatOf(kMono8.format), qx::lmDirect, 0, tables), captured);
  EXPECT_EQ(Unlock(nr), 0);
}

// Catches value pairs of the three colour tables swapped or taken for other samples (red, green and blue through
// tables 1, 2 and 3), and interpolation between them other than the straight line.
TEST_F(ScalerLutTest, InterpolatedTablesMapTheColours) {
  const qxsim::SimCameraModel camera = OpenSource(kRGB888);
  Lut("LUTEnable").WriteString("On");
  Lut("LUTMode").WriteString("Interpolated");
  Lut("LUTInterpolationMode").WriteString("Linear");
  qxtest::TLutTableCase tables[4];
  for (int t = 1; t < 4; ++t) {
    tables[t] = {{255, 30 * t, 128 + 40 * t, 0}, {0, 60 + 10 * t, 200 - 20 * t, 255}};
    Channel(t, "ValueCount").WriteInt(4);
    Channel(t, "InputValues").WriteInts(Ints(tables[t].levels));
    Channel(t, "OutputValues").WriteInts(Ints(tables[t].values));
  }
  std::vector<uint8_t> captured;
  const int nr = CaptureImage(camera, kRGB888, captured);
  ASSERT_GE(nr, 0);
  const qxtest::TTestImage image = TestImage(camera, kRGB888, captured);
  ExpectImage(nr,
              qxtest::ReferenceLutImage(image, qxtest::LutFormatOf(kRGB888.format), qx::lmInterpolated, qx::liLinear,
                                        tables),
              captured);
  EXPECT_EQ(Unlock(nr), 0);
}

// Catches a gamma curve computed for another depth than the 12-bit mapping, or a 16-bit sample looked up through
// the wrong table entry.
TEST_F(ScalerLutTest, GammaTableMapsTwelveBitSamples) {
  const qxsim::SimCameraModel camera = OpenSource(kMono12);
  Lut("LUTEnable").WriteString("On");
  Lut("LUTMappingSoftware").WriteString("12To12");
  Lut("LUTMode").WriteString("Gamma");
  Channel(0, "Gamma").WriteDouble(0.45);
  Channel(0, "GammaAlpha").WriteDouble(0.05);
  qxtest::TLutTableCase tables[4];
  tables[0].values = qxtest::PlainGamma(0.45, 0.05, 4096, 4095);
  std::vector<uint8_t> captured;
  const int nr = CaptureImage(camera, kMono12, captured);
  ASSERT_GE(nr, 0);
  const qxtest::TTestImage image = TestImage(camera, kMono12, captured);
  ExpectImage(nr, qxtest::ReferenceLutImage(image, qxtest::LutFormatOf(kMono12.format), qx::lmGamma, 0, tables),
              captured);
  EXPECT_EQ(Unlock(nr), 0);
}

struct TImportCase {
  const char* name;
  TSource source;
  const char* mapping;       // "LUTMappingSoftware"
  const char* mode;          // "LUTMode"
  const char* interpolation; // "LUTInterpolationMode"
  int lutMode;
  int lutInterpolation;
  int tableSize;
};
std::ostream& operator<<(std::ostream& out, const TImportCase& c) { return out << c.name; }

class LutImportE2E : public ScalerLutTest, public ::testing::WithParamInterface<TImportCase> {};

// Catches a ".csv" table that "Import@i" reads but the next captured image is not mapped through: one value a line
// ("Direct", the separators of either kind) or input;output pairs ("Interpolated").
TEST_P(LutImportE2E, ImportedTableMapsTheCapturedImage) {
  const TImportCase& c = GetParam();
  const qxsim::SimCameraModel camera = OpenSource(c.source);
  Lut("LUTEnable").WriteString("On");
  Lut("LUTMappingSoftware").WriteString(c.mapping);
  Lut("LUTMode").WriteString(c.mode);
  Lut("LUTInterpolationMode").WriteString(c.interpolation);
  const int top = c.tableSize - 1;
  qxtest::TLutTableCase tables[4];
  std::ostringstream text;
  if (c.lutMode == qx::lmDirect) {
    for (int v = 0; v < c.tableSize; ++v) {
      tables[0].values.push_back(top - (v * 3) % c.tableSize);
      text << tables[0].values.back() << (v % 2 ? "\r\n" : "\n");
    }
  } else {
    tables[0] = {{top, 3000, 1200, 0}, {0, 1000, 2500, top}}; // a falling curve that stays inside 0..top
    for (size_t k = 0; k < tables[0].levels.size(); ++k) {
      text << tables[0].levels[k] << (k % 2 ? "," : ";") << tables[0].values[k] << "\n";
    }
  }
  const std::filesystem::path file = std::filesystem::path(root.Root()) / "table.csv";
  std::ofstream(file) << text.str();
  Channel(0, "FileName").WriteString(file.string());
  ASSERT_EQ(Channel(0, "Import@i").Call(), 0) << LogText();
  std::vector<uint8_t> captured;
  const int nr = CaptureImage(camera, c.source, captured);
  ASSERT_GE(nr, 0);
  const qxtest::TTestImage image = TestImage(camera, c.source, captured);
  ExpectImage(nr,
              qxtest::ReferenceLutImage(image, qxtest::LutFormatOf(c.source.format), c.lutMode, c.lutInterpolation,
                                        tables),
              captured);
  EXPECT_EQ(Unlock(nr), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LutImportE2E,
    ::testing::Values(
        TImportCase{"Mono8 direct values", kMono8, "8To8", "Direct", "Threshold", qx::lmDirect, qx::liThreshold, 256},
        TImportCase{"Mono12 cubic pairs", kMono12, "12To12", "Interpolated", "Cubic", qx::lmInterpolated, qx::liCubic,
                    4096}),
    qx::test::ByNameMember());

} // namespace
