// The images of the simulated cameras: pixel function, Bayer sites, colour and YUV samples, tap read-out orders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/simboard/SimImage.h"
#include "platform/simboard/VantikorKernelInterface.h"
#include "platform/simboard/VantikorMuxPrograms.h"
#include "tests/support/CaseName.h"

namespace qxsim {
namespace {

using namespace vantikor;

SimParams Block(std::vector<std::pair<uint32_t, uint32_t>> tags) {
    SimParams p;
    for (auto [t, v] : tags) {
        p.entries.emplace_back(t, v);
        p.first.emplace(t, v);
    }
    return p;
}

// The pixel function is pure and stays within the depth.
TEST(SimPixel, PureAndWithinDepth) {
    for (uint32_t pattern : {kPatternRamp, kPatternHash, kPatternFlat})
        for (uint32_t bits : {8u, 10u, 12u, 16u}) {
            EXPECT_EQ(SimPixelValue(pattern, 5, 6, 7, 1, bits), SimPixelValue(pattern, 5, 6, 7, 1, bits));
            EXPECT_LT(SimPixelValue(pattern, 1000, 999, 3, 2, bits), 1u << bits);
        }
    EXPECT_EQ(SimPixelValue(kPatternRamp, 1, 2, 3, 0, 8), 1u + 6 + 21);
    EXPECT_NE(SimPixelValue(kPatternHash, 1, 2, 3, 0, 16), SimPixelValue(kPatternHash, 2, 1, 3, 0, 16));
}

// The four parities name the colours of the first two pixels of the first line.
TEST(SimPixel, BayerSites) {
    EXPECT_EQ(SimBayerColor(kParityGR, 0, 0), 1u);
    EXPECT_EQ(SimBayerColor(kParityGR, 1, 0), 0u);
    EXPECT_EQ(SimBayerColor(kParityGR, 0, 1), 2u);
    EXPECT_EQ(SimBayerColor(kParityRG, 0, 0), 0u);
    EXPECT_EQ(SimBayerColor(kParityRG, 1, 1), 2u);
    EXPECT_EQ(SimBayerColor(kParityBG, 0, 0), 2u);
    EXPECT_EQ(SimBayerColor(kParityGB, 1, 0), 2u);
    EXPECT_EQ(SimBayerColor(kParityGB, 0, 1), 0u);
}

struct TapCase {
    uint32_t tapsX, tapsY, width, height;
    // (column, line) of the sensor pixel that each buffer position of the first lines holds, in buffer order.
    std::vector<std::pair<int, int>> order;
};

class SimTapOrderTest : public ::testing::TestWithParam<TapCase> {};

// Every tap geometry writes its pixels in arrival order; the expectations are worked out by hand from the
// camera's read-out (tap k of clock j).
TEST_P(SimTapOrderTest, ArrivalOrder) {
    const TapCase& c = GetParam();
    SimCameraModel cam;
    cam.width = c.width;
    cam.height = c.height;
    cam.tapsX = c.tapsX;
    cam.tapsY = c.tapsY;
    cam.pattern = kPatternHash;
    const bool twoLines = c.tapsY != kTaps1Y;
    // The parameter block carries two camera lines per transfer line for the two-line geometries.
    SimParams p = Block({{param::XStart, 0},
                         {param::YStart, 0},
                         {param::XEnd, twoLines ? 2 * c.width : c.width},
                         {param::YEnd, twoLines ? c.height / 2 : c.height}});
    SimImageFormat f;
    ASSERT_TRUE(SimDecodeImageFormat(p, cam, false, c.width * c.height, &f));
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    std::vector<uint8_t> image(c.width * c.height);
    EXPECT_EQ(SimWriteImage(cam, f, 3, image.data(), uint32_t(image.size())), image.size());
    for (size_t i = 0; i < c.order.size(); ++i)
        EXPECT_EQ(image[i], SimPixelValue(kPatternHash, c.order[i].first, c.order[i].second, 3, 0, 8)) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, SimTapOrderTest,
    ::testing::Values(
        TapCase{kTaps1X, kTaps1Y, 4, 2, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}},
        TapCase{kTaps2X, kTaps1Y, 8, 1, {{0, 0}, {4, 0}, {1, 0}, {5, 0}, {2, 0}, {6, 0}, {3, 0}, {7, 0}}},
        TapCase{kTaps2XE, kTaps1Y, 8, 1, {{0, 0}, {7, 0}, {1, 0}, {6, 0}, {2, 0}, {5, 0}, {3, 0}, {4, 0}}},
        TapCase{kTaps2XM, kTaps1Y, 8, 1, {{3, 0}, {4, 0}, {2, 0}, {5, 0}, {1, 0}, {6, 0}, {0, 0}, {7, 0}}},
        TapCase{kTaps3X, kTaps1Y, 6, 1, {{0, 0}, {2, 0}, {4, 0}, {1, 0}, {3, 0}, {5, 0}}},
        TapCase{kTaps4X, kTaps1Y, 8, 1, {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {1, 0}, {3, 0}, {5, 0}, {7, 0}}},
        TapCase{kTaps4XE, kTaps1Y, 8, 1, {{0, 0}, {2, 0}, {5, 0}, {7, 0}, {1, 0}, {3, 0}, {4, 0}, {6, 0}}},
        TapCase{kTaps2X2, kTaps1Y, 8, 1, {{0, 0}, {1, 0}, {4, 0}, {5, 0}, {2, 0}, {3, 0}, {6, 0}, {7, 0}}},
        TapCase{kTaps2X2E, kTaps1Y, 8, 1, {{0, 0}, {1, 0}, {6, 0}, {7, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        TapCase{kTaps2X2M, kTaps1Y, 8, 1, {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {0, 0}, {1, 0}, {6, 0}, {7, 0}}},
        TapCase{kTaps8X, kTaps1Y, 16, 1, {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}, {12, 0}, {14, 0}, {1, 0}}},
        TapCase{kTaps4X2, kTaps1Y, 8, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}},
        TapCase{kTaps4X2E, kTaps1Y, 16, 1, {{0, 0}, {1, 0}, {4, 0}, {5, 0}, {10, 0}, {11, 0}, {14, 0}, {15, 0}}},
        // Two-line geometries: a transfer line carries a pair of camera lines.
        TapCase{kTaps1X, kTaps1Y2, 2, 4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {0, 3}}},
        TapCase{kTaps1X, kTaps2YE, 2, 4, {{0, 0}, {0, 3}, {1, 0}, {1, 3}, {0, 1}, {0, 2}}},
        TapCase{kTaps2XE, kTaps2YE, 4, 4, {{0, 0}, {3, 0}, {0, 3}, {3, 3}, {1, 0}, {2, 0}, {1, 3}, {2, 3}}},
        TapCase{kTaps2X, kTaps1Y2, 4, 2, {{0, 0}, {2, 0}, {1, 0}, {3, 0}, {0, 1}, {2, 1}}}),
    [](const auto& i) { const auto& c = i.param; return "x" + std::to_string(c.tapsX) + "_y" + std::to_string(c.tapsY) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height); });

