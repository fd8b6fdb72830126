// The HD-SDI board's video: every standard's raster and timing, field order, changes between frames, the store.
#include "tests/support/SimBoardSupport.h"

#include <deque>

#include "platform/simboard/SimBoardStore.h"
#include "platform/simboard/SimImage.h"
#include "platform/simboard/VantikorMuxPrograms.h"
#include "tests/support/CaseName.h"

namespace qxsim::test {
namespace {

using namespace vantikor;

constexpr size_t kHdSdiBoard = 4; // the default set's HD-SDI board

// An HD-SDI block as the driver writes it: window (columns as the transfer counts them), fields, line pitch and
// the multiplexer program (its words, none when the identifier is negative).
std::vector<std::pair<uint32_t, uint32_t>> SdiBlock(uint32_t xs, uint32_t xe, uint32_t ys, uint32_t ye, bool fields,
                                                    uint32_t pitch, int program, uint32_t timeoutMs = 0,
                                                    uint32_t channel = 0) {
    using namespace param;
    std::vector<std::pair<uint32_t, uint32_t>> block = {
        {Timeout, timeoutMs}, {Channel, channel}, {XStart, xs},          {XEnd, xe},
        {YStart, ys},         {YEnd, ye},         {Attribute1, fields ? 1u : 0u}, {LinePitch, pitch}};
    if (program >= 0) {
        const qx::MultiplexerPair* pairs = program >= int(qx::kMultiplexerLongBase)
                                               ? qx::kMultiplexerLongEntries[program - qx::kMultiplexerLongBase]
                                               : qx::kMultiplexerShortEntries[program];
        const uint32_t n = program >= int(qx::kMultiplexerLongBase) ? qx::kMultiplexerLongPairs
                                                                     : qx::kMultiplexerShortPairs;
        block.emplace_back(MuxMode, program >= int(qx::kMultiplexerLongBase) ? 1u : 0u);
        block.emplace_back(MuxWordCount, 2 * n);
        for (uint32_t i = 0; i < n; ++i) {
            block.emplace_back(MuxWord, pairs[i].control);
            block.emplace_back(MuxWord, pairs[i].count);
        }
    }
    return block;
}

// The programs the driver sends: 10 bits at two and four pixels per cycle (YUV422_10Packed, Mono10).
constexpr int kProgram10Bit2 = 5, kProgram10Bit4 = 4099;

class SdiVideoTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        Open(kHdSdiBoard);
        board_->SetManualFrames(true);
    }
    RequestBuffer& Issue(uint32_t imageBytes, std::vector<std::pair<uint32_t, uint32_t>> block) {
        requests_.emplace_back(imageBytes, std::move(block));
        records_.emplace_back();
        EXPECT_EQ(handle_->ReadOverlapped(requests_.back().bytes.data(), requests_.back().Length(), &records_.back()),
                  qxos::kErrorIoPending);
        return requests_.back();
    }
    // A whole frame of 4:2:2 pixels, 10 bits in two bytes each, as one read.
    RequestBuffer& IssueYuv10(uint32_t words, uint32_t lines, bool fields, int program = kProgram10Bit2) {
        const uint32_t f = fields ? 2 : 1;
        return Issue(4 * words * (lines / f) * f, SdiBlock(0, words, 0, lines / f, fields, 4 * words, program));
    }
    static uint32_t Sample16(const RequestBuffer& r, size_t index) {
        return r.bytes[2 * index] | r.bytes[2 * index + 1] << 8;
    }
    std::deque<RequestBuffer> requests_;
    std::deque<qxos::Overlapped> records_;
};

struct StandardCase {
    const char* name;
    uint32_t code;
    uint32_t words, lines;
    bool interlaced;
    uint32_t periodUs;
    uint32_t rate; // 0 SD, 1 HD, 2 3G
};

class SdiStandardTest : public SdiVideoTest, public ::testing::WithParamInterface<StandardCase> {};

