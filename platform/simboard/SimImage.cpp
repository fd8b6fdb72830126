// Decoding a read's buffer format and writing camera frames into request buffers, tap read-out orders included.
#include "platform/simboard/SimImage.h"

#include <algorithm>

#include "platform/simboard/VantikorKernelInterface.h"
#include "platform/simboard/VantikorMuxPrograms.h"

namespace qxsim {

std::vector<uint32_t> SimParams::All(uint32_t tag) const {
    std::vector<uint32_t> values;
    for (const auto& [t, v] : entries)
        if (t == tag)
            values.push_back(static_cast<uint32_t>(v));
    return values;
}

uint32_t SimImageFormat::ImageBytes() const {
    const uint64_t pixels = uint64_t(width) * height;
    if (bytesPerSample == 0)
        return static_cast<uint32_t>((3 * pixels + 1) / 2);
    return static_cast<uint32_t>(uint64_t(linePitch) * height);
}

namespace {

// Sample layout of a single-component transfer (mono, Bayer, or one component of a colour camera).
bool MonoLayout(uint32_t imageBytes, uint64_t pixels, uint32_t cameraBits, SimImageFormat* f) {
    f->samplesPerPixel = 1;
    if (imageBytes >= 2 * pixels) {
        f->bytesPerSample = 2;
        f->sampleBits = std::min(cameraBits, 16u);
    } else if (cameraBits == 12 && imageBytes >= (3 * pixels + 1) / 2) {
        f->bytesPerSample = 0; // 12-bit samples, two in three bytes
        f->sampleBits = 12;
    } else if (imageBytes >= pixels) {
        f->bytesPerSample = 1;
        f->sampleBits = 8;
    } else {
        return false;
    }
    return true;
}

// The multiplexer program that the block's scan-geometry words name; -1 for words of no known program.
int64_t MuxIdentifier(const SimParams& p) {
    const std::vector<uint32_t> words = p.All(vantikor::param::MuxWord);
    auto matches = [&](const qx::MultiplexerPair* pairs, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (words[2 * i] != pairs[i].control || words[2 * i + 1] != pairs[i].count)
                return false;
        return true;
    };
    if (words.size() == qx::kMultiplexerShortWords) {
        for (uint32_t id = 0; id < qx::kMultiplexerShortEntryCount; ++id)
            if (matches(qx::kMultiplexerShortEntries[id], qx::kMultiplexerShortPairs))
                return id;
    } else if (words.size() == qx::kMultiplexerLongWords) {
        for (uint32_t i = 0; i < qx::kMultiplexerLongEntryCount; ++i)
            if (matches(qx::kMultiplexerLongEntries[i], qx::kMultiplexerLongPairs))
                return qx::kMultiplexerLongBase + i;
    }
    return -1;
}

bool CameraLinkFormat(const SimParams& p, const SimCameraModel& cam, uint32_t imageBytes, SimImageFormat* f) {
    using namespace vantikor::param;
    const uint32_t ppc = std::max(cam.pixelsPerClock, 1u);
    const uint32_t xs = p.Get(XStart), xe = p.Get(XEnd), ys = p.Get(YStart), ye = p.Get(YEnd);
    if (xe <= xs || ye <= ys)
        return false;
    f->x0 = xs * ppc;
    f->y0 = ys;
    f->width = (xe - xs) * ppc;
    f->height = ye - ys;
    if (cam.tapsY == kTaps1Y2 || cam.tapsY == kTaps2YE) {
        // Two camera lines travel as one transfer line.
        f->width /= 2;
        f->height *= 2;
    }
    f->tapsX = cam.tapsX;
    f->tapsY = cam.tapsY;
    const uint64_t pixels = uint64_t(f->width) * f->height;
    if (pixels == 0)
        return false;
    if (cam.color == SimColor::RGB && imageBytes >= 3 * pixels) {
        const uint64_t bpp = imageBytes / pixels;
        f->bytesPerSample = bpp >= 6 ? 2 : 1;
        f->samplesPerPixel = bpp == 4 || bpp == 5 ? 4 : 3;
        f->sampleBits = f->bytesPerSample == 2 ? cam.SampleBits() : 8;
    } else if (cam.color == SimColor::YUV422) {
        // A 4:2:2 camera sends two samples per pixel, the luma and the pair's U or V: one byte each, or two bytes
        // each when the buffer has four bytes per pixel.
        if (imageBytes < 2 * pixels)
            return false;
        f->samplesPerPixel = 2;
        f->bytesPerSample = imageBytes >= 4 * pixels ? 2 : 1;
        f->sampleBits = f->bytesPerSample == 2 ? std::min(cam.SampleBits(), 16u) : 8;
    } else if (!MonoLayout(imageBytes, pixels, cam.SampleBits(), f)) {
        return false;
    }
    // A program that narrows the samples (a 12-bit camera into Mono10, say) sets the depth written.
    const int64_t program = MuxIdentifier(p);
    const uint32_t programBits = program < 0 ? 0 : vantikor::MuxProgramSampleBits(static_cast<uint32_t>(program));
    if (programBits != 0)
        f->sampleBits = std::min(f->sampleBits, programBits);
    f->linePitch = f->width * std::max(f->bytesPerSample, 1u) * f->samplesPerPixel;
    if (f->ImageBytes() > imageBytes)
        return false;
    // A line-scan camera ends its image after its own number of lines; the block's height is only the most the
    // buffer takes (the sample layout above is decided on the block's height).
    if (cam.scan == SimScan::Line)
        f->height = std::min(f->height, cam.height);
    return true;
}

bool SdiFormat(const SimParams& p, const SimCameraModel& cam, uint32_t imageBytes, SimImageFormat* f) {
    using namespace vantikor::param;
    // The decoder delivers the pixels per clock of the program the block names (program 0, the one-pixel program,
    // also stands for every combination without a program of its own); a block without one keeps the camera's.
    const int64_t program = MuxIdentifier(p);
    const uint32_t programPixels =
        program < 0 ? 0 : vantikor::MuxProgramPixelsPerClock(static_cast<uint32_t>(program));
    const uint32_t ppc = programPixels != 0 ? programPixels : std::max(cam.pixelsPerClock, 1u);
    const uint32_t xs = p.Get(XStart), xe = p.Get(XEnd), ys = p.Get(YStart), ye = p.Get(YEnd);
    const uint32_t pitch = p.Get(LinePitch);
    if (xe <= xs || ye <= ys || pitch == 0)
        return false;
    f->interlaced = p.Get(Attribute1) != 0;
    const uint32_t fields = f->interlaced ? 2 : 1;
    f->y0 = ys * fields;
    f->height = (ye - ys) * fields;
    f->linePitch = pitch;
    const uint32_t pixelsAsGiven = xe - xs;
    // A program of one pixel per clock (other than program 0) takes single samples: a 4:2:2 camera's mono
    // transfer at one pixel per clock has the pitch of 8-bit 4:2:2 pixels.
    const bool singleSamples = program > 0 && programPixels == 1;
    if (cam.color == SimColor::YUV422 && !singleSamples && pitch % pixelsAsGiven == 0 &&
        (pitch / pixelsAsGiven == 2 || pitch / pixelsAsGiven == 4)) {
        // 4:2:2 transfers count the columns in pixels.
        f->x0 = xs;
        f->width = pixelsAsGiven;
        f->samplesPerPixel = 2;
        f->bytesPerSample = pitch / pixelsAsGiven / 2;
        f->sampleBits = f->bytesPerSample == 1 ? 8 : std::min(cam.SampleBits(), 16u);
    } else {
        f->x0 = xs * ppc;
        f->width = pixelsAsGiven * ppc;
        f->samplesPerPixel = 1;
        f->bytesPerSample = pitch >= 2 * f->width ? 2 : 1;
        f->sampleBits = f->bytesPerSample == 1 ? 8 : std::min(cam.SampleBits(), 16u);
        if (pitch < f->width)
            return false;
    }
    return uint64_t(pitch) * f->height <= imageBytes;
}

// The transfer of an HD-SDI read: its columns, what each column holds and the decoder's routing of the words.
bool SdiInputFormat(const SimParams& p, const SimSdiInput& input, uint32_t imageBytes, SimImageFormat* f) {
    using namespace vantikor::param;
    const SimSdiVideo v = SimSanitizedSdiVideo(input.video);
    const SimSdiGeometry g = v.Geometry();
    const uint32_t xs = p.Get(XStart), xe = p.Get(XEnd), ys = p.Get(YStart), ye = p.Get(YEnd);
    const uint32_t pitch = p.Get(LinePitch);
    if (!v.HasVideo() || xe <= xs || ye <= ys || pitch == 0)
        return false;
    const uint32_t port = input.decoderPort;
    const bool yuv = v.format == SimSdiFormat::Yuv10 || v.format == SimSdiFormat::Yuv8;
    const bool joined = (port & sdidecoder::kRawMode) != 0, threeG = (port & sdidecoder::k3GMode) != 0;

    // Lines: the block counts field lines when it asks for fields; the buffer holds them in the signal's order
    // (fields unless the decoder weaves them itself).
    const uint32_t fields = p.Get(Attribute1) != 0 ? 2 : 1;
    f->interlaced = g.interlaced && (port & sdidecoder::kInterlaced) == 0;
    f->y0 = ys * fields;
    f->height = (ye - ys) * fields;
    f->linePitch = pitch;

    // Columns: the program names the depth (one byte for 8-bit samples) and whether the decoder gives one pixel
    // per cycle (a 4:2:2 signal's luma alone); the line pitch then tells the samples of a column. A block
    // without a program counts 4:2:2 pixels (two or four bytes each) and otherwise decoder cycles of two pixels
    // (four in 3G mode).
    const uint64_t columns = xe - xs, bytesPerColumn = pitch / columns;
    // (Program 0 also stands for every combination without a program of its own: it names nothing.)
    const int64_t program = MuxIdentifier(p);
    const uint32_t programBits =
        program <= 0 ? 0 : vantikor::MuxProgramOutputBits(static_cast<uint32_t>(program));
    uint32_t bytes = 0, perColumn = 0;
    bool luma = false;
    if (programBits != 0) {
        bytes = programBits <= 8 ? 1 : 2;
        perColumn = static_cast<uint32_t>(bytesPerColumn / bytes);
        luma = yuv && vantikor::MuxProgramPixelsPerClock(static_cast<uint32_t>(program)) == 1;
    } else if (yuv && (bytesPerColumn == 2 || bytesPerColumn == 4)) {
        perColumn = 2;
        bytes = static_cast<uint32_t>(bytesPerColumn / 2);
    } else {
        perColumn = threeG ? 4 : 2;
        bytes = bytesPerColumn >= 2 * perColumn ? 2 : 1;
    }
    if (perColumn == 0 || columns * perColumn > 0xFFFFFFFFu / 4)
        return false;
    const uint32_t samples = static_cast<uint32_t>(columns * perColumn), first = xs * perColumn;
    const uint32_t decoderBits = joined ? 12 : 10;
    f->bytesPerSample = bytes;
    f->sampleBits = bytes == 1 ? 8 : std::min(decoderBits, programBits != 0 ? programBits : decoderBits);
    if (uint64_t(pitch) * f->height > imageBytes)
        return false;

    // The words the decoder takes: a level-A 3G signal needs the 3G mode (or the raw mode, which takes word pairs
    // at the signal's rate); the 3G mode on any other signal takes every word pair twice.
    const uint32_t route = g.levelA && !threeG && !joined ? 1 : !g.levelA && threeG ? 2 : 0;
    const uint64_t lastStream = luma ? 2ull * (first + samples - 1) : uint64_t(first) + samples - 1;
    const uint64_t wordsUsed = joined ? 2 * lastStream + 2 : lastStream + 1;
    const bool inside = route == 0 && f->y0 + uint64_t(f->height) <= g.activeLines && wordsUsed <= 2ull * g.activeWords;

    // Where the camera's pixel function gives the samples directly.
    f->samplesPerPixel = 1;
    f->x0 = first;
    f->width = samples;
    if (inside && yuv && !joined && (v.format == SimSdiFormat::Yuv10 || f->sampleBits == 8)) {
        if (luma)
            return true; // the luma of pixels first, first + 1, ...
        if (first % 2 == 0 && samples % 2 == 0) {
            f->x0 = first / 2;
            f->width = samples / 2;
            f->samplesPerPixel = 2;
            return true;
        }
    }
    if (inside && !luma && v.format == SimSdiFormat::Raw10 && !joined)
        return true;
    if (inside && !luma && v.format == SimSdiFormat::Raw12 && joined)
        return true;
    if (inside && !luma && v.format == SimSdiFormat::Rgb10 && !joined && first % 3 == 0 && samples % 3 == 0 &&
        (first + samples) / 3 <= 2 * g.activeWords / 3) {
        f->x0 = first / 3;
        f->width = samples / 3;
        f->samplesPerPixel = 3;
        return true;
    }
    if (inside && !luma && v.format == SimSdiFormat::Raw10TwoLines && !joined && first == 0 &&
        samples == 2 * g.activeWords && !f->interlaced && pitch == 2 * g.activeWords * bytes) {
        // Each SDI line holds two sensor lines: the buffer is a plain image of twice the lines.
        f->width = g.activeWords;
        f->height *= 2;
        f->y0 *= 2;
        f->linePitch = pitch / 2;
        return true;
    }
    f->x0 = 0;
    f->sdiWords = {true, v, first, route, joined, luma};
    return true;
}

// Stores one line of sample values in the format's sample layout.
void StoreLine(uint8_t* image, const SimImageFormat& f, uint32_t line, const uint32_t* values, uint32_t count) {
    if (f.bytesPerSample == 0) {
        // Two 12-bit pixels in three bytes, one stream over the image: pixel n starts at byte 3n / 2.
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t n = uint64_t(line) * f.width + i;
            uint8_t* p = image + 3 * n / 2;
            const uint32_t v = values[i];
            if ((n & 1) == 0) {
                p[0] = static_cast<uint8_t>(v >> 4);
                p[1] = static_cast<uint8_t>((p[1] & 0x0F) | ((v & 0xF) << 4));
            } else {
                p[0] = static_cast<uint8_t>((p[0] & 0xF0) | (v & 0xF));
                p[1] = static_cast<uint8_t>(v >> 4);
            }
        }
        return;
    }
    uint8_t* out = image + uint64_t(line) * f.linePitch;
    if (f.bytesPerSample == 1) {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(values[i]);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            out[2 * i] = static_cast<uint8_t>(values[i]);
            out[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
        }
    }
}

} // namespace

