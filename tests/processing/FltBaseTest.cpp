// The filter framework: the error policy of Execute, the format checks, the preferred output formats.
#include <gtest/gtest.h>

#include <functional>

#include "driver/CBuffer.h"
#include "foundation/Eqx.h"
#include "processing/CFltBase.h"
#include "tests/processing/ProcessingFixture.h"

namespace {

// A filter whose pixel work the test gives; it counts its runs.
class TestFilter : public qx::CFltBase {
public:
  TestFilter(std::initializer_list<int> formats, bool enabled = true) : CFltBase("TestFilter", enabled) {
    for (int f : formats) AddSupportedInputFormat(f);
  }
  int NeedsOutputBuffer() const override { return 0; }
  std::function<qx::CImageLayout2D*(qx::CImageLayout2D*)> work = [](qx::CImageLayout2D* p) { return p; };
  int runs = 0;
  using CFltBase::ValidateInputFormat;

protected:
  qx::CImageLayout2D* DoExecute(qx::CDriver*, qx::CProcHead*, qx::CImageLayout2D* pInput) override {
    ++runs;
    return work(pInput);
  }
};

class FltBase : public qxtest::ProcessingTest {
protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    m_input.SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
    m_input.Allocate(qx::ibpfMono8, 4, 2);
    m_input.GetBuffer()->Lock();
    m_log.Clear();
  }
  qx::CImageLayout2D* Run(TestFilter& filter, qx::CImageLayout2D* pInput) {
    return filter.Execute(m_pDriver, nullptr, pInput);
  }
  qx::CImageLayout2D m_input{qx::ibpfMono8};
};

// Catches a disabled filter that works, logs or refuses a null image.
TEST_F(FltBase, DisabledFilterPassesEverythingOn) {
  TestFilter filter({qx::ibpfMono16}, false);
  EXPECT_EQ(Run(filter, &m_input), &m_input);
  EXPECT_EQ(Run(filter, nullptr), nullptr);
  EXPECT_EQ(filter.runs, 0);
  EXPECT_EQ(LogText(), "");
}

// Catches a refused input that is worked on, not logged or not passed on.
TEST_F(FltBase, RefusedInputsPassOnLogged) {
  TestFilter filter({qx::ibpfMono16});
  EXPECT_EQ(Run(filter, nullptr), nullptr);
  EXPECT_NE(LogText().find("qx::CFltBase::Execute of TestFilter: ERROR! Invalid image layout pointer."),
            std::string::npos);
  EXPECT_EQ(Run(filter, &m_input), &m_input);
  EXPECT_NE(LogText().find("qx::CFltBase::Execute of TestFilter: ERROR! Wrong image format. ibpfMono8 is not "
                           "supported by this filter."),
            std::string::npos);
  EXPECT_EQ(filter.runs, 0);
}

// Catches a filter error that stops the request, is not logged, or releases
// the lock of the input that goes on down the chain; and an error of another
// kind that the filter framework swallows.
TEST_F(FltBase, FilterErrorsReturnTheLockedInput) {
  TestFilter filter({}); // accepts every format in Execute, none in ValidateInputFormat
  filter.work = [&filter](qx::CImageLayout2D* p) {
    filter.ValidateInputFormat(p);
    return p;
  };
  EXPECT_EQ(Run(filter, &m_input), &m_input);
  EXPECT_EQ(filter.runs, 1);
  EXPECT_NE(LogText().find("ERROR! An exception was raised during filter execution(TestFilter/-4000). Returning "
                           "unprocessed image."),
            std::string::npos);
  EXPECT_EQ(m_input.GetBuffer()->GetLockCount(), 1);

  filter.work = [](qx::CImageLayout2D*) -> qx::CImageLayout2D* { qx::RaiseIPPError("qx::Where", -8, "(ippiX)"); };
  EXPECT_EQ(Run(filter, &m_input), &m_input);
  filter.work = [](qx::CImageLayout2D*) -> qx::CImageLayout2D* { throw qx::ENoBufferAvailable(); };
  EXPECT_THROW(Run(filter, &m_input), qx::ENoBufferAvailable);
}

// Catches a failed primitive reported with another text or code.
TEST(RaiseIPPError, NamesWhereAndWhat) {
  try {
    qx::RaiseIPPError("qx::CFltMirror::DoExecute", -8, "(ippiMirror_8u_C1IR)");
    FAIL();
  } catch (const qx::EImageProcessing& e) {
    EXPECT_EQ(e.GetMessage(),
              "qx::CFltMirror::DoExecute raised an internal exception (errorCode: -8, (ippiMirror_8u_C1IR))");
    EXPECT_EQ(e.GetCode(), -4002);
  }
}

struct TPreferenceCase {
  const char* name;
  int input;
  std::vector<int> expected;
};

class PreferredOutputFormats : public ::testing::TestWithParam<TPreferenceCase> {};

// Catches an order of candidate formats that does not put the formats
// closest to the input first: mono before colour for mono input, the same
// depth leading, the input itself first.
TEST_P(PreferredOutputFormats, OrderByCloseness) {
  using namespace qx;
  // A: Mono8; B: Mono10, Mono12, Mono16; C: RGBx888Packed; D: RGB101010Packed, RGB121212Packed.
  TestFilter filter({ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono16, ibpfRGBx888Packed, ibpfRGB101010Packed,
                     ibpfRGB121212Packed});
  const std::vector<int>& list = filter.GetPreferredOutputFormats(GetParam().input);
  EXPECT_EQ(list, GetParam().expected);
  EXPECT_EQ(&filter.GetPreferredOutputFormats(GetParam().input), &list);
  // Another input format rebuilds the list, and asking again brings the first back.
  EXPECT_EQ(filter.GetPreferredOutputFormats(ibpfRGBx888Packed).front(), ibpfRGBx888Packed);
  EXPECT_EQ(filter.GetPreferredOutputFormats(GetParam().input), GetParam().expected);
}

using namespace qx;
INSTANTIATE_TEST_SUITE_P(
    Cases, PreferredOutputFormats,
    ::testing::Values(
        TPreferenceCase{"Mono12", ibpfMono12,
                        {ibpfMono12, ibpfMono10, ibpfMono16, ibpfMono8, ibpfRGB121212Packed, ibpfRGB101010Packed,
                         ibpfRGBx888Packed}},
        TPreferenceCase{"Mono14_NoExactDepth", ibpfMono14,
                        {ibpfMono10, ibpfMono12, ibpfMono16, ibpfMono8, ibpfRGB121212Packed, ibpfRGB101010Packed,
                         ibpfRGBx888Packed}},
        TPreferenceCase{"Raw", ibpfRaw,
                        {ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono16, ibpfRGBx888Packed, ibpfRGB101010Packed,
                         ibpfRGB121212Packed}},
        TPreferenceCase{"RGBx888Packed", ibpfRGBx888Packed,
                        {ibpfRGBx888Packed, ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfMono8, ibpfMono10,
                         ibpfMono12, ibpfMono16}},
        TPreferenceCase{"RGB121212Packed", ibpfRGB121212Packed,
                        {ibpfRGB121212Packed, ibpfRGB101010Packed, ibpfRGBx888Packed, ibpfMono12, ibpfMono10,
                         ibpfMono16, ibpfMono8}}),
    [](const ::testing::TestParamInfo<TPreferenceCase>& info) { return std::string(info.param.name); });

} // namespace