// Colour samples: Bayer sites, RGB in memory order with the fourth byte of RGBx, 16-bit RGB, YUV 4:2:2 pairs.
TEST(SimImage, ColourCameras) {
    SimCameraModel cam;
    cam.width = 4;
    cam.height = 2;
    SimParams p = Block({{param::XStart, 2}, {param::YStart, 1}, {param::XEnd, 6}, {param::YEnd, 3}});
    SimImageFormat f;
    std::vector<uint8_t> image(64, 0xEE);

    cam.color = SimColor::Bayer;
    cam.bayerParity = kParityBG;
    ASSERT_TRUE(SimDecodeImageFormat(p, cam, false, 8, &f));
    SimWriteImage(cam, f, 1, image.data(), 8);
    EXPECT_EQ(image[0], SimPixelValue(kPatternRamp, 2, 1, 1, SimBayerColor(kParityBG, 2, 1), 8));
    EXPECT_EQ(SimBayerColor(kParityBG, 2, 1), 1u);
    EXPECT_EQ(image[1], SimPixelValue(kPatternRamp, 3, 1, 1, 0, 8)); // a red site
    EXPECT_EQ(image[4], SimPixelValue(kPatternRamp, 2, 2, 1, 2, 8)); // a blue site

    cam.color = SimColor::RGB;
    cam.bitsPerPixel = 24;
    ASSERT_TRUE(SimDecodeImageFormat(p, cam, false, 32, &f)); // RGBx: 4 bytes per pixel
    EXPECT_EQ(f.samplesPerPixel, 4u);
    SimWriteImage(cam, f, 0, image.data(), 32);
    // Blue, green, red in memory, as RGBx888Packed holds them.
    EXPECT_EQ(image[4 + 0], SimPixelValue(kPatternRamp, 3, 1, 0, 2, 8));
    EXPECT_EQ(image[4 + 2], SimPixelValue(kPatternRamp, 3, 1, 0, 0, 8));
    EXPECT_EQ(image[4 + 3], 0);
    cam.bitsPerPixel = 36;
    ASSERT_TRUE(SimDecodeImageFormat(p, cam, false, 48, &f)); // 16-bit samples of 12 bits
    SimWriteImage(cam, f, 0, image.data(), 48);
    EXPECT_EQ(image[6 + 2] | image[6 + 3] << 8, int(SimPixelValue(kPatternRamp, 3, 1, 0, 1, 12)));

    // HD-SDI block: columns in pixels for 4:2:2, the line pitch from the block, interlaced fields.
    cam.color = SimColor::YUV422;
    cam.bitsPerPixel = 8;
    SimParams sdi = Block({{param::XStart, 0}, {param::YStart, 0}, {param::XEnd, 4}, {param::YEnd, 1},
                           {param::LinePitch, 8}, {param::Attribute1, 1}});
    ASSERT_TRUE(SimDecodeImageFormat(sdi, cam, true, 16, &f));
    EXPECT_EQ(f.height, 2u);
    SimWriteImage(cam, f, 0, image.data(), 16);
    EXPECT_EQ(image[0], SimPixelValue(kPatternRamp, 0, 1, 0, 0, 8)); // first field: odd lines
    EXPECT_EQ(image[1], SimPixelValue(kPatternRamp, 0, 1, 0, 1, 8)); // U of the pair
    EXPECT_EQ(image[3], SimPixelValue(kPatternRamp, 0, 1, 0, 2, 8)); // V of the pair
    EXPECT_EQ(image[8 + 2], SimPixelValue(kPatternRamp, 1, 0, 0, 0, 8)); // second field: even lines
}

