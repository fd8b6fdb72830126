// The register lists of the views: every access mode of "Execute@i", "Value" and "BitField" in step, failed accesses.
#include "tests/sdi/SdiTestSupport.h"

#include "platform/simboard/VantikorKernelInterface.h"
#include "sdi/CGS2960Receiver.h"
#include "sdi/GS2960RegisterMap.h"
#include "tests/support/CaseName.h"

namespace qx::test {
namespace {

using namespace vantikor;

constexpr int kIoConfig = 12; // "IO_CONFIG" at 0x008, a writable register of the receiver list

class RegisterViewTest : public SdiTest {
protected:
  RegisterViewTest() {
    Sim().SetSpiWord(0, 0x008, 0x0123);
    Sim().SetSpiWord(1, 0x008, 0x0456);
    m_receiver0 = std::make_unique<CGS2960Receiver>(m_owner, "GS2960-CS-0", 0, m_hardwareSettings, 13);
    m_receiver1 = std::make_unique<CGS2960Receiver>(m_owner, "GS2960-CS-1", 1, m_hardwareSettings, 14);
    Board().ClearControls();
  }
  ~RegisterViewTest() override {
    m_receiver1.reset();
    m_receiver0.reset();
  }
  std::unique_ptr<CGS2960Receiver> m_receiver0, m_receiver1;
};

struct ModeCase {
  const char* name;
  int access;
  std::vector<uint32_t> written; // values of the write records, in order
  size_t reads;
  int value, bitField;           // the properties afterwards
  uint32_t chip;                 // the register's content afterwards
};

class ExecuteModes : public RegisterViewTest, public ::testing::WithParamInterface<ModeCase> {};

// Each mode sends what it names; "Value" goes out as the 32-bit number it holds (the chip keeps 16 bits), and what
// is read goes into both properties. An "Access" outside the modes sends nothing and answers 0.
TEST_P(ExecuteModes, SendsWhatTheModeNames) {
  const ModeCase& c = GetParam();
  const CCompHandle reg = m_receiver0->RegisterAt(kIoConfig);
  Component(reg, rlpValue).WriteInt(0x10789);
  Component(reg, rlpAccess).WriteInt(c.access);
  EXPECT_EQ(Execute(reg), 0);
  std::vector<uint32_t> written;
  for (const auto& record : Records(IoctlSpiRegisterWrite)) {
    EXPECT_EQ(record[0], 0x008u);
    EXPECT_EQ(record[2], 0u);
    written.push_back(record[1]);
  }
  EXPECT_EQ(written, c.written);
  EXPECT_EQ(Controls(IoctlSpiRegisterRead).size(), c.reads);
  EXPECT_EQ(ValueOf(reg), c.value);
  EXPECT_EQ(BitFieldOf(reg), c.bitField);
  EXPECT_EQ(Sim().SpiWord(0, 0x008), c.chip);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExecuteModes,
                         ::testing::Values(ModeCase{"WriteRead", amWriteRead, {0x10789}, 1, 0x0789, 0x0789, 0x0789},
                                           ModeCase{"WriteOnly", amWriteOnly, {0x10789}, 0, 0x10789, 0x0123, 0x0789},
                                           ModeCase{"ReadOnly", amReadOnly, {}, 1, 0x0123, 0x0123, 0x0123},
                                           ModeCase{"ReadOnlyClearWrite", amReadOnlyClearWrite, {0x0123}, 1, 0x0123,
                                                    0x0123, 0x0123},
                                           ModeCase{"unknown mode", 7, {}, 0, 0x10789, 0x0123, 0x0123}),
                         [](const auto& info) { return CaseName(info.param.name); });

// "Execute@i" exists once, in the template receiver 0 made; receiver 1's registers still go to chip select 1.
TEST_F(RegisterViewTest, ExecuteUsesTheChipSelectOfItsOwnReceiver) {
  Component(m_receiver1->RegisterAt(kIoConfig), rlpAccess).WriteInt(amReadOnly);
  EXPECT_EQ(Execute(m_receiver1->RegisterAt(kIoConfig)), 0);
  EXPECT_EQ(ValueOf(m_receiver1->RegisterAt(kIoConfig)), 0x0456);
  Component(m_receiver0->RegisterAt(kIoConfig), rlpAccess).WriteInt(amReadOnly);
  EXPECT_EQ(Execute(m_receiver0->RegisterAt(kIoConfig)), 0);
  const auto reads = Records(IoctlSpiRegisterRead);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0][2], 1u);
  EXPECT_EQ(reads[1][2], 0u);
}

