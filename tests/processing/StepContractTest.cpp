// What every processing step shares: the generic execution, the change-handler stub, the per-channel texts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "driver/CBuffer.h"
#include "driver/CProcHead.h"
#include "foundation/Eqx.h"
#include "processing/CImageProcFunc.h"
#include "processing/CTapSortFunc.h"
#include "tests/processing/ProcessingFixture.h"

namespace {

// A filter that fails as the test says.
class FailingFilter : public qx::CFltBase {
public:
  FailingFilter() : CFltBase("Failing", true) {}
  int NeedsOutputBuffer() const override { return 0; }
  std::function<void()> fail = [] {};

protected:
  qx::CImageLayout2D* DoExecute(qx::CDriver*, qx::CProcHead*, qx::CImageLayout2D* pInput) override {
    fail();
    return pInput;
  }
};

// A step with that filter, a successor count and a change handler.
class TestStep : public qx::CImageProcFunc {
public:
  struct Data : CFilterData {
    qx::CFltBase& GetFilter() override { return filter; }
    FailingFilter filter;
  };
  explicit TestStep(qx::CDriver* pDriver) : CImageProcFunc(pDriver) {}
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<Data>(); }
  FailingFilter& Filter(int n) { return static_cast<Data*>(GetData(n))->filter; }
  int Changed(int hChanged) {
    lastChanged = hChanged;
    if (throwEqx) throw qx::EValTooLarge("TestValue");
    if (throwOther) throw std::runtime_error("not of the driver");
    return 7;
  }
  int lastChanged = 0;
  bool throwEqx = false;
  bool throwOther = false;
};

// The tail of the test step: counts the requests that reach it.
class CountingNode : public qx::CFuncObj {
public:
  using CFuncObj::CFuncObj;
  int Execute(qx::CProcHead*) override { return ++reached; }
  std::unique_ptr<CFuncObjData> CreateData() override { return nullptr; }
  int reached = 0;
};

class StepContract : public qxtest::ProcessingTest {
protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    m_pStep = std::make_unique<TestStep>(m_pDriver);
    m_tail = std::make_unique<CountingNode>(m_pDriver);
    m_pStep->SetSuccessor(m_tail.get());
  }
  int CallStub(const qx::ValueRecord* pInstance, int instanceCount, const qx::ValueRecord* pArgs, int argCount) {
    return qx::ImageProcHandlerStub<TestStep, &TestStep::Changed>(0, 0, pInstance, instanceCount, pArgs, argCount);
  }
  std::unique_ptr<TestStep> m_pStep;
  std::unique_ptr<CountingNode> m_tail;
};

// Catches a filter failure outside the filter framework's policy (a buffer
// that could not be installed) that leaves the chain, loses the request or
// hides its cause: the request goes on with its image and the failure as
// its result.
TEST_F(StepContract, FilterFailuresReachTheTailAsTheResult) {
  qx::CProcHead* pRequest = ConfiguredRequest(1);
  qx::CImageLayout2D image(qx::ibpfMono8);
  pRequest->m_pCurrentLayout = &image;
  m_pStep->Filter(1).fail = [] { throw qx::ENoBufferAvailable(); };
  EXPECT_EQ(m_pStep->Execute(pRequest), 1);
  EXPECT_EQ(pRequest->m_pCurrentLayout, &image);
  EXPECT_EQ(pRequest->GetResult(), qx::rrNoBufferAvailable);
  EXPECT_NE(LogText().find("Failing failed for request 1: No Buffer Available(-4050)"), std::string::npos);

  m_pStep->Filter(1).fail = [] { throw std::bad_alloc(); };
  EXPECT_EQ(m_pStep->Execute(pRequest), 2);
  EXPECT_EQ(pRequest->GetResult(), qx::rrUnprocessibleRequest);
  pRequest->m_pCurrentLayout = nullptr;
}

// Catches a handler call that reaches a wrong object, runs without its
// argument or lets an exception escape into the property library.
TEST_F(StepContract, HandlerStubGuardsTheLibrary) {
  const qx::ValueRecord arg = qx::IntRecord(0x12340005);
  const qx::ValueRecord step = qx::PointerRecord(static_cast<qx::CImageProcFunc*>(m_pStep.get()));
  const qx::ValueRecord nullStep = qx::PointerRecord(nullptr);
  const qx::ValueRecord notAPointer = qx::IntRecord(5);
  qx::CImageProcFunc* pTapSort = TapSort();
  const qx::ValueRecord otherStep = qx::PointerRecord(pTapSort);
  EXPECT_EQ(CallStub(&step, 1, &arg, 1), 7);
  EXPECT_EQ(m_pStep->lastChanged, 0x12340005);
  EXPECT_EQ(CallStub(&step, 0, &arg, 1), -2111);
  EXPECT_EQ(CallStub(&nullStep, 1, &arg, 1), -2111);
  EXPECT_EQ(CallStub(&notAPointer, 1, &arg, 1), -2111);
  EXPECT_EQ(CallStub(&otherStep, 1, &arg, 1), -2111);
  EXPECT_EQ(CallStub(&step, 1, nullptr, 0), -2112);
  m_pStep->throwEqx = true;
  EXPECT_EQ(CallStub(&step, 1, &arg, 1), -2124);
  EXPECT_NE(LogText().find("qx::ObjectHandlerCall: Exception: EProperty: "), std::string::npos);
  m_pStep->throwEqx = false;
  m_pStep->throwOther = true;
  EXPECT_EQ(CallStub(&step, 1, &arg, 1), -2124);
  EXPECT_NE(LogText().find("qx::ObjectHandlerCall: Exception: not of the driver(-2124)"), std::string::npos);
}

// Catches a handler that is not called for the settings made from the
// template, or not with the component that changed.
TEST_F(StepContract, ChangeHandlerServesEverySetting) {
  const CCompHandle property =
      m_pStep->TemplateImageProcessing().CreateProperty("TestValue", qx::vtInt, 7, 1, "", 30).WriteInt(1);
  m_pStep->AttachChangeHandler(property, "TestValueChanged", &qx::ImageProcHandlerStub<TestStep, &TestStep::Changed>);
  const CCompHandle inBase = BaseImageProcessing("TestValue");
  inBase.WriteInt(2);
  EXPECT_EQ(m_pStep->lastChanged, inBase.GetHandle());
  EXPECT_TRUE(Find("ImagingSubsystem/Setting/Base").IsValid());
}

// Catches per-channel texts that differ from the published documentation.
TEST(BuildChannelDescription, Texts) {
  const std::string start = "Parameters in this list will be applied to the ";
  EXPECT_EQ(qx::BuildChannelDescription(3, false), "");
  EXPECT_EQ(qx::BuildChannelDescription(5, false), start);
  EXPECT_EQ(qx::BuildChannelDescription(5, true), start);
  EXPECT_EQ(qx::BuildChannelDescription(1, true),
            start + "GREEN channel for RGB images, the GREEN channel of the RED-GREEN lines for bayer images or the U "
                    "channel for YUV images");
  EXPECT_EQ(qx::BuildChannelDescription(0, false),
            start + "GREY channel for MONO images, the RED channel for RGB images or the Y channel for YUV images");
  EXPECT_EQ(qx::BuildChannelDescription(3, true), start + "GREEN channel of the BLUE-GREEN lines for bayer images");
}

} // namespace