// Catches CameraLink 4:2:2 cameras written as mono: two samples per pixel, Y then the pair's U (even pixels) or V
// (odd), one byte each or two bytes each when the buffer has four bytes per pixel.
TEST(SimImage, CameraLinkYuvIsWrittenAsYuv) {
    SimCameraModel cam;
    cam.width = 4;
    cam.height = 1;
    cam.color = SimColor::YUV422;
    cam.pattern = kPatternHash;
    const SimParams p = Block({{param::XStart, 0}, {param::YStart, 0}, {param::XEnd, 4}, {param::YEnd, 1}});
    SimImageFormat f;
    ASSERT_TRUE(SimDecodeImageFormat(p, cam, false, 8, &f));
    EXPECT_EQ(f.samplesPerPixel, 2u);
    uint8_t image[16] = {};
    SimWriteImage(cam, f, 2, image, 8);
    EXPECT_EQ(image[0], SimPixelValue(kPatternHash, 0, 0, 2, 0, 8));
    EXPECT_EQ(image[1], SimPixelValue(kPatternHash, 0, 0, 2, 1, 8)); // U of pixels 0 and 1
    EXPECT_EQ(image[2], SimPixelValue(kPatternHash, 1, 0, 2, 0, 8));
    EXPECT_EQ(image[3], SimPixelValue(kPatternHash, 0, 0, 2, 2, 8)); // V of pixels 0 and 1
    cam.bitsPerPixel = 10;
    ASSERT_TRUE(SimDecodeImageFormat(p, cam, false, 16, &f));
    SimWriteImage(cam, f, 2, image, 16);
    EXPECT_EQ(image[6] | image[7] << 8, int(SimPixelValue(kPatternHash, 0, 0, 2, 2, 10)));
    EXPECT_FALSE(SimDecodeImageFormat(p, cam, false, 7, &f)); // less than two bytes per pixel
}

