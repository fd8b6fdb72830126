// The colour-twist step through the driver core: its list, the combined matrix, Prepare, and known colours per format.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "driver/CProcHead.h"
#include "filters/sensor/TapReadout.h"
#include "platform/host/HostComponent.h"
#include "processing/CColorTwistFunc.h"
#include "processing/ColorTwistMatrices.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::ProcessingTest;
using Rows = std::vector<std::vector<double>>;

const Rows kIdentityResult = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

class ColorTwistStep : public ProcessingTest {
protected:
  // An entry of the "Base" setting's "ColorTwist" as the application sees it.
  qxhost::Component Entry(const std::string& name) const {
    return qxhost::Component(BaseImageProcessing("ColorTwist/" + name).GetHandle());
  }
  void WriteRow(const std::string& name, const std::vector<double>& values) const {
    for (size_t i = 0; i < values.size(); ++i) Entry(name).WriteDouble(values[i], static_cast<int>(i));
  }
  void WriteRows(const std::string& block, const Rows& rows) const {
    for (int r = 0; r < 3; ++r) WriteRow(block + "Row" + std::to_string(r), rows[r]);
  }
  Rows Result() const {
    Rows rows;
    for (int r = 0; r < 3; ++r) rows.push_back(Entry("ColorTwistResultingMatrixRow" + std::to_string(r)).ReadDoubles());
    return rows;
  }
  qx::CColorTwistFunc* Step() const {
    return dynamic_cast<qx::CColorTwistFunc*>(m_pDriver->GetFuncObj(qx::fokColorTwist));
  }
  // Prepares request 0 as queueing does and hands back its filter.
  qx::CFltColorTwist& Prepared(int format = qx::ibpfRGB888Packed) {
    Capture()->m_pixelFormat = format;
    qx::CProcHead* pRequest = ConfiguredRequest(0);
    EXPECT_EQ(Step()->Prepare(pRequest), 0);
    return static_cast<qx::CColorTwistFunc::CData*>(Step()->GetData(0))->filter;
  }
};

