// The decoder controls and the video timing generator against the simulated board's logic.
#include "tests/sdi/SdiTestSupport.h"

#include "platform/simboard/VantikorKernelInterface.h"
#include "sdi/CDecoderControl.h"
#include "sdi/CVideoTimingGenerator.h"
#include "tests/support/CaseName.h"

namespace qx::test {
namespace {

using namespace vantikor;

class DecoderTest : public SdiTest {
protected:
  std::unique_ptr<CDecoderControl> Make(uint32_t channel) {
    return std::make_unique<CDecoderControl>(m_owner, "DecoderControl-" + std::to_string(channel),
                                             (channel + 2) * 0x100, m_hardwareSettings, 9 + static_cast<int>(channel));
  }
};

// Each decoder publishes its register base and writes 4 into its port register, then shows what the board reads
// back: input 0 is locked (0x804), input 1 has no signal (0x4004). "DecoderStatus" is hidden and starts at 0.
TEST_F(DecoderTest, PortRegisterIsWrittenAndReadBackAtCreation) {
  Sim().SetSignal(1, {false, 0});
  const auto decoder0 = Make(0);
  const auto decoder1 = Make(1);
  EXPECT_EQ(Component(decoder1->GetDecoderList(), dpRegisterBase).ReadInt(), 0x300);
  EXPECT_EQ(ValueOf(decoder0->GetGeneralPortIOList()), 0x804);
  EXPECT_EQ(BitFieldOf(decoder0->GetGeneralPortIOList()), 0x804);
  EXPECT_EQ(ValueOf(decoder1->GetGeneralPortIOList()), 0x4004);
  EXPECT_EQ(BitFieldOf(decoder1->GetGeneralPortIOList()), 0x4004);
  EXPECT_EQ(Records(IoctlRegisterWrite), (std::vector<std::vector<uint32_t>>{{0x200, 4}, {0x300, 4}}));
  EXPECT_TRUE(Hidden(decoder1->GetDecoderStatusList()));
  EXPECT_EQ(BitFieldOf(decoder1->GetDecoderStatusList()), 0);
  EXPECT_EQ(DictTexts(Component(decoder1->GetDecoderStatusList(), rlpBitField)),
            (std::vector<std::string>{"none", "STAT0_HSYNC", "STAT1_VSYNC", "STAT2_F_DE", "STAT3_LOCKED",
                                      "STAT4_Y_1ANC", "STAT5_DATAERROR", "NO_SDI_SIGNAL"}));
  const auto port = DictTexts(Component(decoder1->GetGeneralPortIOList(), rlpBitField));
  ASSERT_EQ(port.size(), 33u);
  EXPECT_EQ(port[1], "BIT0_#SMPTE_BYP");
  EXPECT_EQ(port[2], "BIT1_#SMPTE_BYP");
  EXPECT_EQ(port[15], "BIT14_#SDI_SIGNAL");
  EXPECT_EQ(port[32], "BIT31_RSVD");
  EXPECT_EQ(m_owner.settingTemplate.GetEntryCount(), 1); // one "RegisterU32" for both
}

// A board that does not answer the read-back leaves "Value" 4 and "BitField" 0x14.
TEST_F(DecoderTest, UnansweredReadBackKeepsTheInitialValues) {
  Board().SetNoBytes(IoctlRegisterRead, true);
  const auto decoder = Make(0);
  EXPECT_EQ(ValueOf(decoder->GetGeneralPortIOList()), 4);
  EXPECT_EQ(BitFieldOf(decoder->GetGeneralPortIOList()), 0x14);
}

// "Execute@i" on input 1's port register reaches 0x300, although the template came from input 0's decoder.
TEST_F(DecoderTest, ExecuteAddressesItsOwnDecoder) {
  const auto decoder0 = Make(0);
  const auto decoder1 = Make(1);
  Board().ClearControls();
  Component(decoder1->GetGeneralPortIOList(), rlpValue).WriteInt(0x20004);
  EXPECT_EQ(Execute(decoder1->GetGeneralPortIOList()), 0);
  EXPECT_EQ(Records(IoctlRegisterWrite), (std::vector<std::vector<uint32_t>>{{0x300, 0x20004}}));
  EXPECT_EQ(Records(IoctlRegisterRead), (std::vector<std::vector<uint32_t>>{{0x300, 0}}));
  EXPECT_EQ(ValueOf(decoder1->GetGeneralPortIOList()), 0x20804);
  EXPECT_EQ(ValueOf(decoder0->GetGeneralPortIOList()), 0x804);
}

// The status takes only the lock and signal bits of the port register; a read that fails leaves status and text.
TEST_F(DecoderTest, DecoderStatusShowsLockAndSignal) {
  const auto decoder = Make(0);
  std::string text;
  ASSERT_TRUE(decoder->GetDecoderStatus(text));
  EXPECT_EQ(text, "STAT3_LOCKED");
  Sim().SetSignal(0, {false, 0});
  Sim().SetRegister(0x200, 0x10004);
  ASSERT_TRUE(decoder->GetDecoderStatus(text));
  EXPECT_EQ(text, "NO_SDI_SIGNAL");
  EXPECT_EQ(BitFieldOf(decoder->GetDecoderStatusList()), 0x4000);
  Board().SetNoBytes(IoctlRegisterRead, true);
  text = "before";
  EXPECT_FALSE(decoder->GetDecoderStatus(text));
  EXPECT_EQ(text, "before");
  EXPECT_EQ(BitFieldOf(decoder->GetDecoderStatusList()), 0x4000);
}

// Setting the port register writes it with "WriteRead" whatever "Access" the application left, and reads it back.
TEST_F(DecoderTest, SetGeneralPortIOWritesAndReadsBack) {
  const auto decoder = Make(1);
  Component(decoder->GetGeneralPortIOList(), rlpAccess).WriteInt(amReadOnly);
  Board().ClearControls();
  EXPECT_EQ(decoder->SetGeneralPortIO(0x30004), 0);
  EXPECT_EQ(Component(decoder->GetGeneralPortIOList(), rlpAccess).ReadInt(), amWriteRead);
  EXPECT_EQ(Records(IoctlRegisterWrite), (std::vector<std::vector<uint32_t>>{{0x300, 0x30004}}));
  EXPECT_EQ(ValueOf(decoder->GetGeneralPortIOList()), 0x30804);
  EXPECT_EQ(BitFieldOf(decoder->GetGeneralPortIOList()), 0x30804);
}

// The port register's read-modify-write changes only the bits it is given, and writes nothing when the read fails
// (a rewrite built on a failed read would clear every mode bit of the input).
TEST_F(DecoderTest, ReadModifyWriteNeedsItsRead) {
  const auto decoder = Make(0);
  Sim().SetRegister(0x200, 0x80014);
  EXPECT_EQ(decoder->UpdateGeneralPortIO(gpbRawMode | gpb3GMode | gpbInterlaced, gpb3GMode), 0);
  EXPECT_EQ(Sim().Register(0x200), 0x20814u);
  Board().ClearControls();
  Board().SetNoBytes(IoctlRegisterRead, true);
  EXPECT_EQ(decoder->UpdateGeneralPortIO(gpbRawMode, gpbRawMode), kRegisterAccessFailed);
  EXPECT_TRUE(Controls(IoctlRegisterWrite).empty());
  EXPECT_EQ(Sim().Register(0x200), 0x20814u);
  uint32_t value = 5;
  EXPECT_FALSE(decoder->GetGeneralPortIO(value));
  EXPECT_EQ(value, 5u);
}

// ---- the video timing generator ------------------------------------------------------------------------------

class TimingGeneratorTest : public SdiTest {
protected:
  TimingGeneratorTest() {
    const CCompHandle analogOutputs = m_hardwareSettings.CreateList("AnalogOutputs", 0, 3);
    m_generator = std::make_unique<CVideoTimingGenerator>(m_owner, "TriLevelSync", 0x400, analogOutputs, 0);
  }
  ~TimingGeneratorTest() override { m_generator.reset(); }
  CCompHandle Setting(int position) const { return Component(m_generator->GetGeneratorList(), position); }
  std::unique_ptr<CVideoTimingGenerator> m_generator;
};

// The published settings start at the template's values, with their names, and nothing is written before the first
// change.
TEST_F(TimingGeneratorTest, StartsAtTheDefaultsWithoutWriting) {
  EXPECT_EQ(Setting(tgpMode).ReadAsString(), "Off");
  EXPECT_EQ(Setting(tgpSynchronisation).ReadAsString(), "FreeRunning");
  EXPECT_EQ(Setting(tgpFormat).ReadAsString(), "720p30");
  EXPECT_EQ(DictTexts(Setting(tgpFormat)).size(), 14u);
  EXPECT_TRUE(Controls(IoctlRegisterWrite).empty());
  EXPECT_EQ(m_generator->GetFormatCodes().size(), 21u);
}

struct WordCase {
  const char* name;
  int mode, synchronisation, format;
  uint32_t word;
};

class ControlWords : public TimingGeneratorTest, public ::testing::WithParamInterface<WordCase> {};

// A change writes the control word of the three values to the generator's address: format code, rate code, the
// synchronisation's low two bits and the mode's lowest bit.
TEST_P(ControlWords, ChangeWritesTheWord) {
  const WordCase& c = GetParam();
  Setting(tgpMode).WriteInt64(c.mode);
  Setting(tgpSynchronisation).WriteInt64(c.synchronisation);
  Setting(tgpFormat).WriteInt64(c.format == 4 ? 5 : 4); // make sure the format changes too
  Setting(tgpFormat).WriteInt64(c.format);
  const auto writes = Records(IoctlRegisterWrite);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), (std::vector<uint32_t>{0x400, c.word}));
  EXPECT_EQ(Sim().Register(0x400), c.word);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ControlWords,
    ::testing::Values(WordCase{"1080p59 on, sync on top frame", 1, 2, 19, 0x63B},
                      WordCase{"720p30 at the defaults", 0, 0, 4, 0x00E},
                      WordCase{"720p24", 0, 0, 2, 0x00C}, WordCase{"720p25", 0, 0, 3, 0x00D},
                      WordCase{"720p50", 0, 0, 5, 0x022}, WordCase{"720p59", 0, 0, 6, 0x013},
                      WordCase{"720p60", 0, 0, 7, 0x023}, WordCase{"1080p23", 0, 0, 13, 0x017},
                      WordCase{"1080p24", 0, 0, 14, 0x027}, WordCase{"1080p25", 0, 0, 15, 0x028},
                      WordCase{"1080p29", 0, 0, 16, 0x019}, WordCase{"1080p30", 0, 0, 17, 0x029},
                      WordCase{"1080p50", 0, 0, 18, 0x04A}, WordCase{"1080p60", 0, 0, 20, 0x04B},
                      WordCase{"unnamed format 1", 0, 0, 1, 0x001}, WordCase{"unnamed format 8", 0, 0, 8, 0x014},
                      WordCase{"unnamed format 12", 0, 0, 12, 0x026},
                      WordCase{"format without a row", 0, 0, 21, 0x000},
                      WordCase{"sync on external timing", 0, 1, 4, 0x10E},
                      WordCase{"synchronisation 3 keeps two bits", 0, 3, 4, 0x30E},
                      WordCase{"mode 2 has no lowest bit", 2, 0, 4, 0x00E},
                      WordCase{"mode 3 has its lowest bit", 3, 0, 4, 0x40E}),
    [](const auto& info) { return CaseName(info.param.name); });

// A board that does not take the word is reported by the handler; the settings keep their values.
TEST_F(TimingGeneratorTest, UnwrittenWordIsReported) {
  Board().SetControlFails(IoctlRegisterWrite, true);
  EXPECT_EQ(m_generator->OnVideoTimingGeneratorChanged(Setting(tgpFormat).GetHandle()), kRegisterAccessFailed);
  Board().SetControlFails(IoctlRegisterWrite, false);
  EXPECT_EQ(m_generator->OnVideoTimingGeneratorChanged(Setting(tgpFormat).GetHandle()), 0);
  EXPECT_EQ(Sim().Register(0x400), 0x00Eu);
}

} // namespace
} // namespace qx::test