// Depth: a 12-bit camera into 8-bit samples keeps the high bits; into the two-in-three packing pairs share a byte.
TEST(SimImage, SampleDepths) {
    SimCameraModel cam;
    cam.width = 2;
    cam.height = 1;
    cam.bitsPerPixel = 12;
    cam.pattern = kPatternHash;
    SimParams p = Block({{param::XStart, 0}, {param::YStart, 0}, {param::XEnd, 2}, {param::YEnd, 1}});
    SimImageFormat f;
    uint8_t image[4] = {};
    ASSERT_TRUE(SimDecodeImageFormat(p, cam, false, 2, &f));
    SimWriteImage(cam, f, 0, image, 2);
    EXPECT_EQ(image[1], SimPixelValue(kPatternHash, 1, 0, 0, 0, 12) >> 4);
    ASSERT_TRUE(SimDecodeImageFormat(p, cam, false, 3, &f));
    EXPECT_EQ(f.bytesPerSample, 0u);
    SimWriteImage(cam, f, 0, image, 3);
    const uint32_t a = SimPixelValue(kPatternHash, 0, 0, 0, 0, 12), b = SimPixelValue(kPatternHash, 1, 0, 0, 0, 12);
    EXPECT_EQ(image[0], a >> 4);
    EXPECT_EQ(image[1], ((a & 0xF) << 4) | (b & 0xF));
    EXPECT_EQ(image[2], b >> 4);
    // A buffer too small for the frame receives the whole lines that fit, nothing beyond.
    cam.height = 3;
    ASSERT_TRUE(SimDecodeImageFormat(Block({{param::XStart, 0}, {param::YStart, 0}, {param::XEnd, 2},
                                            {param::YEnd, 3}}), cam, false, 6, &f));
    std::vector<uint8_t> small(5, 0xEE);
    EXPECT_EQ(SimWriteImage(cam, f, 0, small.data(), 5), 4u);
    EXPECT_EQ(small[4], 0xEE);
    // A block that names no image (empty or too large for the buffer) is refused.
    EXPECT_FALSE(SimDecodeImageFormat(Block({{param::XStart, 2}, {param::XEnd, 2}}), cam, false, 100, &f));
    EXPECT_FALSE(SimDecodeImageFormat(p, cam, false, 1, &f));
}

struct WriterCase {
    const char* name;
    SimColor color;
    uint32_t bits;
    uint32_t tapsX, tapsY;
    double bytesPerPixel; // of the buffer (1.5: the 12-bit packing)
    bool sdi = false, interlaced = false, lineScan = false;
};

class FastWriterTest : public ::testing::TestWithParam<WriterCase> {};

