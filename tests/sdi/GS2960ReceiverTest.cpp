// The GS2960 receiver view against the simulated receivers: the published map, the reads at creation, bit names.
#include "tests/sdi/SdiTestSupport.h"

#include "platform/simboard/VantikorKernelInterface.h"
#include "sdi/CGS2960Receiver.h"
#include "sdi/GS2960RegisterMap.h"

namespace qx::test {
namespace {

using namespace vantikor;

class GS2960ReceiverTest : public SdiTest {
protected:
  std::unique_ptr<CGS2960Receiver> Make(uint32_t channel) {
    return std::make_unique<CGS2960Receiver>(m_owner, "GS2960-CS-" + std::to_string(channel), channel,
                                             m_hardwareSettings, 13 + static_cast<int>(channel));
  }
  // The register list named `name` of a receiver.
  static CCompHandle Named(const CGS2960Receiver& receiver, const std::string& name) {
    return receiver.GetReceiverList().FirstChild().FindChild(name);
  }
};

// The receiver list holds "ChipSelect" and the 43 registers at their fixed positions, each read from its own chip
// at creation; a "ReadOnlyClearWrite" register is written back with the value read and no other is written.
TEST_F(GS2960ReceiverTest, EveryRegisterIsPublishedAndReadAtCreation) {
  Sim().SetSignal(1, {true, 0x2B});
  Sim().LatchErrors(1, 0x0404, 0x0041);
  const auto receiver = Make(1);
  const CCompHandle list = receiver->GetReceiverList();

  EXPECT_EQ(list.GetEntryCount(), 44);
  EXPECT_EQ(Component(list, gpChipSelect).GetName(), "ChipSelect");
  EXPECT_EQ(Component(list, gpChipSelect).ReadInt(), 1);
  const std::pair<int, const char*> fixed[] = {{gpDataFormatDS1, "DATA_FORMAT_DS1"}, {gpAncControl, "ANC_CONTROL"},
                                               {gpRasterStruc1, "RASTER_STRUC_1"}, {gpRasterStruc4, "RASTER_STRUC_4"},
                                               {gpAncFifoBankA, "ANCFifoBankA"},   {46, "ANCFifoBankB"}};
  for (const auto& [position, name] : fixed) EXPECT_EQ(receiver->RegisterAt(position).GetName(), name);

  // One read per register, in map order, all on chip select 1.
  const auto reads = Records(IoctlSpiRegisterRead);
  ASSERT_EQ(reads.size(), 43u);
  for (int row = 0; row < kGS2960RegisterCount; ++row) {
    EXPECT_EQ(reads[row][0], kGS2960Registers[row].offset) << kGS2960Registers[row].name;
    EXPECT_EQ(reads[row][2], 1u);
  }
  // The error flags went back to the chip as read, which clears them there.
  const auto writes = Records(IoctlSpiRegisterWrite);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ((std::vector<uint32_t>{writes[0][0], writes[0][1], writes[1][0], writes[1][1]}),
            (std::vector<uint32_t>{0x002, 0x0404, 0x003, 0x0041}));
  EXPECT_EQ(Board().GetSpiRegister(1, 0x002), 0u);

  // Both properties hold what the chip read.
  const CCompHandle format = receiver->RegisterAt(gpDataFormatDS1);
  EXPECT_EQ(ValueOf(format), 0x2B00);
  EXPECT_EQ(BitFieldOf(format), 0x2B00);
  EXPECT_EQ(ValueOf(receiver->RegisterAt(gpRasterStruc1)), 1920);
  EXPECT_EQ(ValueOf(Named(*receiver, "ERROR_STAT_1")), 0x0404);
  EXPECT_EQ(Component(Named(*receiver, "ERROR_MASK_2"), rlpSpan).ReadInt(), 4);
  EXPECT_EQ(Component(Named(*receiver, "ERROR_MASK_2"), rlpOffset).ReadInt(), 0x038);
  EXPECT_EQ(Component(receiver->RegisterAt(gpAncFifoBankA), rlpSpan).ReadInt(), 1024);
}

// "BitField" names every bit: "none", then bit 0 to bit 15, exactly as published; the FIFO banks name none; the
// value reads as the names of its bits.
TEST_F(GS2960ReceiverTest, BitFieldsCarryTheBitNames) {
  Sim().SetSignal(0, {true, 0x2B});
  const auto receiver = Make(0);
  const auto ioproc = DictTexts(Component(Named(*receiver, "IOPROC_1"), rlpBitField));
  ASSERT_EQ(ioproc.size(), 17u);
  EXPECT_EQ(ioproc[0], "none");
  EXPECT_EQ(ioproc[1], "BIT0_TRS_INS_DS1_MASK");
  EXPECT_EQ(ioproc[15], "BIT14_TRS_WORD_REMAP_DS1_DISABLE");
  EXPECT_EQ(ioproc[16], "BIT15_RSVD");
  EXPECT_EQ(DictTexts(Component(Named(*receiver, "CLK_GEN"), rlpBitField))[7], "BIT6_");
  EXPECT_EQ(DictTexts(Component(Named(*receiver, "RATE_SEL"), rlpBitField))[3], "BIT2_AUTO/NMAN");
  EXPECT_TRUE(DictTexts(Component(receiver->RegisterAt(gpAncFifoBankA), rlpBitField)).empty());
  EXPECT_TRUE(DictTexts(Component(receiver->RegisterAt(46), rlpBitField)).empty());
  EXPECT_EQ(Component(receiver->RegisterAt(gpDataFormatDS1), rlpBitField).ReadAsString(),
            "BIT8_VD_STD_DS1 | BIT9_VD_STD_DS1 | BIT11_VD_STD_DS1 | BIT13_VD_STD_DS1");
}

// The ancillary-data and payload-identifier registers are hidden, the others are not.
TEST_F(GS2960ReceiverTest, AncillaryRegistersAreHidden) {
  const auto receiver = Make(0);
  for (int position = 4; position <= 46; ++position)
    EXPECT_EQ(Hidden(receiver->RegisterAt(position)), position >= 14 && position <= 32)
        << receiver->RegisterAt(position).GetName();
}

// A second receiver finds "RegisterU16" and makes no second template; every register reads from its own chip.
TEST_F(GS2960ReceiverTest, SecondReceiverSharesTheTemplate) {
  Sim().SetSignal(0, {true, 0x0B});
  Sim().SetSignal(1, {true, 0x16});
  const auto first = Make(0);
  const auto second = Make(1);
  EXPECT_EQ(first->GetTemplate(), second->GetTemplate());
  EXPECT_EQ(m_owner.settingTemplate.GetEntryCount(), 1);
  EXPECT_EQ(ValueOf(first->RegisterAt(gpDataFormatDS1)), 0x0B00);
  EXPECT_EQ(ValueOf(second->RegisterAt(gpDataFormatDS1)), 0x1600);
}

// A chip that does not answer leaves every register at 0; the error flags are not written back.
TEST_F(GS2960ReceiverTest, SilentChipLeavesZeros) {
  Sim().LatchErrors(0, 0x1, 0x2);
  Board().SetNoBytes(IoctlSpiRegisterRead, true);
  const auto receiver = Make(0);
  EXPECT_EQ(ValueOf(receiver->RegisterAt(gpDataFormatDS1)), 0);
  EXPECT_EQ(BitFieldOf(Named(*receiver, "ERROR_STAT_1")), 0);
  EXPECT_TRUE(Controls(IoctlSpiRegisterWrite).empty());
}

} // namespace
} // namespace qx::test
