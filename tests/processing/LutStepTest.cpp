// The lookup-table step through the driver core: its lists, every mode per format, the per-setting cache, the import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "driver/CProcHead.h"
#include "filters/sensor/TapReadout.h"
#include "platform/host/HostComponent.h"
#include "processing/CImageProcFuncLUT.h"
#include "tests/filters/format/LutReference.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::PlainGamma;
using qxtest::TLutFormat;
using qxtest::TLutTableCase;
using qxtest::TTestImage;

class LutStepTest : public qxtest::ProcessingTest {
protected:
  CCompHandle Ops(const std::string& entry) const { return BaseImageProcessing("LUTOperations/" + entry); }
  CCompHandle Channel(int c, const std::string& entry) const {
    return Ops("LUTs/LUT-" + std::to_string(c) + "/" + entry);
  }
  // Captures `image` in `format` and returns the delivered image (the request unlocked again).
  TTestImage CaptureOne(int format, const TTestImage& image) {
    Capture()->Deliver(qxtest::TTapSortCase{1, qx::tgx1X, qx::tgy1Y, format}, image);
    const int queued = Single();
    EXPECT_GE(queued, 0);
    const int n = WaitFor(30000);
    EXPECT_EQ(n, queued);
    TTestImage out = image;
    const std::string entry = "ImagingSubsystem/Requests/Entry " + std::to_string(n);
    EXPECT_EQ(Find(entry + "/Result").ReadInt(), qx::rrOK);
    const auto* pData = static_cast<const uint8_t*>(Find(entry + "/Image/Data").ReadPointer());
    const int pitch = Find(entry + "/Image/LinePitch").ReadInt();
    if (pData) {
      for (int y = 0; y < image.height; ++y) {
        std::memcpy(out.Pixel(0, y), pData + int64_t(y) * pitch, size_t(image.width) * image.sampleBytes);
      }
    }
    EXPECT_EQ(Unlock(n), 0);
    return out;
  }
};

// Catches lists at other places or with other entries and initial values
// than stored settings and applications expect.
TEST_F(LutStepTest, PublishesItsLists) {
  const CCompHandle ops = BaseImageProcessing("LUTOperations");
  ASSERT_TRUE(ops.IsValid());
  EXPECT_EQ(ops.GetHandle() & 0xFFFF, qx::CImageProcFuncLUT::kListPosition);
  EXPECT_EQ(Ops("LUTEnable").ReadInt(), 0);
  EXPECT_EQ(Ops("LUTMode").ReadInt(), qx::lmGamma);
  EXPECT_EQ(Ops("LUTMappingSoftware").ReadInt(), 0x80008);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Channel(c, "Gamma").ReadDouble(), 1.0);
    std::vector<int> values;
    EXPECT_EQ(Channel(c, "InputValues").ReadInts(values), (std::vector<int>{0, 255}));
    EXPECT_EQ(Channel(c, "OutputValues").ReadInts(values), (std::vector<int>{255, 0}));
    EXPECT_TRUE(Channel(c, "Import@i").IsValid());
  }
}

// Catches handlers that leave the parameters of another mode visible, or
// the direct table at another size than the mapping's.
TEST_F(LutStepTest, ShowsTheParametersOfTheMode) {
  Ops("LUTEnable").WriteInt(1);
  Ops("LUTMode").WriteInt(qx::lmDirect);
  Ops("LUTMappingSoftware").WriteInt(0x100010);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Channel(c, "DirectValues").GetIntParam(6), 65536);
    EXPECT_FALSE(qxhost::Component(Channel(c, "DirectValues").GetHandle()).IsHidden());
    EXPECT_TRUE(qxhost::Component(Channel(c, "Gamma").GetHandle()).IsHidden());
  }
  Channel(2, "ValueCount").WriteInt(5);
  std::vector<int> values;
  EXPECT_EQ(Channel(2, "InputValues").ReadInts(values).size(), 5u);
  EXPECT_EQ(Channel(1, "InputValues").ReadInts(values).size(), 2u);
}

struct TStepCase {
  int format;
  int mode;
  std::string name;
};

std::vector<TStepCase> StepCases() {
  std::vector<TStepCase> cases;
  for (const TLutFormat& f : qxtest::LutFormats()) {
    for (int mode : {qx::lmGamma, qx::lmDirect, qx::lmInterpolated}) {
      static const char* const kNames[] = {"interpolated", "gamma", "direct"};
      cases.push_back({f.format, mode,
                       qx::test::CaseName(qx::CImageLayout2D::GetPixelFormatAsString_Stripped(
                                              static_cast<qx::BufferPixelFormat>(f.format)) +
                                          " " + kNames[mode])});
    }
  }
  return cases;
}