// Catches a fast frame writer that differs from the pixel-by-pixel one anywhere: every byte of odd and even sizes,
// every pattern, positions outside the sensor origin, frames far apart, and buffers that take only part of the
// frame (the bytes past the last whole line stay as they were).
TEST_P(FastWriterTest, WritesTheSameBytesAsThePlainWriter) {
    const WriterCase& c = GetParam();
    const bool twoLines = c.tapsY != kTaps1Y;
    for (uint32_t pattern : {kPatternRamp, kPatternHash, kPatternFlat})
        for (uint32_t width : {1u, 3u, 6u, 7u, 31u, 33u, 63u, 64u, 65u, 211u})
            for (uint32_t height : {1u, 2u, 5u}) {
                SimCameraModel cam;
                cam.color = c.color;
                cam.bitsPerPixel = c.bits;
                cam.tapsX = c.tapsX;
                cam.tapsY = c.tapsY;
                cam.bayerParity = (width + height) & 3;
                cam.pattern = pattern;
                cam.width = width + 5;
                cam.height = c.lineScan ? 2 : height + 3;
                cam.scan = c.lineScan ? SimScan::Line : SimScan::Area;
                const uint32_t lines = twoLines ? (height + 1) / 2 : height;
                const uint32_t columns = twoLines ? 2 * width : width;
                // An SDI line is padded unless it holds 4:2:2 pixels (whose columns are counted from the pitch).
                const auto pitch = uint32_t(width * c.bytesPerPixel + 0.5) + (c.sdi && c.color != SimColor::YUV422 ? 3 : 0);
                const uint32_t bytes = c.bytesPerPixel == 1.5 ? (3 * columns * lines + 1) / 2
                                                              : pitch * lines * (c.interlaced ? 2 : 1) * (twoLines ? 2 : 1);
                const SimParams p = Block({{param::XStart, 3},
                                           {param::YStart, 2},
                                           {param::XEnd, 3 + columns},
                                           {param::YEnd, 2 + lines},
                                           {param::LinePitch, pitch},
                                           {param::Attribute1, c.interlaced ? 1u : 0u}});
                SimImageFormat f;
                ASSERT_TRUE(SimDecodeImageFormat(p, cam, c.sdi, bytes, &f)) << width << "x" << height;
                for (uint32_t capacity : {bytes, bytes - bytes / 3})
                    for (uint32_t frame : {0u, 9u, 70000u}) {
                        std::vector<uint8_t> fast(bytes + 8, 0xCD), plain(bytes + 8, 0xCD);
                        ASSERT_EQ(SimWriteImage(cam, f, frame, fast.data(), capacity),
                                  SimWriteImageReference(cam, f, frame, plain.data(), capacity));
                        ASSERT_EQ(fast, plain) << "pattern " << pattern << ", " << width << "x" << height
                                               << ", capacity " << capacity << ", frame " << frame;
                    }
            }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FastWriterTest,
    ::testing::Values(WriterCase{"Mono8", SimColor::Mono, 8, kTaps1X, kTaps1Y, 1},
                      WriterCase{"Mono12To8", SimColor::Mono, 12, kTaps1X, kTaps1Y, 1},
                      WriterCase{"Mono12", SimColor::Mono, 12, kTaps1X, kTaps1Y, 2},
                      WriterCase{"Mono16", SimColor::Mono, 16, kTaps1X, kTaps1Y, 2},
                      WriterCase{"Mono12Packed", SimColor::Mono, 12, kTaps1X, kTaps1Y, 1.5},
                      WriterCase{"Mono8LineScan", SimColor::Mono, 8, kTaps1X, kTaps1Y, 1, false, false, true},
                      WriterCase{"Mono8Taps3X", SimColor::Mono, 8, kTaps3X, kTaps1Y, 1},
                      WriterCase{"Mono8Taps8X", SimColor::Mono, 8, kTaps8X, kTaps1Y, 1},
                      WriterCase{"Mono8Taps4X2E", SimColor::Mono, 8, kTaps4X2E, kTaps1Y, 1},
                      WriterCase{"Mono10Taps2XM", SimColor::Mono, 10, kTaps2XM, kTaps1Y, 2},
                      WriterCase{"Mono8Taps1X1Y2", SimColor::Mono, 8, kTaps1X, kTaps1Y2, 1},
                      WriterCase{"Mono12Taps2XE2YE", SimColor::Mono, 12, kTaps2XE, kTaps2YE, 2},
                      WriterCase{"Bayer8", SimColor::Bayer, 8, kTaps1X, kTaps1Y, 1},
                      WriterCase{"Bayer8Taps2X2M", SimColor::Bayer, 8, kTaps2X2M, kTaps1Y, 1},
                      WriterCase{"Bayer10Taps1X2YE", SimColor::Bayer, 10, kTaps1X, kTaps2YE, 2},
                      WriterCase{"Bayer8Taps2X1Y2", SimColor::Bayer, 8, kTaps2X, kTaps1Y2, 1},
                      WriterCase{"RGB24", SimColor::RGB, 24, kTaps1X, kTaps1Y, 3},
                      WriterCase{"RGBx24", SimColor::RGB, 24, kTaps1X, kTaps1Y, 4},
                      WriterCase{"RGB30", SimColor::RGB, 30, kTaps1X, kTaps1Y, 6},
                      WriterCase{"YUV8CameraLink", SimColor::YUV422, 8, kTaps1X, kTaps1Y, 2},
                      WriterCase{"YUV10CameraLink", SimColor::YUV422, 10, kTaps1X, kTaps1Y, 4},
                      WriterCase{"YUV10Sdi", SimColor::YUV422, 10, kTaps1X, kTaps1Y, 4, true},
                      WriterCase{"YUV8SdiInterlaced", SimColor::YUV422, 8, kTaps1X, kTaps1Y, 2, true, true},
                      WriterCase{"Mono10SdiInterlaced", SimColor::Mono, 10, kTaps1X, kTaps1Y, 2, true, true}),
    ::qx::test::ByNameMember());

// Catches a line-scan camera delivering the block's whole height: its image ends after its own lines, so the bytes
// transferred tell the driver the real height; an area camera fills the block.
TEST(SimImage, LineScanImageEndsAfterTheCameraLines) {
    SimCameraModel cam;
    cam.width = 2;
    cam.height = 3;
    cam.scan = SimScan::Line;
    const SimParams p = Block({{param::XStart, 0}, {param::YStart, 0}, {param::XEnd, 2}, {param::YEnd, 5}});
    SimImageFormat f;
    ASSERT_TRUE(SimDecodeImageFormat(p, cam, false, 10, &f));
    EXPECT_EQ(f.height, 3u);
    EXPECT_EQ(f.bytesPerSample, 1u);
    std::vector<uint8_t> image(10, 0xEE);
    EXPECT_EQ(SimWriteImage(cam, f, 0, image.data(), 10), 6u);
    EXPECT_EQ(image[5], SimPixelValue(kPatternRamp, 1, 2, 0, 0, 8));
    EXPECT_EQ(image[6], 0xEE);
    cam.scan = SimScan::Area;
    ASSERT_TRUE(SimDecodeImageFormat(p, cam, false, 10, &f));
    EXPECT_EQ(f.height, 5u);
}