// Plain 3 x 3 product of the 3 x 3 parts of two row sets.
Rows Product(const Rows& a, const Rows& b) {
  Rows c(3, std::vector<double>(3, 0.0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}
Rows WithOffsets(Rows m, const std::vector<double>& offsets) {
  for (int r = 0; r < 3; ++r) m[r].resize(3), m[r].push_back(offsets[r]);
  return m;
}
Rows Preset(int mode) {
  Rows m;
  for (const auto& row : qx::OutputPreset(mode).m) m.push_back({row[0], row[1], row[2]});
  return m;
}

// Catches a list, entry, dictionary, limit or initial value other than the
// settings of stored files and applications expect, resulting rows that the
// application can write, and a handler on them.
TEST_F(ColorTwistStep, PublishesItsList) {
  ASSERT_NE(Step(), nullptr);
  const CCompHandle list = BaseImageProcessing("ColorTwist");
  EXPECT_EQ(list.GetHandle() & 0xFFFF, qx::CColorTwistFunc::kListPosition);
  const std::vector<std::string> names = {
      "ColorTwistInputCorrectionMatrixEnable",  "ColorTwistInputCorrectionMatrixMode",
      "ColorTwistInputCorrectionMatrixRow0",    "ColorTwistInputCorrectionMatrixRow1",
      "ColorTwistInputCorrectionMatrixRow2",    "ColorTwistEnable",
      "ColorTwistRow0",                         "ColorTwistRow1",
      "ColorTwistRow2",                         "ColorTwistOutputCorrectionMatrixEnable",
      "ColorTwistOutputCorrectionMatrixMode",   "ColorTwistOutputCorrectionMatrixRow0",
      "ColorTwistOutputCorrectionMatrixRow1",   "ColorTwistOutputCorrectionMatrixRow2",
      "ColorTwistResultingMatrixRow0",          "ColorTwistResultingMatrixRow1",
      "ColorTwistResultingMatrixRow2"};
  ASSERT_EQ(list.GetEntryCount(), 17);
  for (int i = 0; i < 17; ++i) {
    const qxhost::Component e = Entry(names[i]);
    EXPECT_EQ(e.Handle() & 0xFFFF, i) << names[i];
    const bool row = names[i].find("Row") != std::string::npos;
    const bool result = i >= 14;
    EXPECT_EQ(e.IsWritable(), !result) << names[i];
    if (row) {
      EXPECT_EQ(e.ValueCount(), (i >= 6 && i <= 8) || result ? 4 : 3) << names[i];
      EXPECT_EQ(BaseImageProcessing("ColorTwist/" + names[i]).ReadDouble(qx::ValueIndexMax), result ? 10000.0 : 100.0);
      EXPECT_EQ(BaseImageProcessing("ColorTwist/" + names[i]).ReadDouble(qx::ValueIndexMin), result ? -10000.0 : -100.0);
    }
  }
  EXPECT_EQ(Entry("ColorTwistEnable").ReadString(), "Off");
  EXPECT_EQ(Entry("ColorTwistInputCorrectionMatrixMode").ReadString(), "DeviceSpecific");
  EXPECT_EQ(Entry("ColorTwistOutputCorrectionMatrixMode").ReadString(), "XYZToAdobeRGB_D50");
  const auto inputModes = Entry("ColorTwistInputCorrectionMatrixMode").Dictionary();
  ASSERT_EQ(inputModes.size(), 28u);
  EXPECT_EQ(inputModes[0], (std::pair<std::string, int64_t>{"User", 0x11000}));
  EXPECT_EQ(inputModes[1], (std::pair<std::string, int64_t>{"DeviceSpecific", 0x12000}));
  for (size_t i = 2; i < inputModes.size(); ++i) {
    const int64_t key = inputModes[i].second;
    EXPECT_EQ(key & 0xFF00FF00, 0x10000000) << inputModes[i].first;
    EXPECT_TRUE((key >> 16 & 0xFF) >= 2 && (key >> 16 & 0xFF) <= 5 && (key & 0xFF) >= 1 && (key & 0xFF) <= 0x13);
  }
  EXPECT_EQ(Entry("ColorTwistOutputCorrectionMatrixMode").Dictionary().size(), 6u);
  EXPECT_EQ(Result(), kIdentityResult);
  EXPECT_THROW(Entry("ColorTwistResultingMatrixRow0").WriteDouble(2.0), qxhost::HostError);
  // The driver writing a resulting row calls no handler: nothing writes it back.
  BaseImageProcessing("ColorTwist/ColorTwistResultingMatrixRow1").WriteDouble(7.0, 2);
  EXPECT_EQ(Entry("ColorTwistResultingMatrixRow1").ReadDouble(2), 7.0);
}

const Rows kTwist = {{0.5, 0.25, -0.125, 10}, {0.1, 0.9, 0.2, 20}, {-0.3, 0.4, 1.2, 30}};
const Rows kInput = {{1.2, -0.1, -0.1}, {-0.2, 1.3, -0.1}, {0.05, -0.3, 1.25}};
const Rows kOutput = {{0.9, 0.05, 0.05}, {0.1, 0.8, 0.1}, {0.0, 0.2, 0.8}};

class ColorTwistCombination;
// One configuration of the three parts and the resulting rows it must give.
struct TCombination {
  const char* name;
  void (*configure)(const ColorTwistCombination&);
  Rows (*expected)();
};

class ColorTwistCombination : public ColorTwistStep, public ::testing::WithParamInterface<TCombination> {
public:
  using ColorTwistStep::Entry;
  using ColorTwistStep::WriteRows;
  void Set(const std::string& name, const std::string& text) const { Entry(name).WriteString(text); }
  void Twist(const Rows& rows) const {
    WriteRows("ColorTwist", rows);
    Set("ColorTwistEnable", "On");
  }
};

// Catches factors multiplied in another order than output x twist x input,
// a part that is off still taken, offsets transformed or dropped, a preset
// or sensor matrix other than the table's, and "DeviceSpecific" not meaning
// this driver's user correction.
TEST_P(ColorTwistCombination, GivesTheResultingRows) {
  GetParam().configure(*this);
  const Rows expected = GetParam().expected();
  const Rows actual = Result();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[r][c], expected[r][c], 1e-12) << "row " << r << " column " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ColorTwistCombination,
    ::testing::Values(
        TCombination{"all off", [](const ColorTwistCombination& s) { s.WriteRows("ColorTwist", kTwist); },
                     [] { return kIdentityResult; }},
        TCombination{"twist alone", [](const ColorTwistCombination& s) { s.Twist(kTwist); },
                     [] { return kTwist; }},
        TCombination{"sRGB D65 with offsets only",
                     [](const ColorTwistCombination& s) {
                       s.Twist(WithOffsets({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {10, 20, 30}));
                       s.Set("ColorTwistOutputCorrectionMatrixMode", "XYZTosRGB_D65");
                       s.Set("ColorTwistOutputCorrectionMatrixEnable", "On");
                     },
                     [] { return WithOffsets(Preset(5), {10, 20, 30}); }},
        TCombination{"input alone user",
                     [](const ColorTwistCombination& s) {
                       s.WriteRows("ColorTwistInputCorrectionMatrix", kInput);
                       s.Set("ColorTwistInputCorrectionMatrixEnable", "On");
                       s.Set("ColorTwistInputCorrectionMatrixMode", "User");
                     },
                     [] { return WithOffsets(kInput, {0, 0, 0}); }},
        TCombination{"input device specific is the user rows",
                     [](const ColorTwistCombination& s) {
                       s.WriteRows("ColorTwistInputCorrectionMatrix", kInput);
                       s.Set("ColorTwistInputCorrectionMatrixEnable", "On");
                     },
                     [] { return WithOffsets(kInput, {0, 0, 0}); }},
        TCombination{"input sensor table",
                     [](const ColorTwistCombination& s) {
                       s.Entry("ColorTwistInputCorrectionMatrixMode").WriteInt(0x10030002);
                       s.Set("ColorTwistInputCorrectionMatrixEnable", "On");
                     },
                     [] {
                       Rows m;
                       for (const auto& row : qx::SensorCorrection(0x10030002).m) m.push_back({row[0], row[1], row[2]});
                       return WithOffsets(m, {0, 0, 0});
                     }},
        TCombination{"output x twist x input",
                     [](const ColorTwistCombination& s) {
                       s.Twist(kTwist);
                       s.WriteRows("ColorTwistInputCorrectionMatrix", kInput);
                       s.Set("ColorTwistInputCorrectionMatrixMode", "User");
                       s.Set("ColorTwistInputCorrectionMatrixEnable", "On");
                       s.WriteRows("ColorTwistOutputCorrectionMatrix", kOutput);
                       s.Set("ColorTwistOutputCorrectionMatrixMode", "User");
                       s.Set("ColorTwistOutputCorrectionMatrixEnable", "On");
                     },
                     [] { return WithOffsets(Product(Product(kOutput, kTwist), kInput), {10, 20, 30}); }},
        TCombination{"output x input without twist",
                     [](const ColorTwistCombination& s) {
                       s.WriteRows("ColorTwistInputCorrectionMatrix", kInput);
                       s.Set("ColorTwistInputCorrectionMatrixMode", "User");
                       s.Set("ColorTwistInputCorrectionMatrixEnable", "On");
                       s.Set("ColorTwistOutputCorrectionMatrixEnable", "On");
                     },
                     [] { return WithOffsets(Product(Preset(1), kInput), {0, 0, 0}); }},
        TCombination{"output turned off drops its factor",
                     [](const ColorTwistCombination& s) {
                       s.Twist(kTwist);
                       s.Set("ColorTwistOutputCorrectionMatrixMode", "XYZTosRGB_D65");
                       s.Set("ColorTwistOutputCorrectionMatrixEnable", "On");
                       s.Set("ColorTwistOutputCorrectionMatrixEnable", "Off");
                     },
                     [] { return kTwist; }}),
    qx::test::ByNameMember());

// Catches entries of a part that is off left visible, or those of a part in
// use hidden: the mode of an enabled part, and the user rows only with "User".
TEST_F(ColorTwistStep, ShowsTheEntriesInUse) {
  auto hidden = [&](const std::string& name) { return Entry(name).IsHidden(); };
  Entry("ColorTwistOutputCorrectionMatrixEnable").WriteString("On");
  Entry("ColorTwistOutputCorrectionMatrixMode").WriteString("XYZTosRGB_D65");
  EXPECT_FALSE(hidden("ColorTwistOutputCorrectionMatrixMode"));
  EXPECT_TRUE(hidden("ColorTwistOutputCorrectionMatrixRow0"));
  EXPECT_TRUE(hidden("ColorTwistInputCorrectionMatrixMode"));
  EXPECT_TRUE(hidden("ColorTwistRow1"));
  Entry("ColorTwistOutputCorrectionMatrixMode").WriteString("User");
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(hidden("ColorTwistOutputCorrectionMatrixRow" + std::to_string(r)));
  Entry("ColorTwistOutputCorrectionMatrixMode").WriteString("XYZTosRGB_D65");
  Entry("ColorTwistOutputCorrectionMatrixEnable").WriteString("Off");
  for (const char* name : {"ColorTwistOutputCorrectionMatrixMode", "ColorTwistOutputCorrectionMatrixRow0",
                           "ColorTwistOutputCorrectionMatrixRow1", "ColorTwistOutputCorrectionMatrixRow2"}) {
    EXPECT_TRUE(hidden(name)) << name;
  }
  Entry("ColorTwistEnable").WriteString("On");
  EXPECT_FALSE(hidden("ColorTwistRow1"));
  Entry("ColorTwistInputCorrectionMatrixEnable").WriteString("On");
  EXPECT_FALSE(hidden("ColorTwistInputCorrectionMatrixMode"));
  EXPECT_TRUE(hidden("ColorTwistInputCorrectionMatrixRow0")); // "DeviceSpecific"
}

// Catches rows that reach the filter in the application's channel order
// instead of memory order (blue first), offsets moved with the weights, a
// filter left on with every part off, and a target format other than the
// request's.
TEST_F(ColorTwistStep, PrepareHandsTheRowsInMemoryOrder) {
  EXPECT_FALSE(Prepared().IsEnabled());
  WriteRows("ColorTwist", {{0.11, 0.12, 0.13, 1.4}, {0.21, 0.22, 0.23, 2.4}, {0.31, 0.32, 0.33, 3.4}});
  Entry("ColorTwistEnable").WriteString("On");
  const qx::CFltColorTwist& filter = Prepared(qx::ibpfRGB161616Packed);
  EXPECT_TRUE(filter.IsEnabled());
  EXPECT_EQ(filter.GetTargetFormat(), qx::ibpfRGB161616Packed);
  const double expected[3][4] = {{0.33, 0.32, 0.31, 3.4}, {0.23, 0.22, 0.21, 2.4}, {0.13, 0.12, 0.11, 1.4}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(filter.GetMatrix().m[r][c], expected[r][c]) << r << "," << c;
}

// Catches a resulting matrix published in part: a product the resulting rows
// cannot hold (an element above 10000) must leave all three rows as they
// were, logged, instead of rewriting the rows before the one refused.
TEST_F(ColorTwistStep, ResultOutsideItsLimitsKeepsTheWholeMatrix) {
  WriteRows("ColorTwist", {{1, 0, 1, 5}, {0, 1, 0, 6}, {0, 0, 100, 7}});
  Entry("ColorTwistEnable").WriteString("On");
  Entry("ColorTwistOutputCorrectionMatrixEnable").WriteString("On");
  WriteRows("ColorTwistOutputCorrectionMatrix", {{2, 0, 0}, {0, 2, 0}, {1, 0, 100}});
  const Rows before = Result();
  EXPECT_EQ(before, WithOffsets(Product(Preset(1), {{1, 0, 1}, {0, 1, 0}, {0, 0, 100}}), {5, 6, 7}));
  m_log.Clear();
  Entry("ColorTwistOutputCorrectionMatrixMode").WriteString("User"); // row 2: 1 x 1 + 100 x 100 = 10001
  EXPECT_EQ(Result(), before);
  EXPECT_NE(LogText().find("qx::CColorTwistFunc::ColorTwistFeatureChanged failed (exception: EProperty: Invalid value for "
                           "property ColorTwistResultingMatrixRow2"),
            std::string::npos)
      << LogText();
}

// Catches a request that takes a mix of two matrices while the application
// changes the setting in another thread: every prepared matrix is one of the
// two the setting switches between, whole.
TEST_F(ColorTwistStep, PrepareNeverTakesATornMatrix) {
  Entry("ColorTwistOutputCorrectionMatrixEnable").WriteString("On");
  Entry("ColorTwistOutputCorrectionMatrixMode").WriteInt(2);
  auto filterRows = [](int mode) {
    const Rows p = Preset(mode);
    Rows m;
    for (int k = 0; k < 3; ++k) m.push_back({p[2 - k][2], p[2 - k][1], p[2 - k][0], 0.0});
    return m;
  };
  const Rows a = filterRows(2), b = filterRows(5);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const qxhost::Component mode = Entry("ColorTwistOutputCorrectionMatrixMode");
    for (int i = 0; !stop.load(); ++i) mode.WriteInt(i % 2 ? 2 : 5);
  });
  int torn = 0;
  for (int i = 0; i < 1000 && torn == 0; ++i) {
    const qx::TColorTwistMatrix& m = Prepared().GetMatrix();
    Rows got;
    for (const auto& row : m.m) got.push_back({row[0], row[1], row[2], row[3]});
    torn += got != a && got != b;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

// One format of the known-colour run: where the three samples of pixel x lie.
struct TKnownColour {
  const char* name;
  int format;
};

class ColorTwistKnownColour : public ColorTwistStep, public ::testing::WithParamInterface<TKnownColour> {};

// Catches a colour that leaves the chain other than the twist the
// application configured: (R, G, B) = (200, 100, 50) at the format's depth
// becomes (0.5 R + 0.25 G + 10, G - 0.5 B, 0.25 R + B + 20), for every packed
// and planar format and depth the filter twists; the fourth byte of
// RGBx888Packed and the line padding stay; a mono image passes unchanged.
TEST_P(ColorTwistKnownColour, LeavesTheChainTwisted) {
  const auto format = static_cast<qx::BufferPixelFormat>(GetParam().format);
  const bool planar = format == qx::ibpfRGBx888Planar;
  const int bytes = qx::CImageLayout2D::GetBytesPerPixel(format);
  const bool words = bytes >= 6 || format == qx::ibpfMono16;
  const int channels = qx::CImageLayout2D::GetChannelCount(format);
  const int shift = qx::CImageLayout2D::GetChannelBitDepth(format) - 8;
  const int w = 7, h = 3;
  const int extra = planar ? 0 : 6;
  // Memory position of R, G, B in a pixel, in samples.
  int place[3] = {2, 1, 0};
  if (format == qx::ibpfBGR888Packed || channels == 1) place[0] = 0, place[2] = 2;
  qxtest::TTestImage image;
  image.width = w;
  image.height = h;
  image.sampleBytes = planar ? 1 : bytes;
  image.pitch = planar ? w : int64_t(w) * bytes + extra;
  image.bytes.assign(planar ? size_t(4) * w * h : size_t(image.pitch) * h, 0x5A);
  auto put = [&](std::vector<uint8_t>& b, int x, int y, int channel, int value) {
    const size_t at = planar ? size_t(channel) * w * h + size_t(y) * w + x
                             : size_t(y) * image.pitch + size_t(x) * bytes + (words ? 2 : 1) * place[channel];
    if (words) {
      const auto v = static_cast<uint16_t>(value);
      std::memcpy(&b[at], &v, 2);
    } else {
      b[at] = static_cast<uint8_t>(value);
    }
  };
  std::vector<uint8_t> expected = image.bytes;
  const int in[3] = {200 << shift, 100 << shift, 50 << shift};
  const int out[3] = {(125 << shift) + 10, 75 << shift, (100 << shift) + 20};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < (channels == 1 ? 1 : 3); ++c) {
        put(image.bytes, x, y, c, in[c]);
        put(expected, x, y, c, channels == 1 ? in[c] : out[c]);
      }
    }
  }
  WriteRows("ColorTwist", {{0.5, 0.25, 0, 10}, {0, 1, -0.5, 0}, {0.25, 0, 1, 20}});
  Entry("ColorTwistEnable").WriteString("On");
  Capture()->Deliver({1, qx::tgx1X, qx::tgy1Y, GetParam().format}, image);
  const int queued = Single();
  ASSERT_GE(queued, 0);
  const int n = WaitFor(30000);
  ASSERT_EQ(n, queued);
  auto entry = [&](const std::string& name) {
    return Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/" + name);
  };
  EXPECT_EQ(entry("Result").ReadInt(), qx::rrOK);
  EXPECT_EQ(entry("Image/PixelFormat").ReadInt(), GetParam().format);
  const auto* pData = static_cast<const uint8_t*>(entry("Image/Data").ReadPointer());
  ASSERT_NE(pData, nullptr);
  const int64_t pitch = entry("Image/LinePitch").ReadInt();
  if (planar) {
    ASSERT_EQ(pitch, w);
    EXPECT_EQ(std::vector<uint8_t>(pData, pData + 3 * w * h), std::vector<uint8_t>(expected.begin(), expected.begin() + 3 * w * h));
  } else {
    for (int y = 0; y < h; ++y) {
      const size_t line = size_t(w) * bytes;
      EXPECT_EQ(std::vector<uint8_t>(pData + y * pitch, pData + y * pitch + line),
                std::vector<uint8_t>(expected.begin() + y * image.pitch, expected.begin() + y * image.pitch + line))
          << "line " << y;
    }
  }
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(Formats, ColorTwistKnownColour,
                         ::testing::Values(TKnownColour{"RGB888Packed", qx::ibpfRGB888Packed},
                                           TKnownColour{"BGR888Packed", qx::ibpfBGR888Packed},
                                           TKnownColour{"RGBx888Packed", qx::ibpfRGBx888Packed},
                                           TKnownColour{"RGBx888Planar", qx::ibpfRGBx888Planar},
                                           TKnownColour{"RGB101010Packed", qx::ibpfRGB101010Packed},
                                           TKnownColour{"RGB121212Packed", qx::ibpfRGB121212Packed},
                                           TKnownColour{"RGB141414Packed", qx::ibpfRGB141414Packed},
                                           TKnownColour{"RGB161616Packed", qx::ibpfRGB161616Packed},
                                           TKnownColour{"Mono8", qx::ibpfMono8},
                                           TKnownColour{"Mono16", qx::ibpfMono16}),
                         qx::test::ByNameMember());

} // namespace