class LutStepChain : public LutStepTest, public ::testing::WithParamInterface<TStepCase> {};

// Catches a setting's tables that reach the filter other than the
// application wrote them (gamma curves, direct values, value pairs per
// channel), channels taken in another order, and the image of the request
// mapped otherwise than by the plain lookup.
TEST_P(LutStepChain, MapsTheImageAsTheSettingSays) {
  const TStepCase& c = GetParam();
  const TLutFormat& f = qxtest::LutFormatOf(c.format);
  const int mapping = f.sampleBytes == 1 ? 0x80008 : 0x100010;
  const int n = f.sampleBytes == 1 ? 256 : 65536;
  const int m = n - 1;
  Ops("LUTEnable").WriteInt(1);
  Ops("LUTMappingSoftware").WriteInt(mapping);
  Ops("LUTMode").WriteInt(c.mode);
  Ops("LUTInterpolationMode").WriteInt(qx::liThreshold);
  TLutTableCase tables[4];
  for (int t = 0; t < 4; ++t) {
    if (c.mode == qx::lmGamma) {
      Channel(t, "Gamma").WriteDouble(0.5 + 0.4 * t);
      Channel(t, "GammaAlpha").WriteDouble(0.01 * t);
      tables[t].values = PlainGamma(0.5 + 0.4 * t, 0.01 * t, n, m);
    } else if (c.mode == qx::lmDirect) {
      for (int v = 0; v < n; ++v) tables[t].values.push_back((v * (t + 2) + 31 * t) % n);
      Channel(t, "DirectValues").WriteInts(tables[t].values);
    } else {
      tables[t] = {{m, 40 * t, m / 2 + t}, {0, n / 3 + t, m}};
      Channel(t, "ValueCount").WriteInt(3);
      Channel(t, "InputValues").WriteInts(tables[t].levels);
      Channel(t, "OutputValues").WriteInts(tables[t].values);
    }
  }
  const TTestImage image = qxtest::MakeSensorImage(23, 7, f.samplesPerPixel * f.sampleBytes, 4);
  const TTestImage expected = qxtest::ReferenceLutImage(image, f, c.mode, qx::liThreshold, tables);
  const TTestImage actual = CaptureOne(c.format, image);
  std::string difference;
  EXPECT_TRUE(qxtest::SamePixels(expected, actual.bytes.data(), actual.pitch, difference))
      << difference;
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(EveryFormatAndMode, LutStepChain, ::testing::ValuesIn(StepCases()), qx::test::ByNameMember());

// Catches one table cache for all settings: two settings with different
// gammas each get their own curve, in whatever order their requests come.
TEST_F(LutStepTest, EachSettingHasItsOwnTables) {
  const CCompHandle second = m_pDriver->CreateSetting("Second", "Base");
  Ops("LUTEnable").WriteInt(1);
  Channel(0, "Gamma").WriteDouble(2.0);
  const CCompHandle secondGamma =
      Find("ImagingSubsystem/Setting/Second/ImageProcessing/LUTOperations/LUTs/LUT-0/Gamma");
  secondGamma.WriteDouble(0.5);
  const CCompHandle control = Find("ImagingSubsystem/ImageRequestCtrl/Base/Setting");
  const TLutFormat& mono = qxtest::LutFormatOf(qx::ibpfMono8);
  const TTestImage image = qxtest::MakeSensorImage(16, 16, 1, 0);
  const TTestImage base = qxtest::ReferenceLutImage(image, mono, qx::lmGamma, 0, {{PlainGamma(2.0, 0, 256, 255), {}}, {}, {}, {}});
  const TTestImage other = qxtest::ReferenceLutImage(image, mono, qx::lmGamma, 0, {{PlainGamma(0.5, 0, 256, 255), {}}, {}, {}, {}});
  for (bool useSecond : {false, true, false, true}) {
    control.WriteInt(useSecond ? second.GetHandle() : m_pDriver->GetBaseSetting().GetHandle());
    EXPECT_EQ(CaptureOne(qx::ibpfMono8, image).bytes, (useSecond ? other : base).bytes) << useSecond;
  }
  // A change in one setting reaches only that setting.
  secondGamma.WriteDouble(2.0);
  control.WriteInt(second.GetHandle());
  EXPECT_EQ(CaptureOne(qx::ibpfMono8, image).bytes, base.bytes);
}

// Catches an empty table read past its end or applied: the image comes back
// unchanged and the log says why.
TEST_F(LutStepTest, AnEmptyTableLeavesTheImageWithALoggedError) {
  Ops("LUTEnable").WriteInt(1);
  Ops("LUTMode").WriteInt(qx::lmDirect);
  Channel(0, "DirectValues").SetValueCount(0);
  const TTestImage image = qxtest::MakeSensorImage(16, 4, 1, 0);
  EXPECT_EQ(CaptureOne(qx::ibpfMono8, image).bytes, image.bytes);
  EXPECT_NE(LogText().find("Lookup table 0 is empty"), std::string::npos);
}

struct TImportCase {
  const char* name;
  int mode;
  const char* fileName; // below the test's folder; "" for none
  const char* text;     // null: no file is written
  int result;
  std::vector<int> first;  // DirectValues[0..], or InputValues
  std::vector<int> second; // OutputValues
};

class LutImport : public LutStepTest, public ::testing::WithParamInterface<TImportCase> {};

// Catches each result code of the import, a file written into the table
// though it is refused (the table the channel had stays), and the values of
// a good file landing elsewhere than in the mode's properties.
TEST_P(LutImport, ReadsGoodFilesAndKeepsTheTableOtherwise) {
  const TImportCase& c = GetParam();
  const std::filesystem::path folder = std::filesystem::path(m_root.Root()) / "tables";
  std::filesystem::create_directories(folder);
  Ops("LUTEnable").WriteInt(1);
  Ops("LUTMode").WriteInt(c.mode);
  const std::string path = *c.fileName ? (folder / c.fileName).string() : std::string();
  if (c.text) std::ofstream(path) << c.text;
  Channel(1, "FileName").WriteString(path);
  std::vector<int> directBefore, inputsBefore, outputsBefore;
  Channel(1, "DirectValues").ReadInts(directBefore);
  Channel(1, "InputValues").ReadInts(inputsBefore);
  Channel(1, "OutputValues").ReadInts(outputsBefore);
  const int result =
      qxhost::Component(m_hDriverData)
          .Child("ImagingSubsystem/Setting/Base/ImageProcessing/LUTOperations/LUTs/LUT-1/Import@i")
          .Call({});
  EXPECT_EQ(result, c.result);
  std::vector<int> direct, inputs, outputs;
  Channel(1, "DirectValues").ReadInts(direct);
  Channel(1, "InputValues").ReadInts(inputs);
  Channel(1, "OutputValues").ReadInts(outputs);
  if (c.result != 0) {
    EXPECT_EQ(direct, directBefore);
    EXPECT_EQ(inputs, inputsBefore);
    EXPECT_EQ(outputs, outputsBefore);
  } else if (c.mode == qx::lmDirect) {
    ASSERT_EQ(direct.size(), 256u);
    EXPECT_EQ(std::vector<int>(direct.begin(), direct.begin() + long(c.first.size())), c.first);
    EXPECT_EQ(std::vector<int>(direct.begin() + long(c.first.size()), direct.end()),
              std::vector<int>(directBefore.begin() + long(c.first.size()), directBefore.end()));
  } else {
    EXPECT_EQ(Channel(1, "ValueCount").ReadInt(), static_cast<int>(c.first.size()));
    EXPECT_EQ(inputs, c.first);
    EXPECT_EQ(outputs, c.second);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LutImport,
    ::testing::Values(
        TImportCase{"good pairs", qx::lmInterpolated, "pairs.csv", "0;10\n128,200\n\n255;;5\r\n", 0, {0, 128, 255}, {10, 200, 5}},
        TImportCase{"good direct values", qx::lmDirect, "direct.CSV", "5\n6\n7\n", 0, {5, 6, 7}, {}},
        TImportCase{"gamma mode", qx::lmGamma, "pairs.csv", "0;10\n", -2136, {}, {}},
        TImportCase{"no file name", qx::lmDirect, "", nullptr, -2112, {}, {}},
        TImportCase{"not a csv file", qx::lmDirect, "direct.txt", "5\n", -2112, {}, {}},
        TImportCase{"missing file", qx::lmInterpolated, "missing.csv", nullptr, -2129, {}, {}},
        TImportCase{"short line", qx::lmInterpolated, "short.csv", "2;3\n7\n", -2035, {}, {}},
        TImportCase{"malformed number", qx::lmInterpolated, "bad.csv", "2;3\n4;x5\n", -2035, {}, {}},
        TImportCase{"value past the output range", qx::lmDirect, "big.csv", "5\n256\n", -2035, {}, {}}),
    qx::test::ByNameMember());

} // namespace