bool SimDecodeSdiImageFormat(const SimParams& params, const SimSdiInput& input, uint32_t imageBytes,
                             SimImageFormat* format) {
    *format = SimImageFormat{};
    return SdiInputFormat(params, input, imageBytes, format);
}

bool SimDecodeImageFormat(const SimParams& params, const SimCameraModel& camera, bool sdi, uint32_t imageBytes,
                          SimImageFormat* format) {
    *format = SimImageFormat{};
    return sdi ? SdiFormat(params, camera, imageBytes, format) : CameraLinkFormat(params, camera, imageBytes, format);
}

namespace {

// Marks a buffer position that no camera pixel reaches.
constexpr uint32_t kNoPixel = 0xFFFFFFFFu;

// The samples of n pixels at sensor positions (xs, ys), in the format's sample order: mono and Bayer one sample
// (a Bayer sample has the colour of its site), YUV 4:2:2 the luma and the pair's U (even pixels) or V (odd), RGB
// three samples in memory order and a zero fourth for RGBx.
template <uint32_t P>
void FillValues(const SimCameraModel& cam, const SimImageFormat& f, uint32_t frame, const uint32_t* xs,
                const uint32_t* ys, uint32_t n, uint32_t* out) {
    const uint32_t bits = cam.SampleBits();
    const uint32_t mask = SimDepthMask(bits);
    const uint32_t shift = f.sampleBits < bits ? bits - f.sampleBits : 0;
    const uint32_t spp = f.samplesPerPixel;
    const bool bayer = cam.color == SimColor::Bayer;
    auto value = [&](uint32_t x, uint32_t y, uint32_t component) {
        return SimPatternValue<P>(x, y, frame, component, mask) >> shift;
    };
    for (uint32_t i = 0; i < n; ++i, out += spp) {
        const uint32_t x = xs[i], y = ys[i];
        if (y == kNoPixel) {
            std::fill(out, out + spp, 0u);
        } else if (spp == 1) {
            out[0] = value(x, y, bayer ? SimBayerColor(cam.bayerParity, x, y) : 0);
        } else if (spp == 2) {
            out[0] = value(x, y, 0);
            out[1] = value(x & ~1u, y, (x & 1) ? 2 : 1);
        } else {
            for (uint32_t c = 0; c < 3; ++c)
                out[c] = value(x, y, 2 - c); // blue, green, red in memory
            if (spp == 4)
                out[3] = 0;
        }
    }
}

void FillValues(const SimCameraModel& cam, const SimImageFormat& f, uint32_t frame, const uint32_t* xs,
                const uint32_t* ys, uint32_t n, uint32_t* out) {
    switch (cam.pattern) {
    case kPatternHash: return FillValues<kPatternHash>(cam, f, frame, xs, ys, n, out);
    case kPatternFlat: return FillValues<kPatternFlat>(cam, f, frame, xs, ys, n, out);
    default: return FillValues<kPatternRamp>(cam, f, frame, xs, ys, n, out);
    }
}

// Word n of line j of a frame as the camera fills it (10 bits); 0 outside the active picture.
uint32_t SdiWord(const SimSdiVideo& v, const SimSdiGeometry& g, uint32_t frame, uint32_t n, uint32_t j) {
    const uint32_t W = g.activeWords;
    if (j >= g.activeLines || n >= 2 * W)
        return 0;
    auto raw = [&](uint32_t x, uint32_t y, uint32_t bits) {
        const uint32_t c = v.rawColor == SimColor::Bayer ? SimBayerColor(v.bayerParity, x, y) : 0;
        return SimPixelValue(v.pattern, x, y, frame, c, bits);
    };
    const uint32_t i = n / 2;
    switch (v.format) {
    case SimSdiFormat::Yuv10:
    case SimSdiFormat::Yuv8: {
        const uint32_t bits = v.format == SimSdiFormat::Yuv10 ? 10 : 8;
        const uint32_t value = n % 2 == 0 ? SimPixelValue(v.pattern, i, j, frame, 0, bits)
                                          : SimPixelValue(v.pattern, i & ~1u, j, frame, (i & 1) ? 2 : 1, bits);
        return value << (10 - bits);
    }
    case SimSdiFormat::Raw10: return raw(n, j, 10);
    case SimSdiFormat::Raw10TwoLines: return raw(n % W, 2 * j + n / W, 10);
    case SimSdiFormat::Raw12: {
        const uint32_t value = raw(i, j, 12);
        return n % 2 == 0 ? value >> 2 : value & 3;
    }
    case SimSdiFormat::Rgb10:
        return n / 3 < 2 * W / 3 ? SimPixelValue(v.pattern, n / 3, j, frame, 2 - n % 3, 10) : 0;
    }
    return 0;
}

// The word the decoder takes as the n-th of its stream.
uint32_t Routed(uint32_t route, uint32_t n) {
    if (route == 1)
        return 4 * (n / 2) + n % 2; // every other pair: half the words of a 3G signal
    if (route == 2)
        return 2 * (n / 4) + n % 2; // every pair twice
    return n;
}

// Lines [first, end) of a transfer that names the words.
void WriteSdiWordLines(const SimImageFormat& f, uint32_t frame, uint8_t* buffer, uint32_t first, uint32_t end) {
    const uint32_t bits = f.sdiWords.joined ? 12 : 10;
    const uint32_t shift = bits - std::min(bits, f.sampleBits);
    std::vector<uint32_t> values(f.width);
    for (uint32_t line = first; line < end; ++line) {
        const uint32_t j = SimFrameLine(f, line);
        for (uint32_t s = 0; s < f.width; ++s)
            values[s] = SimSdiDecoderSample(f.sdiWords, frame, j, f.sdiWords.first + s) >> shift;
        StoreLine(buffer, f, line, values.data(), f.width);
    }
}

} // namespace