// The scan-geometry words name the multiplexer program: a narrowing program sets the depth of 16-bit samples.
TEST(SimImage, MultiplexerProgramSetsDepth) {
    SimCameraModel cam;
    cam.width = 2;
    cam.height = 1;
    cam.bitsPerPixel = 12;
    cam.pattern = kPatternHash;
    auto withProgram = [](const qx::MultiplexerPair* pairs, uint32_t n) {
        std::vector<std::pair<uint32_t, uint32_t>> tags = {
            {param::XStart, 0}, {param::YStart, 0}, {param::XEnd, 2}, {param::YEnd, 1}, {param::MuxWordCount, 2 * n}};
        for (uint32_t i = 0; i < n; ++i) {
            tags.emplace_back(param::MuxWord, pairs[i].control);
            tags.emplace_back(param::MuxWord, pairs[i].count);
        }
        return Block(tags);
    };
    SimImageFormat f;
    ASSERT_TRUE(SimDecodeImageFormat(withProgram(qx::kMultiplexerShortEntries[8], 8), cam, false, 4, &f)); // 12 bit to Mono10
    EXPECT_EQ(f.sampleBits, 10u);
    uint8_t image[4];
    SimWriteImage(cam, f, 0, image, 4);
    EXPECT_EQ(image[2] | image[3] << 8, int(SimPixelValue(kPatternHash, 1, 0, 0, 0, 12) >> 2));
    ASSERT_TRUE(SimDecodeImageFormat(withProgram(qx::kMultiplexerShortEntries[9], 8), cam, false, 4, &f)); // 12 bit kept
    EXPECT_EQ(f.sampleBits, 12u);
    ASSERT_TRUE(SimDecodeImageFormat(withProgram(qx::kMultiplexerLongEntries[0], 16), cam, false, 4, &f)); // not narrowing
    EXPECT_EQ(f.sampleBits, 12u);
}

// An HD-SDI block as the capture node writes it: columns divided by the pixels per clock of the program it names
// (by one for 4:2:2 transfers), lines per field when interlaced, the line pitch of the layout.
struct SdiBlockCase {
    const char* name;
    SimColor color;
    uint32_t cameraPixelsPerClock;
    uint32_t program;           // identifier of the scan-geometry program
    uint32_t xStart, xEnd, pitch;
    uint32_t samplesPerPixel, bytesPerSample;
};

class SdiBlockTest : public ::testing::TestWithParam<SdiBlockCase> {};

// Catches a board that counts the columns of a mono transfer in the camera model's pixels per clock instead of the
// program's, and one that takes a 4:2:2 camera's Mono10 transfer at one pixel per clock (a pitch of two bytes per
// pixel) for 8-bit 4:2:2 pixels.
TEST_P(SdiBlockTest, DecodesTheBlockAsTheNodeWritesIt) {
    const SdiBlockCase& c = GetParam();
    SimCameraModel cam;
    cam.width = 1920;
    cam.height = 1080;
    cam.bitsPerPixel = 10;
    cam.color = c.color;
    cam.pixelsPerClock = c.cameraPixelsPerClock;
    const bool isLong = c.program >= qx::kMultiplexerLongBase;
    const qx::MultiplexerPair* pairs = isLong ? qx::kMultiplexerLongEntries[c.program - qx::kMultiplexerLongBase]
                                              : qx::kMultiplexerShortEntries[c.program];
    const uint32_t n = isLong ? qx::kMultiplexerLongPairs : qx::kMultiplexerShortPairs;
    // Interlaced, y = 21 and 1080 lines: 21 / 2 and 21 / 2 + 1080 / 2.
    std::vector<std::pair<uint32_t, uint32_t>> tags = {
        {param::XStart, c.xStart}, {param::XEnd, c.xEnd}, {param::YStart, 10}, {param::YEnd, 550},
        {param::Attribute1, 1},    {param::LinePitch, c.pitch}, {param::MuxWordCount, 2 * n}};
    for (uint32_t i = 0; i < n; ++i) {
        tags.emplace_back(param::MuxWord, pairs[i].control);
        tags.emplace_back(param::MuxWord, pairs[i].count);
    }
    SimImageFormat f;
    ASSERT_TRUE(SimDecodeImageFormat(Block(tags), cam, true, c.pitch * 1080, &f));
    EXPECT_EQ(f.x0, 100u);
    EXPECT_EQ(f.width, 1280u);
    EXPECT_EQ(f.y0, 20u);
    EXPECT_EQ(f.height, 1080u);
    EXPECT_TRUE(f.interlaced);
    EXPECT_EQ(f.linePitch, c.pitch);
    EXPECT_EQ(f.samplesPerPixel, c.samplesPerPixel);
    EXPECT_EQ(f.bytesPerSample, c.bytesPerSample);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, SdiBlockTest,
    ::testing::Values(SdiBlockCase{"YUV422_10Packed", SimColor::YUV422, 2, 5, 100, 1380, 5120, 2, 2},
                      SdiBlockCase{"YUV422Packed3G", SimColor::YUV422, 2, 4098, 100, 1380, 2560, 2, 1},
                      SdiBlockCase{"Mono10OfYuvAtOnePixel", SimColor::YUV422, 2, 3, 100, 1380, 2560, 1, 2},
                      SdiBlockCase{"Mono10OfBayerAtTwoPixels", SimColor::Bayer, 1, 5, 50, 690, 2560, 1, 2},
                      SdiBlockCase{"Mono10OfBayerAtFourPixels", SimColor::Bayer, 2, 4099, 25, 345, 2560, 1, 2}),
    ::qx::test::ByNameMember());

