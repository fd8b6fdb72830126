// Writing a captured image to a file: PNG for 8-bit grey and colour, PGM/PPM for deeper samples, raw otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace qxgrab {

// One image as a request's "ImageBuffer" describes it.
struct ImageView {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int width = 0;
    int height = 0;
    int linePitch = 0;
    std::string pixelFormat;  // the buffer pixel format's name ("Mono8", "RGB888Packed", ...)
    int channelBits = 0;      // significant bits of a sample ("ChannelBitDepth"); 0: the format's
};

// Writes `image` as `basePath` plus the extension its format gets: ".png" for Mono8, RGB888Packed, BGR888Packed and
// RGBx888Packed (".ppm"/".pgm" when the library is built without libpng), ".pgm" (16-bit, big endian, maximum
// 2^bits-1, bits the channel's depth when it is below the format's) for Mono10 to Mono16, ".ppm" for RGB101010Packed to RGB161616Packed, and the bytes as they are with
// ".raw" for every other format. Answers the file name written; throws std::runtime_error when the image's geometry
// does not fit its size or the file cannot be written.
std::string WriteImageFile(const ImageView& image, const std::string& basePath);

}  // namespace qxgrab
