// Video-standard detection against the simulated receivers: every code of the table, the raster fallbacks, failures.
#include "tests/sdi/SdiTestSupport.h"

#include "platform/simboard/VantikorKernelInterface.h"
#include "sdi/CGS2960Receiver.h"
#include "sdi/GS2960RegisterMap.h"
#include <cstdio>

#include "tests/support/CaseName.h"

namespace qx::test {
namespace {

using namespace vantikor;

// Checks how a receiver turns its format register into a video standard, with one receiver object
// for each of the board's two inputs. A case sets the signal or raw register words on the
// simulated side, runs DetectVideoStandard and compares the code and the entry it gives back. The
// parameterised cases walk through the table and also check which registers were read; the others
// cover codes without an entry, a missing signal and registers that do not answer. Receivers live
// inside the base fixture's lifetime, since they use its device and property lists.
class VideoStandardTest : public SdiTest {
protected:
  VideoStandardTest() {
    m_receiver0 = std::make_unique<CGS2960Receiver>(m_owner, "GS2960-CS-0", 0, m_hardwareSettings, 13);
    m_receiver1 = std::make_unique<CGS2960Receiver>(m_owner, "GS2960-CS-1", 1, m_hardwareSettings, 14);
  }
  // Releases the receivers in reverse order of creation, while the base fixture's device and
  // property library still exist; the base destructor closes both afterwards.
  ~VideoStandardTest() override {
    m_receiver1.reset();
    m_receiver0.reset();
  }
  // The offsets of the receiver reads since the last ClearControls.
  std::vector<uint32_t> ReadOffsets() const {
    std::vector<uint32_t> offsets;
    // Word 0 of an SPI record is the register offset. The chip select is not looked at, so reads
    // of both receivers would appear here in the order they were made.
    for (const auto& record : Records(IoctlSpiRegisterRead)) offsets.push_back(record[0]);
    return offsets;
  }
  std::unique_ptr<CGS2960Receiver> m_receiver0, m_receiver1;
};

// One row of the expected table, written out by hand so that a changed entry in the receiver's own
// table shows up as a failure.
struct StandardCase {
  int code;
  const char* formatName;
  const char* standard;
  int activeLines, wordsPerLine, videoStandard, interlaced;
  bool fromRaster; // lines and words come from the raster registers (the simulated receiver's measurement)
};

class DetectsEveryStandard : public VideoStandardTest, public ::testing::WithParamInterface<StandardCase> {};

// The code the receiver locks to gives its entry; entries without lines and words take the receiver's raster.
TEST_P(DetectsEveryStandard, CodeGivesItsEntry) {
  const StandardCase& c = GetParam();
  Sim().SetSignal(1, {true, static_cast<uint32_t>(c.code)});
  // Comes after the signal is set and right before the detection, so that ReadOffsets holds the
  // reads of this one call.
  Board().ClearControls();
  // No code is negative, so an output that was not written cannot pass for a result.
  int code = -1;
  VideoStandardEntry entry;
  ASSERT_TRUE(m_receiver1->DetectVideoStandard(code, entry));
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(entry.formatName, c.formatName);
  EXPECT_EQ(entry.standard, c.standard);
  EXPECT_EQ(entry.activeLines, c.activeLines);
  EXPECT_EQ(entry.wordsPerLine, c.wordsPerLine);
  EXPECT_EQ(entry.videoStandard, c.videoStandard);
  EXPECT_EQ(entry.interlaced, c.interlaced);
  EXPECT_EQ(entry.offsetX, 0);
  EXPECT_EQ(entry.offsetY, 0);
  // The whole sequence is compared: the format register first, then words per line (0x01F), then
  // lines (0x022). A complete entry must cost a single read, so an unneeded raster read fails the
  // case too.
  const std::vector<uint32_t> expected =
      c.fromRaster ? std::vector<uint32_t>{0x006, 0x01F, 0x022} : std::vector<uint32_t>{0x006};
  EXPECT_EQ(ReadOffsets(), expected);
  // The table keeps its zeros.
  if (c.fromRaster) {
    // The raster values belong in the returned copy. Written back into the table, they would make
    // the entry look complete and be handed out for a later signal with another raster.
    EXPECT_EQ(m_receiver1->GetVideoStandards().at(c.code).activeLines, 0);
  }
}

// The code goes in front because format names repeat: 0x00 and 0x20 share one, and test names must
// be unique. Code 0x0B gives "code0B_1920x1080_fps30_progressive", and the blank name of 0x1F
// gives "code1F_empty".
std::string StandardCaseName(const ::testing::TestParamInfo<StandardCase>& info) {
  char code[8];
  std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(info.param.code));
  return std::string("code") + code + "_" + CaseName(info.param.formatName);
}

// In these rows videoStandard is 11 for SD and the reserved code, 12 for HD and 13 for 3G. The 3G
// 4-4-4 rows expect twice the words of the width in their name, such as 2560 for 1280x720, while
// the 4-2-2 rows keep 1920. In rows ending in true, lines and words are what the simulated
// receiver measures, which is 0 for the reserved code.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectsEveryStandard,
    ::testing::Values(
        StandardCase{0x00, "1280x720_fps60_(progressive)", "296M(HD)", 720, 1280, 12, 0, false},
        StandardCase{0x01, "1280x720_fps60_(progressive)-EM", "296M(HD)", 720, 1440, 12, 0, false},
        StandardCase{0x02, "1280x720_fps30_(progressive)", "296M(HD)", 720, 1280, 12, 0, false},
        StandardCase{0x03, "1280x720_fps30_(progressive)-EM", "296M(HD)", 720, 2880, 12, 0, false},
        StandardCase{0x04, "1280x720_fps50_(progressive)", "296M(HD)", 720, 1280, 12, 0, false},
        StandardCase{0x05, "1280x720_fps50_(progressive)-EM", "296M(HD)", 720, 1728, 12, 0, false},
        StandardCase{0x06, "1280x720_fps25_(progressive)", "296M(HD)", 720, 1280, 12, 0, false},
        StandardCase{0x07, "1280x720_fps25_(progressive)-EM", "296M(HD)", 720, 3456, 12, 0, false},
        StandardCase{0x08, "1280x720_fps24_(progressive)", "296M(HD)", 720, 1280, 12, 0, false},
        StandardCase{0x09, "1280x720_fps24_(progressive)-EM", "296M(HD)", 720, 3600, 12, 0, false},
        StandardCase{0x0A, "1920x1080_fps60_(interlaced)or1920x1080_fps30_(PsF)", "274M(HD)", 1080, 1920, 12, 1, false},
        StandardCase{0x0B, "1920x1080_fps30_(progressive)", "274M(HD)", 1080, 1920, 12, 0, false},
        StandardCase{0x0C, "1920x1080_fps50_(interlaced)or1920x1080_fps25_(PsF)", "274M(HD)", 1080, 1920, 12, 1, false},
        StandardCase{0x0D, "1920x1080_fps25_(progressive)", "274M(HD)", 1080, 1920, 12, 0, false},
        StandardCase{0x0E, "1920x1080_fps25_(progressive)-", "274M(HD)", 1080, 2304, 12, 0, false},
        StandardCase{0x0F, "1920x1080_fps25_(PsF)-EM", "274M(HD)", 1080, 2304, 12, 0, false},
        StandardCase{0x10, "1920x1080_fps24_(progressive)", "274M(HD)", 1080, 1920, 12, 0, false},
        StandardCase{0x11, "1920x1080_fps24_(PsF)", "274M(HD)", 1080, 1920, 12, 1, false},
        StandardCase{0x12, "1920x1080_fps24_(progressive)-", "274M(HD)", 1080, 2400, 12, 0, false},
        StandardCase{0x13, "1920x1080_fps24_(progressive)-EM", "274M(HD)", 1080, 2400, 12, 0, false},
        StandardCase{0x14, "1920x1080_fps50_(interlaced)", "259M(HD)", 1080, 1920, 12, 1, false},
        StandardCase{0x15, "1920x1035_fps60_(interlaced)", "260M(HD)", 1035, 1920, 12, 1, false},
        StandardCase{0x16, "1440x487_fps60_(interlaced)", "125M(SD)", 486, 720, 11, 1, false},
        StandardCase{0x17, "1440x507_fps60", "125M(SD)", 507, 720, 11, 0, false},
        StandardCase{0x18, "1440x576_fps50_(interlaced)or_dual_link_progressive", "ITU-R_BT656(SD)", 576, 720, 11, 1,
                     false},
        StandardCase{0x19, "525_line_487_generic", "125M(SD)", 486, 720, 11, 0, true},
        StandardCase{0x1A, "625_line_generic", "ITU-R_BT656(SD)", 576, 720, 11, 0, true},
        StandardCase{0x1B, "525_line_507_generic", "125M(SD)", 507, 720, 11, 0, true},
        StandardCase{0x1D, "SD_invHD=0", "Unknown_HD", 1080, 1920, 12, 0, true},
        StandardCase{0x1E, "SD_invHD=1", "Unknown_SD", 486, 720, 11, 0, true},
        StandardCase{0x1F, " ", "Reserved", 0, 0, 11, 0, true},
        StandardCase{0x20, "1280x720_fps60_(progressive)", "425M(3G)4-4-4", 720, 2560, 13, 0, false},
        StandardCase{0x24, "1280x720_fps50_(progressive)", "425M(3G)4-4-4", 720, 2560, 13, 0, false},
        StandardCase{0x26, "1280x720_fps25_(progressive)", "425M(3G)4-4-4", 720, 2560, 13, 0, false},
        StandardCase{0x28, "1280x720_fps24_(progressive)", "425M(3G)4-4-4", 720, 2560, 13, 0, false},
        StandardCase{0x2A, "1920x1080_fps60_(interlaced)or1920x1080_fps30_(PsF)", "425M(3G)4-4-4", 1080, 3840, 13, 1,
                     false},
        StandardCase{0x2B, "1920x1080_fps60_(progressive)", "425M(3G)4-2-2", 1080, 1920, 13, 0, false},
        StandardCase{0x2C, "1920x1080_fps50_(interlaced)or1920x1080_fps25_(PsF)", "425M(3G)4-4-4", 1080, 3840, 13, 1,
                     false},
        StandardCase{0x2D, "1920x1080_fps50_(progressive)", "425M(3G)4-2-2", 1080, 1920, 13, 0, false},
        StandardCase{0x30, "1920x1080_fps24_(progressive)", "425M(3G)4-4-4", 1080, 3840, 13, 0, false},
        StandardCase{0x3C, "SD_invHD=0", "Unknown_3G", 1080, 1920, 13, 0, true}),
    StandardCaseName);