// A transfer from an HD-SDI input as the board decodes it.
struct SdiInputCase {
    const char* name;
    SimSdiVideo video;
    uint32_t port;        // the decoder's mode bits
    uint32_t program;     // multiplexer program
    uint32_t perColumn;   // samples per column
    uint32_t bytes;       // per sample
    bool wholeLines = false; // the window is the whole line (two lines in one)
    bool words = false;      // no camera describes it: the words as the decoder takes them
};

class SdiInputWriterTest : public ::testing::TestWithParam<SdiInputCase> {};

// The same transfer named by the words of the signal: what the direct camera format must agree with.
SimImageFormat AsWords(const SimImageFormat& f, const SdiInputCase& c, const SimSdiVideo& video) {
    SimImageFormat w = f;
    const bool yuv = c.video.format == SimSdiFormat::Yuv10 || c.video.format == SimSdiFormat::Yuv8;
    w.sdiWords = {true, video, f.x0 * f.samplesPerPixel, 0, (c.port & sdidecoder::kRawMode) != 0,
                  yuv && vantikor::MuxProgramPixelsPerClock(c.program) == 1};
    w.x0 = 0;
    w.width = f.width * f.samplesPerPixel;
    w.samplesPerPixel = 1;
    if (c.video.format == SimSdiFormat::Raw10TwoLines) {
        w.width *= 2;
        w.height /= 2;
        w.y0 /= 2;
        w.linePitch *= 2;
    }
    return w;
}

