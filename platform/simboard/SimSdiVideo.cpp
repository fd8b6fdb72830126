// The rasters of the SDI standards, the ranges of an input's video and the camera that makes its words.
#include "platform/simboard/SimSdiVideo.h"

#include <algorithm>

namespace qxsim {

namespace {

// One row of the raster table. Word counts are per stream, line counts cover both fields, and
// `rate` also serves as the index into kWordClock, so its values must follow that array's order.
struct Raster {
    uint16_t code;
    uint16_t activeWords, activeLines, totalWords, totalLines;
    uint8_t interlaced;
    uint8_t rate;
    uint8_t m;
};

constexpr uint8_t kSD = kSimSdiRateSD, kHD = kSimSdiRateHD, k3G = kSimSdiRate3G;

// Rows are found by their code, not by position, so the gaps after 0x20 do no harm. The row for
// 0x1F is all zeros and therefore counts as having no video.
constexpr Raster kRasters[] = {
    {0x00, 1280, 720, 1650, 750, 0, kHD, 0},   {0x01, 1440, 720, 1650, 750, 0, kHD, 0},
    {0x02, 1280, 720, 3300, 750, 0, kHD, 0},   {0x03, 2880, 720, 3300, 750, 0, kHD, 0},
    {0x04, 1280, 720, 1980, 750, 0, kHD, 0},   {0x05, 1728, 720, 1980, 750, 0, kHD, 0},
    {0x06, 1280, 720, 3960, 750, 0, kHD, 0},   {0x07, 3456, 720, 3960, 750, 0, kHD, 0},
    {0x08, 1280, 720, 4125, 750, 0, kHD, 0},   {0x09, 3600, 720, 4125, 750, 0, kHD, 0},
    {0x0A, 1920, 1080, 2200, 1125, 1, kHD, 0}, {0x0B, 1920, 1080, 2200, 1125, 0, kHD, 0},
    {0x0C, 1920, 1080, 2640, 1125, 1, kHD, 0}, {0x0D, 1920, 1080, 2640, 1125, 0, kHD, 0},
    {0x0E, 2304, 1080, 2640, 1125, 0, kHD, 0}, {0x0F, 2304, 1080, 2640, 1125, 0, kHD, 0},
    {0x10, 1920, 1080, 2750, 1125, 0, kHD, 0}, {0x11, 1920, 1080, 2750, 1125, 1, kHD, 0},
    {0x12, 2400, 1080, 2750, 1125, 0, kHD, 0}, {0x13, 2400, 1080, 2750, 1125, 0, kHD, 0},
    {0x14, 1920, 1080, 2376, 1250, 1, kHD, 0}, {0x15, 1920, 1035, 2200, 1125, 1, kHD, 0},
    {0x16, 720, 486, 858, 525, 1, kSD, 1},     {0x17, 720, 507, 858, 525, 0, kSD, 1},
    {0x18, 720, 576, 864, 625, 1, kSD, 0},     {0x19, 720, 486, 858, 525, 0, kSD, 1},
    {0x1A, 720, 576, 864, 625, 0, kSD, 0},     {0x1B, 720, 507, 858, 525, 0, kSD, 1},
    {0x1C, 1440, 1080, 2200, 1125, 0, kHD, 0}, {0x1D, 1920, 1080, 2200, 1125, 0, kHD, 0},
    {0x1E, 720, 486, 858, 525, 1, kSD, 1},     {0x1F, 0, 0, 0, 0, 0, kSD, 0},
    {0x20, 2560, 720, 3300, 750, 0, k3G, 0},   {0x24, 2560, 720, 3960, 750, 0, k3G, 0},
    {0x26, 2560, 720, 7920, 750, 0, k3G, 0},   {0x28, 2560, 720, 8250, 750, 0, k3G, 0},
    {0x2A, 3840, 1080, 4400, 1125, 1, k3G, 0}, {0x2B, 1920, 1080, 2200, 1125, 0, k3G, 0},
    {0x2C, 3840, 1080, 5280, 1125, 1, k3G, 0}, {0x2D, 1920, 1080, 2640, 1125, 0, k3G, 0},
    {0x30, 3840, 1080, 5500, 1125, 0, k3G, 0}, {0x3C, 1920, 1080, 2200, 1125, 0, k3G, 0},
};

// Words per second of each rate's word clock.
constexpr uint64_t kWordClock[] = {13500000, 74250000, 148500000};

// The unknown 3G standard: the receiver has no format for it, and the decoder reads it as one stream.
constexpr uint32_t kUnknown3G = 0x3C;

} // namespace

SimSdiGeometry SimSdiGeometryOf(uint32_t code) {
    SimSdiGeometry g;
    g.code = code;
    // This rate stands only for codes without a row: 0x21 keeps 3G and zero sizes, so HasVideo is
    // false, yet the camera model still takes its pixels per clock from it.
    g.rate = code >= 0x20 ? kSimSdiRate3G : kSimSdiRateHD;
    for (const Raster& r : kRasters) {
        if (r.code != code)
            continue;
        g.activeWords = r.activeWords;
        g.activeLines = r.activeLines;
        g.totalWords = r.totalWords;
        g.totalLines = r.totalLines;
        g.interlaced = r.interlaced != 0;
        g.rate = r.rate;
        g.m = r.m != 0;
        g.levelA = r.rate == k3G && code != kUnknown3G;
        // Adding half the clock rounds to the nearest microsecond, and 64 bits are needed for the
        // product. Code 0x0D gives 2640 × 1125 words at 74.25 MHz, exactly 40000; code 0x16 gives
        // 858 × 525 at 13.5 MHz, 33366.67, rounded to 33367.
        g.framePeriodUs = static_cast<uint32_t>(
            (uint64_t(r.totalWords) * r.totalLines * 1000000 + kWordClock[r.rate] / 2) / kWordClock[r.rate]);
        break;
    }
    return g;
}

SimSdiVideo SimSanitizedSdiVideo(SimSdiVideo v) {
    // High bits are dropped rather than refused, so 0x4D becomes 0x0D.
    v.standard &= 0x3F;
    if (static_cast<uint32_t>(v.format) >= kSimSdiFormatCount)
        v.format = SimSdiFormat::Yuv10;
    // YUV and RGB are not sample kinds of a raw format, so anything but Bayer falls back to Mono.
    if (v.rawColor != SimColor::Bayer)
        v.rawColor = SimColor::Mono;
    v.bayerParity &= 3;
    return v;
}

SimCameraModel SimSdiCameraModel(const SimSdiVideo& video) {
    // Sanitizing comes first because the format indexes kNames and the standard's high digit
    // indexes kHex; unchecked values could read past either.
    const SimSdiVideo v = SimSanitizedSdiVideo(video);
    const SimSdiGeometry g = v.Geometry();
    // The fallback of 1 keeps both dimensions above zero for code 0x1F and codes without a row.
    const uint32_t words = g.HasVideo() ? g.activeWords : 1, lines = g.HasVideo() ? g.activeLines : 1;
    SimCameraModel cam;
    static constexpr const char* kNames[] = {"YUV10", "YUV8", "Raw10", "Raw10-2Lines", "Raw12", "RGB10"};
    constexpr char kHex[] = "0123456789ABCDEF";
    // Standard 0x0D with Yuv10 gives "SimSDI-0D-YUV10".
    cam.name = std::string("SimSDI-") + kHex[v.standard >> 4] + kHex[v.standard & 15] + "-" +
               kNames[static_cast<uint32_t>(v.format)];
    cam.width = words;
    cam.height = lines;
    // Depth and colour start out as for raw 10-bit samples; the switch below changes only what
    // differs for each format.
    cam.bitsPerPixel = 10;
    cam.color = v.rawColor;
    cam.bayerParity = v.bayerParity;
    cam.pixelsPerClock = g.rate == kSimSdiRate3G ? 4 : 2;
    cam.framePeriodUs = g.HasVideo() ? g.framePeriodUs : 40000;
    cam.pattern = v.pattern;
    // No default is needed, as the sanitized format is one of these six.
    switch (v.format) {
    case SimSdiFormat::Yuv10: cam.color = SimColor::YUV422; break;
    case SimSdiFormat::Yuv8: cam.color = SimColor::YUV422; cam.bitsPerPixel = 8; break;
    // Each word holds a sample of its own, so both streams count: 1920 words give 3840 pixels.
    // Raw12 keeps the width, because a sample takes a word pair.
    case SimSdiFormat::Raw10: cam.width = 2 * words; break;
    case SimSdiFormat::Raw10TwoLines: cam.height = 2 * lines; break;
    case SimSdiFormat::Raw12: cam.bitsPerPixel = 12; break;
    case SimSdiFormat::Rgb10:
        cam.color = SimColor::RGB;
        cam.bitsPerPixel = 30;
        // Three words make a pixel: 1920 gives 1280 pixels, while 1280 gives 853 with one word
        // left over. For the 1 × 1 camera the division gives 0, which max raises to 1.
        cam.width = std::max(1u, 2 * words / 3);
        break;
    }
    return cam;
}

uint32_t SimSdiFormatFlags(SimSdiFormat format) {
    switch (format) {
    case SimSdiFormat::Raw10: return 0x00;
    case SimSdiFormat::Raw10TwoLines: return 0x40;
    case SimSdiFormat::Raw12: return 0x60;
    case SimSdiFormat::Rgb10: return kSimSdiNoFlags;
    // Both YUV formats land here, and so does an out-of-range format, which agrees with the Yuv10
    // that SimSanitizedSdiVideo would choose.
    default: return 0x20;
    }
}

uint32_t SimSdiStandardFor(const SimCameraModel& model) {
    // Rounding lets fractional rates find their row: 16683 µs, about 59.94 frames per second,
    // gives 60. A period of 0 gives 0, which matches no row and avoids the division.
    const uint32_t fps = model.framePeriodUs == 0 ? 0 : (1000000 + model.framePeriodUs / 2) / model.framePeriodUs;
    struct Rate {
        uint32_t fps, code720, code1080;
    };
    // 1080p at 60 and 50 frames per second goes over 3G-SDI.
    constexpr Rate kRates[] = {{60, 0x00, 0x2B}, {50, 0x04, 0x2D}, {30, 0x02, 0x0B}, {25, 0x06, 0x0D}, {24, 0x08, 0x10}};
    // Only the height picks the column: 480 lines also take a 720-line standard, and 1024 lines a
    // 1080-line one.
    for (const Rate& r : kRates)
        if (r.fps == fps)
            return model.height <= 720 ? r.code720 : r.code1080;
    // Rates without a row, such as 100, get the same codes as the 25 row.
    return model.height <= 720 ? 0x06 : 0x0D;
}

// The model's width is not used; the standard's raster sets the size. A 1280 × 1024 mono model at
// 25 frames per second and 8 bits becomes 0x0D with Raw10, which SimSdiCameraModel turns into 3840
// × 1080. The two functions are therefore not inverses.
SimSdiVideo SimSdiVideoFor(const SimCameraModel& model) {
    SimSdiVideo v;
    v.standard = SimSdiStandardFor(model);
    // Colour decides before depth, so RGB of any depth becomes Rgb10. Raw10TwoLines is never
    // chosen here.
    if (model.color == SimColor::RGB)
        v.format = SimSdiFormat::Rgb10;
    else if (model.color == SimColor::YUV422)
        v.format = model.bitsPerPixel < 10 ? SimSdiFormat::Yuv8 : SimSdiFormat::Yuv10;
    else
        v.format = model.bitsPerPixel >= 12 ? SimSdiFormat::Raw12 : SimSdiFormat::Raw10;
    v.rawColor = model.color == SimColor::Bayer ? SimColor::Bayer : SimColor::Mono;
    v.bayerParity = model.bayerParity & 3;
    v.pattern = model.pattern;
    return v;
}

} // namespace qxsim
