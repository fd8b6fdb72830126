// The simulated board's register side as the driver meets it: the receivers, the board's logic and the I2C bus.
#include "tests/sdi/SdiTestSupport.h"

#include "platform/simboard/VantikorKernelInterface.h"

namespace qx::test {
namespace {

using namespace vantikor;

class SimRegisterSideTest : public SdiTest {
protected:
  template <class Record>
  bool InOut(uint32_t code, Record& record, uint32_t* bytes = nullptr) {
    uint32_t returned = 0;
    const bool ok = m_module.deviceIoControl(code, &record, sizeof record, &record, sizeof record, &returned) != 0;
    if (bytes != nullptr) *bytes = returned;
    return ok;
  }
  uint32_t Spi(uint32_t chip, uint32_t offset) {
    SpiRegisterRecord record{offset, 0, chip, 0};
    EXPECT_TRUE(InOut(IoctlSpiRegisterRead, record));
    return record.value;
  }
  bool SpiWrite(uint32_t chip, uint32_t offset, uint32_t value) {
    SpiRegisterRecord record{offset, value, chip, 0};
    return InOut(IoctlSpiRegisterWrite, record);
  }
};

// The default inputs carry the standard of the board's camera (1080p at 25 frames per second) and its packets; the
// writable registers keep 16 bits of what is written, the status registers ignore writes, the error flags clear
// where ones are written, and chip selects other than 0 and 1 do not answer.
TEST_F(SimRegisterSideTest, ReceiversBehaveAsTheChips) {
  EXPECT_EQ(Spi(0, 0x006), 0x0D00u);
  EXPECT_EQ(Spi(1, 0x01F), 1920u);
  EXPECT_EQ(Spi(1, 0x022) & 0x17FF, 0x1000u | 1080u); // locked, progressive
  EXPECT_EQ(Spi(0, 0x800), 0x000u);
  EXPECT_EQ(Spi(0, 0x801), 0x0FFu);

  EXPECT_TRUE(SpiWrite(0, 0x008, 0x12345));
  EXPECT_EQ(Spi(0, 0x008), 0x2345u);
  EXPECT_TRUE(SpiWrite(0, 0x006, 0x1234));
  EXPECT_EQ(Spi(0, 0x006), 0x0D00u);
  Sim().LatchErrors(1, 0x0603, 0);
  EXPECT_TRUE(SpiWrite(1, 0x002, 0x0201));
  EXPECT_EQ(Spi(1, 0x002), 0x0402u);

  SpiRegisterRecord third{0x006, 0, 2, 0};
  EXPECT_FALSE(InOut(IoctlSpiRegisterRead, third));
  SpiBlockReadRecord block{0x800, 0, 2, 0};
  uint8_t words[12];
  uint32_t bytes = 0;
  EXPECT_EQ(m_module.deviceIoControl(IoctlSpiBlockRead, &block, sizeof block, words, sizeof words, &bytes), 0);
}

// The board's logic: each decoder's port register shows its input's state in bits 8 to 14 over what was written;
// the timing generator keeps 11 bits; other addresses are storage. The I2C bus answers its EEPROM (erased at first)
// and the flash selector, and nothing else.
TEST_F(SimRegisterSideTest, LogicAndI2CDevices) {
  Sim().SetSignal(1, {false, 0});
  RegisterRecord port{0x300, 0x7F15};
  EXPECT_TRUE(InOut(IoctlRegisterWrite, port));
  port.value = 0;
  EXPECT_TRUE(InOut(IoctlRegisterRead, port));
  EXPECT_EQ(port.value, 0x4015u);
  RegisterRecord generator{0x400, 0xFFFFFFFF};
  EXPECT_TRUE(InOut(IoctlRegisterWrite, generator));
  EXPECT_EQ(Sim().Register(0x400), 0x7FFu);

  I2CRecord eeprom{0x50, 3, 0};
  EXPECT_TRUE(InOut(IoctlI2CRead, eeprom));
  EXPECT_EQ(eeprom.data, 0xFFu);
  I2CRecord select{146, 0xFFFFFFFF, 16};
  EXPECT_TRUE(InOut(IoctlI2CWrite, select));
  EXPECT_EQ(Sim().I2C(146, 0xFFFFFFFF), 16);
  I2CRecord nobody{0x51, 0, 0};
  uint32_t bytes = 7;
  EXPECT_FALSE(InOut(IoctlI2CRead, nobody, &bytes));
  EXPECT_EQ(bytes, 0u);
}

// A CameraLink board has no receivers: its SPI controls do not answer.
TEST_F(SimRegisterSideTest, CameraLinkBoardHasNoReceivers) {
  CModule cameraLink;
  ASSERT_TRUE(cameraLink.open(nullptr, kInterfaceClass, 0));
  SpiRegisterRecord record{0x006, 0, 0, 0};
  uint32_t bytes = 0;
  EXPECT_EQ(cameraLink.deviceIoControl(IoctlSpiRegisterRead, &record, sizeof record, &record, sizeof record, &bytes),
            0);
}

} // namespace
} // namespace qx::test