// Catches a fast writer that differs from the plain one on an HD-SDI input's transfers, and a camera format that
// differs from the words the signal carries (the pixels the driver's tests expect are the words): windows of odd
// sizes at odd positions of an interlaced SD signal (a 720p one for whole two-line lines), every pattern, frames
// far apart, buffers that take part of the frame.
TEST_P(SdiInputWriterTest, FastPlainAndWordsAgree) {
    const SdiInputCase& c = GetParam();
    const bool isLong = c.program >= qx::kMultiplexerLongBase;
    const qx::MultiplexerPair* pairs = isLong ? qx::kMultiplexerLongEntries[c.program - qx::kMultiplexerLongBase]
                                              : qx::kMultiplexerShortEntries[c.program];
    const uint32_t n = isLong ? qx::kMultiplexerLongPairs : qx::kMultiplexerShortPairs;
    for (uint32_t pattern : {kPatternRamp, kPatternHash, kPatternFlat})
        for (uint32_t columns : {1u, 3u, 7u, 33u, 211u})
            for (uint32_t lines : {1u, 2u, 5u}) {
                SimSdiVideo video = c.video;
                video.pattern = pattern;
                const SimSdiGeometry g = video.Geometry();
                const uint32_t xs = c.wholeLines ? 0 : 3 + columns % 4 * 2;
                const uint32_t cols = c.wholeLines ? 2 * g.activeWords / c.perColumn : columns;
                const uint32_t pitch = cols * c.perColumn * c.bytes;
                const bool fields = g.interlaced;
                std::vector<std::pair<uint32_t, uint32_t>> tags = {
                    {param::XStart, xs}, {param::XEnd, xs + cols}, {param::YStart, 2}, {param::YEnd, 2 + lines},
                    {param::Attribute1, fields ? 1u : 0u}, {param::LinePitch, pitch}, {param::MuxWordCount, 2 * n}};
                for (uint32_t i = 0; i < n; ++i) {
                    tags.emplace_back(param::MuxWord, pairs[i].control);
                    tags.emplace_back(param::MuxWord, pairs[i].count);
                }
                const uint32_t bytes = pitch * lines * (fields ? 2 : 1);
                SimImageFormat f;
                ASSERT_TRUE(SimDecodeSdiImageFormat(Block(tags), {video, c.port}, bytes, &f)) << columns;
                ASSERT_EQ(f.sdiWords.on, c.words) << columns;
                const SimCameraModel cam = SimSdiCameraModel(video);
                for (uint32_t capacity : {bytes, bytes - bytes / 3})
                    for (uint32_t frame : {0u, 9u, 70000u}) {
                        std::vector<uint8_t> fast(bytes + 8, 0xCD), plain(bytes + 8, 0xCD), words(bytes + 8, 0xCD);
                        ASSERT_EQ(SimWriteImage(cam, f, frame, fast.data(), capacity),
                                  SimWriteImageReference(cam, f, frame, plain.data(), capacity));
                        ASSERT_EQ(fast, plain) << "pattern " << pattern << ", " << columns << "x" << lines
                                               << ", capacity " << capacity << ", frame " << frame;
                        // (A two-line buffer that ends mid-line keeps its whole sensor lines; words know SDI lines.)
                        if (c.words || (c.wholeLines && capacity != bytes))
                            continue;
                        SimWriteImageReference(cam, AsWords(f, c, video), frame, words.data(), capacity);
                        ASSERT_EQ(plain, words) << "pattern " << pattern << ", " << columns << "x" << lines
                                                << ", capacity " << capacity << ", frame " << frame;
                    }
            }
}

constexpr uint32_t k486i = 0x16, k720p = 0x00, k3G1080p = 0x2B;

INSTANTIATE_TEST_SUITE_P(
    Transfers, SdiInputWriterTest,
    ::testing::Values(
        SdiInputCase{"YUV10 as YUV422_10Packed", {k486i, SimSdiFormat::Yuv10}, 0, 5, 2, 2},
        SdiInputCase{"YUV10 as YUV422Packed", {k486i, SimSdiFormat::Yuv10}, 0, 6, 2, 1},
        SdiInputCase{"YUV8 as YUV422Packed", {k486i, SimSdiFormat::Yuv8}, 0, 6, 2, 1},
        SdiInputCase{"YUV10 luma as Mono10", {k486i, SimSdiFormat::Yuv10}, 0, 3, 1, 2},
        SdiInputCase{"YUV10 luma as Mono8", {k486i, SimSdiFormat::Yuv10}, 0, 4, 1, 1},
        SdiInputCase{"Raw10 Bayer as Mono10", {k486i, SimSdiFormat::Raw10, SimColor::Bayer, kParityBG}, 0, 5, 2, 2},
        SdiInputCase{"Raw10 Bayer over 3G", {k3G1080p, SimSdiFormat::Raw10, SimColor::Bayer, kParityGB},
                     sdidecoder::k3GMode, 4099, 4, 2},
        SdiInputCase{"Raw12 Bayer in raw mode", {k486i, SimSdiFormat::Raw12, SimColor::Bayer, kParityRG},
                     sdidecoder::kRawMode, 12, 2, 2},
        SdiInputCase{"Raw12 in raw mode as Mono8", {k486i, SimSdiFormat::Raw12}, sdidecoder::kRawMode, 10, 2, 1},
        SdiInputCase{"RGB10 as RGB101010Packed", {k486i, SimSdiFormat::Rgb10}, 0, 4103, 3, 2},
        SdiInputCase{"Raw10 two lines in one", {k720p, SimSdiFormat::Raw10TwoLines}, 0, 5, 2, 2, true},
        SdiInputCase{"Raw12 without raw mode", {k486i, SimSdiFormat::Raw12}, 0, 12, 2, 2, false, true},
        SdiInputCase{"YUV10 over 3G without 3G mode", {k3G1080p, SimSdiFormat::Yuv10}, 0, 4099, 2, 2, false, true}),
    ::qx::test::ByNameMember());

} // namespace
} // namespace qxsim