// Catches a frame whose raster, field order or timing is not the standard's: the receiver's raster registers,
// the camera's size and frame period, the bytes of one whole frame read as 4:2:2 pixels at 10 bits (every line's
// first and last pixel, the interlaced buffer holding the odd frame lines first) and the time stamps of two frames.
TEST_P(SdiStandardTest, FramesHaveTheStandardsRasterAndTiming) {
    const StandardCase& c = GetParam();
    board_->SetSdiVideo(0, {c.code, SimSdiFormat::Yuv10, SimColor::Mono, kParityGR, kPatternHash});
    EXPECT_EQ(board_->GetSpiRegister(0, gs2960::DataFormatDS1) >> 8, c.code);
    EXPECT_EQ(board_->GetSpiRegister(0, gs2960::RasterStruc1), c.words);
    const uint32_t struc4 = board_->GetSpiRegister(0, gs2960::RasterStruc4);
    EXPECT_EQ(struc4 & 0x7FF, c.lines);
    EXPECT_EQ((struc4 >> 11) & 1, c.interlaced ? 1u : 0u);
    EXPECT_EQ(struc4 >> 14, c.rate);
    const SimCameraModel camera = board_->Config().camera[0];
    EXPECT_EQ(camera.width, c.words);
    EXPECT_EQ(camera.height, c.lines);
    EXPECT_EQ(camera.framePeriodUs, c.periodUs);

    // A level-A 3G standard is read in the decoder's 3G mode, four pixels per cycle.
    const bool levelA = c.rate == 2 && c.code != 0x3C;
    board_->SetRegister(sdilogic::DecoderBase, levelA ? sdidecoder::k3GMode : 0);
    const int program = c.rate == 2 ? kProgram10Bit4 : kProgram10Bit2;
    const uint32_t H = c.interlaced ? c.lines / 2 * 2 : c.lines, W = c.words;
    IssueYuv10(W, c.lines, c.interlaced, program);
    IssueYuv10(W, c.lines, c.interlaced, program);
    board_->StepFrames(2);
    for (uint32_t frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(records_[frame].Wait(30000));
        const RequestBuffer& r = requests_[frame];
        ASSERT_EQ(r.ResultValue(result::KernelResult), 0);
        EXPECT_EQ(r.ResultValue(result::BytesTransferred), 4 * W * H);
        EXPECT_EQ(r.ResultValue(result::LineCounter), H);
        EXPECT_EQ(r.ResultValue(result::TimeStampLow), (frame + 1) * c.periodUs);
        for (uint32_t line = 0; line < H; ++line) {
            const uint32_t y = !c.interlaced ? line : line < H / 2 ? 2 * line + 1 : 2 * (line - H / 2);
            for (uint32_t x : {0u, W - 1}) {
                const size_t at = 2 * (size_t(line) * W + x);
                ASSERT_EQ(Sample16(r, at), SimPixelValue(kPatternHash, x, y, frame, 0, 10)) << line << "," << x;
                ASSERT_EQ(Sample16(r, at + 1), SimPixelValue(kPatternHash, x & ~1u, y, frame, x % 2 ? 2 : 1, 10))
                    << line << "," << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    DetectionTable, SdiStandardTest,
    ::testing::Values(
        StandardCase{"720p60", 0x00, 1280, 720, false, 16667, 1}, StandardCase{"720p60 EM", 0x01, 1440, 720, false, 16667, 1},
        StandardCase{"720p30", 0x02, 1280, 720, false, 33333, 1}, StandardCase{"720p30 EM", 0x03, 2880, 720, false, 33333, 1},
        StandardCase{"720p50", 0x04, 1280, 720, false, 20000, 1}, StandardCase{"720p50 EM", 0x05, 1728, 720, false, 20000, 1},
        StandardCase{"720p25", 0x06, 1280, 720, false, 40000, 1}, StandardCase{"720p25 EM", 0x07, 3456, 720, false, 40000, 1},
        StandardCase{"720p24", 0x08, 1280, 720, false, 41667, 1}, StandardCase{"720p24 EM", 0x09, 3600, 720, false, 41667, 1},
        StandardCase{"1080i60", 0x0A, 1920, 1080, true, 33333, 1}, StandardCase{"1080p30", 0x0B, 1920, 1080, false, 33333, 1},
        StandardCase{"1080i50", 0x0C, 1920, 1080, true, 40000, 1}, StandardCase{"1080p25", 0x0D, 1920, 1080, false, 40000, 1},
        StandardCase{"1080p25 wide", 0x0E, 2304, 1080, false, 40000, 1},
        StandardCase{"1080PsF25 EM", 0x0F, 2304, 1080, false, 40000, 1},
        StandardCase{"1080p24", 0x10, 1920, 1080, false, 41667, 1}, StandardCase{"1080PsF24", 0x11, 1920, 1080, true, 41667, 1},
        StandardCase{"1080p24 wide", 0x12, 2400, 1080, false, 41667, 1},
        StandardCase{"1080p24 EM", 0x13, 2400, 1080, false, 41667, 1},
        StandardCase{"1080i50 1250 lines", 0x14, 1920, 1080, true, 40000, 1},
        StandardCase{"1035i60", 0x15, 1920, 1035, true, 33333, 1}, StandardCase{"486i60", 0x16, 720, 486, true, 33367, 0},
        StandardCase{"507 lines", 0x17, 720, 507, false, 33367, 0}, StandardCase{"576i50", 0x18, 720, 576, true, 40000, 0},
        StandardCase{"525 generic", 0x19, 720, 486, false, 33367, 0}, StandardCase{"625 generic", 0x1A, 720, 576, false, 40000, 0},
        StandardCase{"525 507 generic", 0x1B, 720, 507, false, 33367, 0},
        StandardCase{"unknown HD", 0x1D, 1920, 1080, false, 33333, 1},
        StandardCase{"unknown SD", 0x1E, 720, 486, true, 33367, 0},
        StandardCase{"3G 720p60 444", 0x20, 2560, 720, false, 16667, 2},
        StandardCase{"3G 720p50 444", 0x24, 2560, 720, false, 20000, 2},
        StandardCase{"3G 720p25 444", 0x26, 2560, 720, false, 40000, 2},
        StandardCase{"3G 720p24 444", 0x28, 2560, 720, false, 41667, 2},
        StandardCase{"3G 1080i60 444", 0x2A, 3840, 1080, true, 33333, 2},
        StandardCase{"3G 1080p60", 0x2B, 1920, 1080, false, 16667, 2},
        StandardCase{"3G 1080i50 444", 0x2C, 3840, 1080, true, 40000, 2},
        StandardCase{"3G 1080p50", 0x2D, 1920, 1080, false, 20000, 2},
        StandardCase{"3G 1080p24 444", 0x30, 3840, 1080, false, 41667, 2},
        StandardCase{"unknown 3G", 0x3C, 1920, 1080, false, 16667, 2}),
    ::qx::test::ByNameMember());

// Catches a 3G signal decoded without the 3G mode (and an HD signal with it) as if the mode did not matter: the
// level-A 1080p60 frame is whole only in 3G mode; without it every second word pair is missing.
TEST_F(SdiVideoTest, LevelA3GNeedsThe3GMode) {
    board_->SetSdiVideo(0, {0x2B, SimSdiFormat::Yuv10, SimColor::Mono, kParityGR, kPatternHash});
    board_->SetRegister(sdilogic::DecoderBase, sdidecoder::k3GMode);
    IssueYuv10(1920, 1080, false, kProgram10Bit4);
    board_->StepFrames(1);
    ASSERT_TRUE(records_[0].Wait(30000));
    EXPECT_EQ(Sample16(requests_[0], 2 * 7), SimPixelValue(kPatternHash, 7, 0, 0, 0, 10));
    EXPECT_EQ(Sample16(requests_[0], 2 * 7 + 1), SimPixelValue(kPatternHash, 6, 0, 0, 2, 10));
    board_->SetRegister(sdilogic::DecoderBase, 0);
    IssueYuv10(1920, 1080, false, kProgram10Bit4);
    board_->StepFrames(1);
    ASSERT_TRUE(records_[1].Wait(30000));
    // Pixel 7 of the transfer is pixel 14 of the line (word pairs 0, 2, 4, ...): every colour word is a U.
    EXPECT_EQ(Sample16(requests_[1], 2 * 7), SimPixelValue(kPatternHash, 14, 0, 1, 0, 10));
    EXPECT_EQ(Sample16(requests_[1], 2 * 7 + 1), SimPixelValue(kPatternHash, 14, 0, 1, 1, 10));
    // The unknown 3G standard is read as one stream, without the 3G mode.
    board_->SetSdiVideo(0, {0x3C, SimSdiFormat::Yuv10, SimColor::Mono, kParityGR, kPatternHash});
    IssueYuv10(1920, 1080, false, kProgram10Bit4);
    board_->StepFrames(1);
    ASSERT_TRUE(records_[2].Wait(30000));
    EXPECT_EQ(Sample16(requests_[2], 2 * 7), SimPixelValue(kPatternHash, 7, 0, 2, 0, 10));
}

// Catches a decoder that weaves the fields although the driver left its interlaced mode off, or keeps the fields
// apart when it is on: with the mode on the buffer holds the frame lines in order.
TEST_F(SdiVideoTest, DecoderInterlacedModeWeavesTheFields) {
    board_->SetSdiVideo(0, {0x0C, SimSdiFormat::Yuv10, SimColor::Mono, kParityGR, kPatternHash});
    board_->SetRegister(sdilogic::DecoderBase, sdidecoder::kInterlaced);
    IssueYuv10(1920, 1080, true);
    board_->StepFrames(1);
    ASSERT_TRUE(records_[0].Wait(30000));
    for (uint32_t line : {0u, 1u, 539u, 540u, 1079u})
        EXPECT_EQ(Sample16(requests_[0], 2 * 1920 * line), SimPixelValue(kPatternHash, 0, line, 0, 0, 10)) << line;
}

// Catches a board whose frames keep the standard of the read's issue: a change takes effect at the next frame,
// read issued before it included (positions past the new active picture read 0), through SetSdiVideo and through
// the receiver's signal alone; and time stamps that go back when the frame period changes.
TEST_F(SdiVideoTest, StandardChangeTakesEffectAtTheNextFrame) {
    board_->SetSdiVideo(0, {0x0D, SimSdiFormat::Yuv10});
    IssueYuv10(1920, 1080, false);
    board_->SetSdiVideo(0, {0x00, SimSdiFormat::Yuv10});
    EXPECT_EQ(board_->GetSpiRegister(0, gs2960::RasterStruc1), 1280u);
    board_->StepFrames(1);
    ASSERT_TRUE(records_[0].Wait(30000));
    const RequestBuffer& a = requests_[0];
    EXPECT_EQ(a.ResultValue(result::TimeStampLow), 16667);
    EXPECT_EQ(Sample16(a, 2 * 1279), SimPixelValue(kPatternRamp, 1279, 0, 0, 0, 10));
    EXPECT_EQ(Sample16(a, 2 * 1280), 0u);                        // past the 720p line
    EXPECT_EQ(Sample16(a, 2 * 1920 * 719), SimPixelValue(kPatternRamp, 0, 719, 0, 0, 10));
    EXPECT_EQ(Sample16(a, 2 * 1920 * 720), 0u);                  // past the 720p frame
    IssueYuv10(1280, 720, false);
    board_->StepFrames(1);
    ASSERT_TRUE(records_[1].Wait(30000));
    EXPECT_EQ(requests_[1].ResultValue(result::BytesTransferred), 4 * 1280 * 720);
    EXPECT_EQ(Sample16(requests_[1], 2 * 1280 * 719 + 2 * 1279), SimPixelValue(kPatternRamp, 1279, 719, 1, 0, 10));

    // Time stamps go on from the last frame at the new period.
    board_->SetSdiVideo(0, {0x0D, SimSdiFormat::Yuv10});
    IssueYuv10(1920, 1080, false);
    board_->StepFrames(1);
    ASSERT_TRUE(records_[2].Wait(30000));
    EXPECT_EQ(requests_[2].ResultValue(result::TimeStampLow), 2 * 16667 + 40000);

    board_->Sdi().SetSignal(0, {true, 0x2B});
    EXPECT_EQ(board_->SdiVideo(0).standard, 0x2Bu);
    EXPECT_EQ(board_->Config().camera[0].framePeriodUs, 16667u);
    EXPECT_EQ(board_->Config().camera[0].pixelsPerClock, 4u);
    EXPECT_EQ(board_->Config().camera[0].height, 1080u);
}

// Catches an input without a picture that still sends frames: no signal, or a standard without a raster, gives
// reads that time out and no frames lost.
TEST_F(SdiVideoTest, InputWithoutPictureSendsNoFrames) {
    board_->SetManualFrames(false);
    for (const SimSdiVideo video : {SimSdiVideo{0x0D, SimSdiFormat::Yuv10, SimColor::Mono, kParityGR, kPatternRamp,
                                                false},
                                    SimSdiVideo{0x1F}, SimSdiVideo{0x21}}) {
        board_->SetSdiVideo(0, video);
        Issue(4 * 16, SdiBlock(0, 16, 0, 1, false, 64, kProgram10Bit2, 60));
        ASSERT_TRUE(records_.back().Wait(30000));
        EXPECT_EQ(requests_.back().ResultValue(result::KernelResult), kResultTimeout);
    }
    EXPECT_EQ(board_->LostFrames(0), 0u);
}

struct TransferCase {
    const char* name;
    SimSdiVideo video;
    uint32_t port;          // the decoder's mode bits
    int program;            // the multiplexer program of the transfer
    uint32_t xs, xe, pitch; // columns as the transfer counts them, bytes per line
    uint32_t bytes;         // per sample
    // The sample s of buffer line `line` (frame 0, progressive signal).
    uint32_t (*expected)(uint32_t s, uint32_t line);
};

uint32_t Hash(uint32_t x, uint32_t y, uint32_t component, uint32_t bits) {
    return SimPixelValue(kPatternHash, x, y, 0, component, bits);
}

class SdiTransferTest : public SdiVideoTest, public ::testing::WithParamInterface<TransferCase> {};

// Catches a raw or 4:2:2 transfer whose samples are not those of the camera's format as the decoder's modes route
// them: every sample of a whole frame, as the driver's transfers ask for it, and with stale mode bits.
TEST_P(SdiTransferTest, EverySampleIsTheWordsAsTheDecoderTakesThem) {
    const TransferCase& c = GetParam();
    SimSdiVideo video = c.video;
    video.pattern = kPatternHash;
    board_->SetSdiVideo(0, video);
    board_->SetRegister(sdilogic::DecoderBase, c.port);
    const uint32_t lines = video.Geometry().activeLines;
    const RequestBuffer& r = Issue(c.pitch * lines, SdiBlock(c.xs, c.xe, 0, lines, false, c.pitch, c.program));
    board_->StepFrames(1);
    ASSERT_TRUE(records_[0].Wait(30000));
    ASSERT_EQ(r.ResultValue(result::KernelResult), 0);
    EXPECT_EQ(r.ResultValue(result::BytesTransferred), c.pitch * lines);
    const uint32_t samples = c.pitch / c.bytes;
    for (uint32_t line = 0; line < lines; ++line)
        for (uint32_t s = 0; s < samples; ++s) {
            const size_t at = size_t(line) * c.pitch + size_t(s) * c.bytes;
            const uint32_t got = c.bytes == 1 ? r.bytes[at] : r.bytes[at] | r.bytes[at + 1] << 8;
            ASSERT_EQ(got, c.expected(s, line)) << "sample " << s << " of line " << line;
        }
}

constexpr SimSdiVideo Video(uint32_t code, SimSdiFormat format, SimColor color = SimColor::Mono,
                            uint32_t parity = kParityGR) {
    return {code, format, color, parity};
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SdiTransferTest,
    ::testing::Values(
        // Raw 10-bit samples, two per cycle: both words of every 4:2:2 pixel, 3840 pixels a 1080-line.
        TransferCase{"Raw10 mono as Mono10", Video(0x0B, SimSdiFormat::Raw10), 0, 5, 0, 1920, 7680, 2,
                     [](uint32_t s, uint32_t y) { return Hash(s, y, 0, 10); }},
        TransferCase{"Raw10 mono as Mono8", Video(0x0B, SimSdiFormat::Raw10), 0, 6, 0, 1920, 3840, 1,
                     [](uint32_t s, uint32_t y) { return Hash(s, y, 0, 10) >> 2; }},
        // Four per cycle in 3G mode, from pixel 100 (columns of four pixels).
        TransferCase{"Raw10 Bayer over 3G", Video(0x2B, SimSdiFormat::Raw10, SimColor::Bayer, kParityRG),
                     sdidecoder::k3GMode, 4099, 25, 345, 2560, 2,
                     [](uint32_t s, uint32_t y) { return Hash(100 + s, y, SimBayerColor(kParityRG, 100 + s, y), 10); }},
        // Raw 12-bit samples: one per word pair, joined in raw mode (also over 3G, where raw mode keeps the rate).
        TransferCase{"Raw12 in raw mode", Video(0x0B, SimSdiFormat::Raw12, SimColor::Bayer, kParityGB),
                     sdidecoder::kRawMode, 12, 0, 960, 3840, 2,
                     [](uint32_t s, uint32_t y) { return Hash(s, y, SimBayerColor(kParityGB, s, y), 12); }},
        TransferCase{"Raw12 in raw mode as Mono8", Video(0x0B, SimSdiFormat::Raw12), sdidecoder::kRawMode, 10, 0,
                     960, 1920, 1, [](uint32_t s, uint32_t y) { return Hash(s, y, 0, 12) >> 4; }},
        TransferCase{"Raw12 over 3G in raw mode", Video(0x2B, SimSdiFormat::Raw12), sdidecoder::kRawMode, 12, 0,
                     960, 3840, 2, [](uint32_t s, uint32_t y) { return Hash(s, y, 0, 12); }},
        // Without raw mode the words come as they are: the high ten bits, then the low two.
        TransferCase{"Raw12 without raw mode", Video(0x0B, SimSdiFormat::Raw12), 0, 12, 0, 960, 3840, 2,
                     [](uint32_t s, uint32_t y) { return s % 2 == 0 ? Hash(s / 2, y, 0, 12) >> 2 : Hash(s / 2, y, 0, 12) & 3; }},
        // Two sensor lines in one SDI line: 3840 samples of line 2y, then line 2y + 1.
        TransferCase{"Raw10 two lines in one", Video(0x0B, SimSdiFormat::Raw10TwoLines), 0, 5, 0, 1920, 7680, 2,
                     [](uint32_t s, uint32_t y) { return Hash(s % 1920, 2 * y + s / 1920, 0, 10); }},
        // A 4:2:2 signal's luma alone at one pixel per cycle, from pixel 100.
        TransferCase{"YUV luma as Mono10", Video(0x0B, SimSdiFormat::Yuv10), 0, 3, 100, 1380, 2560, 2,
                     [](uint32_t s, uint32_t y) { return Hash(100 + s, y, 0, 10); }},
        TransferCase{"YUV luma as Mono8", Video(0x0B, SimSdiFormat::Yuv10), 0, 4, 100, 1380, 1280, 1,
                     [](uint32_t s, uint32_t y) { return Hash(100 + s, y, 0, 10) >> 2; }},
        // An 8-bit source: its samples in the words' high bits.
        TransferCase{"YUV8 as YUV422Packed", Video(0x0B, SimSdiFormat::Yuv8), 0, 6, 0, 1920, 3840, 1,
                     [](uint32_t s, uint32_t y) {
                         const uint32_t x = s / 2;
                         return s % 2 == 0 ? Hash(x, y, 0, 8) : Hash(x & ~1u, y, x % 2 ? 2 : 1, 8);
                     }},
        TransferCase{"YUV8 as YUV422_10Packed", Video(0x0B, SimSdiFormat::Yuv8), 0, 5, 0, 1920, 7680, 2,
                     [](uint32_t s, uint32_t y) {
                         const uint32_t x = s / 2;
                         return (s % 2 == 0 ? Hash(x, y, 0, 8) : Hash(x & ~1u, y, x % 2 ? 2 : 1, 8)) << 2;
                     }},
        // Stale modes: raw mode on a 4:2:2 signal joins luma and colour (the luma shows, two pixels a pixel, and
        // the second half of the line is past the words); the 3G mode on an HD signal takes every pair twice.
        TransferCase{"YUV in raw mode", Video(0x0B, SimSdiFormat::Yuv10), sdidecoder::kRawMode, 5, 0, 1920, 7680, 2,
                     [](uint32_t s, uint32_t y) { return s < 1920 ? Hash(s, y, 0, 10) : 0u; }},
        TransferCase{"HD in 3G mode", Video(0x0B, SimSdiFormat::Yuv10), sdidecoder::k3GMode, 5, 0, 1920, 7680, 2,
                     [](uint32_t s, uint32_t y) {
                         const uint32_t x = s / 4;
                         return s % 2 == 0 ? Hash(x, y, 0, 10) : Hash(x & ~1u, y, x % 2 ? 2 : 1, 10);
                     }},
        // RGB samples, three words a pixel: blue, green, red in memory order, as RGB101010Packed holds them.
        TransferCase{"RGB as RGB101010Packed", Video(0x0B, SimSdiFormat::Rgb10), 0, 4103, 0, 1280, 7680, 2,
                     [](uint32_t s, uint32_t y) { return Hash(s / 3, y, 2 - s % 3, 10); }}),
    ::qx::test::ByNameMember());

// The payload of a camera packet in receiver bank A of an input, empty when the bank has none.
std::vector<uint8_t> CameraPacket(const SimBoard& board, uint32_t input, uint8_t sdid) {
    std::vector<uint32_t> w(gs2960::kAncBankWords);
    for (uint32_t i = 0; i < w.size(); ++i)
        w[i] = board.GetSpiRegister(input, gs2960::AncBankA + i);
    for (size_t i = 0; i + 6 <= w.size(); ++i)
        if (w[i] == 0 && w[i + 1] == 0xFF && w[i + 2] == 0xFF && (w[i + 3] & 0xFF) == 0x40 && (w[i + 4] & 0xFF) == sdid) {
            std::vector<uint8_t> payload;
            for (uint32_t k = 0; k < (w[i + 5] & 0xFF) && i + 6 + k < w.size(); ++k)
                payload.push_back(static_cast<uint8_t>(w[i + 6 + k]));
            return payload;
        }
    return {};
}

// Catches the camera's packets not following its format: flags, Bayer parity and the window of the pixels it
// fills (a raw 10-bit camera fills both words of every 4:2:2 pixel); its identity packets stay.
TEST_F(SdiVideoTest, CameraPacketsDescribeTheFormat) {
    const std::vector<uint8_t> serial = CameraPacket(*board_, 1, 0x07);
    board_->SetSdiVideo(1, {0x0B, SimSdiFormat::Raw10, SimColor::Bayer, kParityBG});
    EXPECT_EQ(CameraPacket(*board_, 1, 0x08), (std::vector<uint8_t>{0x00, 0, 0, 0}));
    EXPECT_EQ(CameraPacket(*board_, 1, 0x0A), (std::vector<uint8_t>{kParityBG}));
    EXPECT_EQ(CameraPacket(*board_, 1, 0x0C), (std::vector<uint8_t>{3840 & 0xFF, 3840 >> 8}));
    EXPECT_EQ(CameraPacket(*board_, 1, 0x07), serial);
    board_->SetSdiVideo(1, {0x0B, SimSdiFormat::Raw10TwoLines});
    EXPECT_EQ(CameraPacket(*board_, 1, 0x08), (std::vector<uint8_t>{0x40, 0, 0, 0}));
    board_->SetSdiVideo(1, {0x0B, SimSdiFormat::Raw12});
    EXPECT_EQ(CameraPacket(*board_, 1, 0x08), (std::vector<uint8_t>{0x60, 0, 0, 0}));
    board_->Sdi().SetCamera(1, std::nullopt); // no camera of the family: none comes back with a new video
    board_->SetSdiVideo(1, {0x0B, SimSdiFormat::Yuv10});
    EXPECT_TRUE(CameraPacket(*board_, 1, 0x08).empty());
}

// Catches an HD-SDI video lost or taken unchecked from the registry store: an added board's video survives a
// reload; a malformed one is brought into range.
TEST_F(SimBoardTest, SdiVideoPersistsAndIsSanitized) {
    auto& sim = SimKernelDriver::Instance();
    SimBoardConfig config = DefaultBoardSet()[kHdSdiBoard];
    config.sdiVideo[1] = {0x2D, SimSdiFormat::Raw12, SimColor::Bayer, kParityGB, kPatternHash};
    const size_t index = sim.AddBoard(config);
    qxos::RegKey key;
    ASSERT_EQ(qxos::RegKey(qxos::RegRoot::LocalMachine).Open(sim.Board(index)->RegistryKey(), key),
              qxos::kErrorSuccess);
    key.SetString("Video0", "Standard=200;Format=9;RawColor=7;BayerParity=13;Pattern=x;Present=0");
    sim.Reload();
    const SimBoardConfig loaded = sim.Board(index)->Config();
    EXPECT_EQ(loaded.sdiVideo[1], config.sdiVideo[1]);
    EXPECT_EQ(loaded.camera[1].bitsPerPixel, 12u);
    EXPECT_EQ(loaded.camera[1].framePeriodUs, 20000u);
    EXPECT_EQ(loaded.sdiVideo[0].standard, 200u & 0x3F);
    EXPECT_EQ(loaded.sdiVideo[0].format, SimSdiFormat::Yuv10);
    EXPECT_EQ(loaded.sdiVideo[0].rawColor, SimColor::Mono);
    EXPECT_EQ(loaded.sdiVideo[0].bayerParity, 13u & 3);
    EXPECT_EQ(loaded.sdiVideo[0].pattern, kPatternRamp); // malformed: the default
    EXPECT_FALSE(loaded.sdiVideo[0].present);
    EXPECT_EQ(sim.Board(index)->GetSpiRegister(0, gs2960::DataFormatDS1) >> 8, gs2960::kNoStandard);
}

} // namespace
} // namespace qxsim::test