uint32_t SimSdiDecoderSample(const SimImageFormat::SdiWords& w, uint32_t frame, uint32_t line, uint32_t u) {
    const SimSdiGeometry g = w.video.Geometry();
    const uint32_t t = w.lumaOnly ? 2 * u : u;
    if (!w.joined)
        return SdiWord(w.video, g, frame, Routed(w.route, t), line);
    const uint32_t high = SdiWord(w.video, g, frame, Routed(w.route, 2 * t), line);
    const uint32_t low = SdiWord(w.video, g, frame, Routed(w.route, 2 * t + 1), line);
    return (high << 2 | (low & 3)) & 0xFFF;
}

SimGroupRow SimGroupRowOf(const SimImageFormat& f) {
    SimGroupRow map;
    SimTap taps[8];
    uint32_t L = 1;
    const uint32_t T = SimTapOrder(f.tapsX, f.tapsY, f.width, f.height, taps, &L);
    map.linesPerGroup = L;
    const uint64_t run = uint64_t(f.width) * L;
    const uint64_t groups = T ? run / T : 0;
    map.column.resize(run);
    map.lineStart.resize(run);
    map.lineStep.resize(run);
    uint64_t q = 0;
    for (uint64_t j = 0; j < groups; ++j)
        for (uint32_t k = 0; k < T; ++k, ++q) {
            map.column[q] = static_cast<int32_t>(taps[k].startColumn + int64_t(j) * taps[k].columnStep);
            map.lineStart[q] = static_cast<int32_t>(taps[k].startLine);
            map.lineStep[q] = static_cast<int32_t>(taps[k].lineStep);
        }
    // Pixels outside whole groups arrive in pixel order.
    for (uint32_t l = static_cast<uint32_t>(q / f.width); l < L; ++l)
        for (uint32_t c = static_cast<uint32_t>(q - uint64_t(l) * f.width); c < f.width; ++c, ++q) {
            map.column[q] = static_cast<int32_t>(c);
            map.lineStart[q] = static_cast<int32_t>(l);
            map.lineStep[q] = static_cast<int32_t>(L);
        }
    return map;
}