// The table holds exactly the 41 codes: 0x1C, 0x21 to 0x23, 0x25, 0x27, 0x29, 0x2E, 0x2F, 0x31 to 0x3B and 0x3D to
// 0x3F have no entry.
TEST_F(VideoStandardTest, TableHoldsTheKnownCodesOnly) {
  const auto& table = m_receiver0->GetVideoStandards();
  // Together with the 41 parameterised cases, which find each known code, this size rules out any
  // further entry, including the codes between 0x31 and 0x3B that the loop does not try.
  EXPECT_EQ(table.size(), 41u);
  for (int code : {0x1C, 0x21, 0x22, 0x23, 0x25, 0x27, 0x29, 0x2E, 0x2F, 0x31, 0x3B, 0x3D, 0x3F})
    EXPECT_EQ(table.count(code), 0u) << code;
}

// Bits 15 and 14 of "DATA_FORMAT_DS1" are not part of the code; a code without an entry gives an empty entry with
// the raster's lines and words; the generic 525-line code takes its 486 lines from "RASTER_STRUC_4" = 0x31E6.
TEST_F(VideoStandardTest, CodeBitsAndRasterFallback) {
  int code = -1;
  VideoStandardEntry entry;
  // The code sits in bits 8 to 13: 0xEA00 shifted down by 8 is 0xEA, and without its two top bits
  // that is 0x2A.
  Sim().SetSpiWord(0, 0x006, 0xEA00);
  ASSERT_TRUE(m_receiver0->DetectVideoStandard(code, entry));
  EXPECT_EQ(code, 0x2A);
  EXPECT_EQ(entry.wordsPerLine, 3840);

  // The entry still holds the values of 0x2A here, so the empty texts and zeros below also prove
  // that a detection replaces the old entry completely.
  Sim().SetSignal(0, {true, 0x1C});
  ASSERT_TRUE(m_receiver0->DetectVideoStandard(code, entry));
  EXPECT_EQ(code, 0x1C);
  EXPECT_EQ(entry.standard, "");
  EXPECT_EQ(entry.formatName, "");
  EXPECT_EQ(entry.videoStandard, 0);
  EXPECT_EQ(entry.interlaced, 0);
  // Words per line are the low 14 bits of 0x01F and active lines the low 11 bits of 0x022; the
  // bits above them are not part of the count.
  EXPECT_EQ(entry.wordsPerLine, static_cast<int>(Sim().SpiWord(0, 0x01F) & 0x3FFF));
  EXPECT_EQ(entry.activeLines, static_cast<int>(Sim().SpiWord(0, 0x022) & 0x7FF));
  // Keeps the comparison before it from passing as 0 equal to 0.
  EXPECT_NE(entry.activeLines, 0);

  Sim().SetSignal(0, {true, 0x19});
  // The low 11 bits of 0x31E6 are 0x1E6, which is 486; with the upper bits left in, the count
  // would be 12774.
  EXPECT_EQ(Sim().SpiWord(0, 0x022), 0x31E6u);
  ASSERT_TRUE(m_receiver0->DetectVideoStandard(code, entry));
  EXPECT_EQ(entry.activeLines, 486);
}