// A change of "BitField" is copied into "Value" at once and sends nothing; a change of "Value" leaves "BitField" as
// it is; the next writing access sends the number and replaces both by what the chip reads back. Read-only
// registers have no handler.
TEST_F(RegisterViewTest, ValueAndBitFieldStayInStep) {
  const CCompHandle reg = m_receiver0->RegisterAt(kIoConfig);
  Component(reg, rlpBitField).WriteInt(0x0123 | 0x4);
  EXPECT_EQ(ValueOf(reg), 0x0127);
  EXPECT_TRUE(Board().Controls().empty());
  Component(reg, rlpValue).WriteInt(0x0200);
  EXPECT_EQ(BitFieldOf(reg), 0x0127);
  EXPECT_EQ(Execute(reg), 0);
  EXPECT_EQ(Sim().SpiWord(0, 0x008), 0x0200u);
  EXPECT_EQ(ValueOf(reg), 0x0200);
  EXPECT_EQ(BitFieldOf(reg), 0x0200);

  const CCompHandle raster = m_receiver0->RegisterAt(gpRasterStruc1);
  const int before = ValueOf(raster);
  Component(raster, rlpBitField).WriteInt(0x7);
  EXPECT_EQ(ValueOf(raster), before);
}

// An access the board does not answer answers -2104: "Value" and "BitField" keep what they held and a clear-write
// writes nothing back.
TEST_F(RegisterViewTest, FailedAccessIsReportedAndChangesNothing) {
  const CCompHandle errors = m_receiver0->RegisterAt(6); // "ERROR_STAT_1", "ReadOnlyClearWrite"
  const CCompHandle reg = m_receiver0->RegisterAt(kIoConfig);
  Component(reg, rlpValue).WriteInt(0x0555);
  Sim().LatchErrors(0, 0x0101, 0);
  Board().SetNoBytes(IoctlSpiRegisterRead, true);
  EXPECT_EQ(Execute(errors), kRegisterAccessFailed);
  EXPECT_TRUE(Controls(IoctlSpiRegisterWrite).empty());
  EXPECT_EQ(Sim().SpiWord(0, 0x002), 0x0101u);
  EXPECT_EQ(Execute(reg), kRegisterAccessFailed); // written, but not read back
  EXPECT_EQ(ValueOf(reg), 0x0555);
  EXPECT_EQ(BitFieldOf(reg), 0x0123);
  Board().SetNoBytes(IoctlSpiRegisterRead, false);

  Board().SetControlFails(IoctlSpiRegisterWrite, true);
  Component(reg, rlpAccess).WriteInt(amWriteOnly);
  EXPECT_EQ(Execute(reg), kRegisterAccessFailed);
  EXPECT_EQ(Execute(errors), kRegisterAccessFailed); // read, but not cleared
  EXPECT_EQ(ValueOf(errors), 0x0101);
  Board().SetControlFails(IoctlSpiRegisterWrite, false);

  m_module.close();
  Component(reg, rlpAccess).WriteInt(amReadOnly);
  EXPECT_EQ(Execute(reg), kRegisterAccessFailed);
  EXPECT_FALSE(m_receiver0->ReadRegister(reg));
  EXPECT_EQ(ValueOf(reg), 0x0555);
}

// The registers of a view that is gone answer -2111 and reach no chip; the other view's registers still work.
TEST_F(RegisterViewTest, RegistersOfAViewThatIsGoneAnswerNoObject) {
  const CCompHandle reg = m_receiver1->RegisterAt(kIoConfig);
  m_receiver1.reset();
  EXPECT_EQ(Execute(reg), -2111);
  const int value = ValueOf(reg);
  Component(reg, rlpBitField).WriteInt(0x7777);
  EXPECT_EQ(ValueOf(reg), value);
  EXPECT_TRUE(Board().Controls().empty());
  EXPECT_EQ(Execute(m_receiver0->RegisterAt(kIoConfig)), 0);
}

// The stubs refuse an instance record that names no object.
TEST_F(RegisterViewTest, StubsRefuseAMissingInstance) {
  const int method = Component(m_receiver0->RegisterAt(kIoConfig), rlpExecute).GetHandle();
  const ValueRecord notAPointer = IntRecord(5);
  EXPECT_EQ(CRegisterAccess::ExecuteStub(method, 0, &notAPointer, 1, nullptr, 0), -2111);
  EXPECT_EQ(CRegisterAccess::ExecuteStub(method, 0, nullptr, 0, nullptr, 0), -2111);
  EXPECT_EQ(CRegisterAccess::OnBitFieldChangedMethodStub(method, 0, &notAPointer, 1, nullptr, 0), -2111);
  EXPECT_TRUE(Board().Controls().empty());
}

} // namespace
} // namespace qx::test