uint32_t SimLinesThatFit(const SimImageFormat& f, uint32_t capacity) {
    if (f.ImageBytes() <= capacity)
        return f.height;
    const uint64_t perLine = std::max<uint64_t>(1, f.bytesPerSample == 0 ? (3ull * f.width + 1) / 2 : f.linePitch);
    SimImageFormat fit = f;
    fit.height = static_cast<uint32_t>(std::min<uint64_t>(f.height, capacity / perLine));
    while (fit.height != 0 && fit.ImageBytes() > capacity)
        --fit.height;
    return fit.height;
}

void SimWriteLinesReference(const SimCameraModel& cam, const SimImageFormat& f, uint32_t frame, uint8_t* buffer,
                            uint32_t first, uint32_t end) {
    if (f.sdiWords.on) {
        WriteSdiWordLines(f, frame, buffer, first, end);
        return;
    }
    const SimGroupRow map = SimGroupRowOf(f);
    const std::vector<int32_t>&column = map.column, &lineStart = map.lineStart, &lineStep = map.lineStep;
    const uint32_t L = map.linesPerGroup;
    const uint32_t spp = f.samplesPerPixel;

    std::vector<uint32_t> values(size_t(f.width) * spp), xs(f.width), ys(f.width);
    const int64_t width = f.width, fullHeight = f.height;
    for (uint32_t line = first; line < end; ++line) {
        // Lines below the last whole group row arrive in pixel order.
        const int64_t i = line / L;
        const bool whole = i < int64_t(f.height / L);
        const size_t base = size_t(line % L) * f.width;
        for (uint32_t c = 0; c < f.width; ++c) {
            const int64_t col = whole ? column[base + c] : c;
            const int64_t row = whole ? lineStart[base + c] + i * lineStep[base + c] : line;
            if (col < 0 || row < 0 || col >= width || row >= fullHeight) {
                ys[c] = kNoPixel;
                continue;
            }
            xs[c] = f.x0 + static_cast<uint32_t>(col);
            ys[c] = SimFrameLine(f, static_cast<uint32_t>(row));
        }
        FillValues(cam, f, frame, xs.data(), ys.data(), f.width, values.data());
        StoreLine(buffer, f, line, values.data(), f.width * spp);
    }
}

uint32_t SimWriteImageReference(const SimCameraModel& cam, const SimImageFormat& f, uint32_t frame,
                                uint8_t* buffer, uint32_t capacity) {
    if (f.width == 0 || f.height == 0 || buffer == nullptr)
        return 0;
    SimImageFormat fit = f;
    fit.height = SimLinesThatFit(f, capacity);
    SimWriteLinesReference(cam, f, frame, buffer, 0, fit.height);
    return fit.ImageBytes();
}

} // namespace qxsim
