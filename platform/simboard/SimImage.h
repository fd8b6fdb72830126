// How a simulated board lays one camera frame into a request buffer: the format decoded from the parameter block.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/simboard/SimCamera.h"
#include "platform/simboard/SimSdiVideo.h"

namespace qxsim {

// The parameter block of one read as the board took it: every entry in order, and the first value of each tag.
struct SimParams {
    std::vector<std::pair<uint32_t, uint64_t>> entries;
    std::map<uint32_t, uint64_t> first;

    bool Has(uint32_t tag) const { return first.count(tag) != 0; }
    uint32_t Get(uint32_t tag, uint32_t fallback = 0) const {
        auto it = first.find(tag);
        return it == first.end() ? fallback : static_cast<uint32_t>(it->second);
    }
    // Every value of a tag, in order (multiplexer words, program words).
    std::vector<uint32_t> All(uint32_t tag) const;
};

// The image a read receives, in buffer terms.
struct SimImageFormat {
    uint32_t x0 = 0, y0 = 0;        // sensor position of the first pixel
    uint32_t width = 0, height = 0; // pixels per line and lines of the buffer
    uint32_t linePitch = 0;         // bytes from one line to the next
    uint32_t bytesPerSample = 1;    // 1 or 2 (0 for the 12-bit two-in-three packing)
    uint32_t samplesPerPixel = 1;   // 1 mono/Bayer, 3 RGB, 4 RGBx (fourth sample 0), 2 YUV 4:2:2
    uint32_t sampleBits = 8;        // depth of the values written
    bool interlaced = false;        // buffer holds the odd sensor lines first, then the even ones
    uint32_t tapsX = kTaps1X, tapsY = kTaps1Y; // read-out order of the lines
    // An HD-SDI transfer that no camera describes pixel by pixel (a decoder mode that does not fit the signal, a
    // window past the active picture, ...): each line holds `width` samples (one per "pixel") of the SDI line of
    // the frame that the line's position gives, from decoder sample `first` on, as the decoder makes them from the
    // input's words.
    struct SdiWords {
        bool on = false;
        SimSdiVideo video;
        uint32_t first = 0;    // the first decoder sample of every line
        uint32_t route = 0;    // the words the decoder takes: 0 all, 1 every other pair, 2 every pair twice
        bool joined = false;   // raw mode: one 12-bit sample from each word pair, the first word its high ten bits
        bool lumaOnly = false; // one sample of each two (the first): a 4:2:2 signal's luma
        bool operator==(const SdiWords&) const = default;
    } sdiWords;

    uint32_t ImageBytes() const;
    bool operator==(const SimImageFormat&) const = default;
};

// Decodes the buffer format of a read from its parameter block, the camera and the image size (read length minus
// the result area). The SDI flavour reads the line pitch and interlacing of the HD-SDI block. A line-scan camera's
// image ends after the camera's lines per image when the block asks for more. False when the block names no image
// that fits.
bool SimDecodeImageFormat(const SimParams& params, const SimCameraModel& camera, bool sdi, uint32_t imageBytes,
                          SimImageFormat* format);

// What the HD-SDI board's decoder of one input works with when it lays a frame into a read.
struct SimSdiInput {
    SimSdiVideo video;
    uint32_t decoderPort = 0; // the decoder's port register: raw mode, 3G mode, interlaced enable
};

// Decodes the buffer format of an HD-SDI read from its parameter block and what arrives at the input: the block's
// window, fields, line pitch and multiplexer program, the signal's raster, the camera's format and the decoder's
// mode. Where the camera's pixel function describes the transfer directly, the format is the camera's
// (SimSdiCameraModel) and both writers lay it fast; otherwise it names the words (sdiWords). False when the block
// names no image that fits or the input has no picture.
bool SimDecodeSdiImageFormat(const SimParams& params, const SimSdiInput& input, uint32_t imageBytes,
                             SimImageFormat* format);

// The line of the frame that a buffer line holds: the sensor line below y0, the interlaced buffer holding the
// first transmitted field (the odd lines) in its first half.
inline uint32_t SimFrameLine(const SimImageFormat& f, uint32_t line) {
    const uint32_t half = f.height / 2;
    if (f.interlaced)
        line = line < half ? 2 * line + 1 : 2 * (line - half);
    return f.y0 + line;
}

// The decoder's sample u of line j of a frame, as the format's word routing makes it (10 bits, 12 when joined).
uint32_t SimSdiDecoderSample(const SimImageFormat::SdiWords& words, uint32_t frame, uint32_t line, uint32_t u);

// Writes one frame into the buffer (at most capacity bytes: the whole lines that fit); returns the bytes written.
// Whole lines at a time from templates worked out once per frame, at close to memory speed.
uint32_t SimWriteImage(const SimCameraModel& camera, const SimImageFormat& format, uint32_t frame, uint8_t* buffer,
                       uint32_t capacity);
// The same frame written pixel by pixel through the tap tables: the plain form that the fast writer is checked
// against, byte for byte.
uint32_t SimWriteImageReference(const SimCameraModel& camera, const SimImageFormat& format, uint32_t frame,
                                uint8_t* buffer, uint32_t capacity);

// Building blocks of both writers.
// Where each position of a group row of the buffer comes from: group row i holds at position q (of width × lines
// per group) the sensor pixel (column[q], lineStart[q] + i × lineStep[q]) of the image.
struct SimGroupRow {
    uint32_t linesPerGroup = 1;
    std::vector<int32_t> column, lineStart, lineStep;
};
SimGroupRow SimGroupRowOf(const SimImageFormat& format);
// The lines of the format that fit in capacity bytes.
uint32_t SimLinesThatFit(const SimImageFormat& format, uint32_t capacity);
// Writes lines [first, end) of the frame pixel by pixel.
void SimWriteLinesReference(const SimCameraModel& camera, const SimImageFormat& format, uint32_t frame,
                            uint8_t* buffer, uint32_t first, uint32_t end);

} // namespace qxsim