// Each input reports its own signal; an input with no signal locks to no standard: no entry, no raster.
TEST_F(VideoStandardTest, EachInputHasItsOwnSignal) {
  // Both inputs get the same code, so the different answers can come only from the missing lock on
  // input 0.
  Sim().SetSignal(0, {false, 0x0B});
  Sim().SetSignal(1, {true, 0x0B});
  int code0 = -1, code1 = -1;
  VideoStandardEntry entry0, entry1;
  // A missing signal is not a failed detection: the registers answer, so the call gives true and
  // the entry is empty.
  ASSERT_TRUE(m_receiver0->DetectVideoStandard(code0, entry0));
  ASSERT_TRUE(m_receiver1->DetectVideoStandard(code1, entry1));
  // 0x3F is all six code bits set, a value the table has no entry for.
  EXPECT_EQ(code0, 0x3F);
  EXPECT_EQ(entry0.videoStandard, 0);
  EXPECT_EQ(entry0.activeLines, 0);
  EXPECT_EQ(entry0.wordsPerLine, 0);
  EXPECT_EQ(code1, 0x0B);
  EXPECT_EQ(entry1.formatName, "1920x1080_fps30_(progressive)");
}

// A detection whose registers do not answer gives false and leaves both outputs as they were: "DATA_FORMAT_DS1"
// itself, or a raster register the entry needs (whose last value would belong to another signal).
TEST_F(VideoStandardTest, UnansweredReadsLeaveTheOutputs) {
  VideoStandardEntry entry;
  entry.formatName = "before";
  int code = 77;
  Sim().SetSilentSpiRegister(0, 0x006, true);
  EXPECT_FALSE(m_receiver0->DetectVideoStandard(code, entry));
  EXPECT_EQ(code, 77);
  EXPECT_EQ(entry.formatName, "before");
  Sim().SetSilentSpiRegister(0, 0x006, false);

  // Code 0x1A needs the raster, so the format register answers here and the detection fails only
  // later, at the line count.
  Sim().SetSignal(0, {true, 0x1A});
  Sim().SetSilentSpiRegister(0, 0x022, true);
  EXPECT_FALSE(m_receiver0->DetectVideoStandard(code, entry));
  // The code had already been read by then, so it may be handed out only once every read the entry
  // needs has succeeded.
  EXPECT_EQ(code, 77);
  EXPECT_EQ(entry.formatName, "before");
  Sim().SetSilentSpiRegister(0, 0x022, false);
  // The same signal is detected as soon as the register answers again, which ties the failure
  // above to the silent register alone.
  ASSERT_TRUE(m_receiver0->DetectVideoStandard(code, entry));
  EXPECT_EQ(entry.activeLines, 576);
}

} // namespace
} // namespace qx::test
