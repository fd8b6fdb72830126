// Writing a captured image to a file: PNG through libpng, PGM/PPM for deeper samples, raw bytes otherwise.
#include "tools/qxgrab/ImageFile.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#ifdef QXGRAB_HAVE_PNG
#include <png.h>
#endif

namespace qxgrab {

namespace {

// Writes a captured image to a file whose format follows from the name of its pixel format.
// WriteImageFile finds the name in a table, checks the geometry against the buffer's size and
// passes 8-bit formats to Png and deeper ones to Netpbm. Both use Pack to drop row padding and
// reorder the channels; Pack does not check bounds itself, so the geometry check has to come
// first. A format not in the table is written byte for byte as ".raw". Errors are thrown as
// exceptions, and the path returned includes the extension chosen.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

void WriteAll(const std::string& path, const std::string& header, const std::vector<uint8_t>& body) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot create " + path);
    if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size() ||
        std::fwrite(body.data(), 1, body.size(), file.get()) != body.size())
        throw std::runtime_error("cannot write " + path);
    // Buffered data may reach the disk only on closing, so a full disk can show up first here. The
    // pointer is released beforehand, or the deleter would close the file a second time.
    if (std::fclose(file.release()) != 0) throw std::runtime_error("cannot write " + path);
}

// The image's pixels, `channels` samples of `bytesPerSample` per pixel out of `inChannels` in the buffer, in the
// order `order` names (indices into the buffer's channels), rows packed; 16-bit samples become big endian.
std::vector<uint8_t> Pack(const ImageView& image, int inChannels, int bytesPerSample, const std::vector<int>& order) {
    const size_t outChannels = order.size();
    // The cast makes the whole product size_t, so large images do not overflow int. An RGB image
    // of 640 x 480 with 8-bit samples needs 921600 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(image.width) * image.height * outChannels * bytesPerSample);
    size_t o = 0;
    for (int y = 0; y < image.height; ++y) {
        // Steps by the line pitch, which may be larger than the pixels of a row, so padding at the
        // row's end is left out.
        const uint8_t* row = image.data + static_cast<size_t>(y) * image.linePitch;
        for (int x = 0; x < image.width; ++x) {
            // Steps by the channels in the buffer, not those written, so the fourth byte of
            // RGBx888Packed is skipped.
            const uint8_t* pixel = row + static_cast<size_t>(x) * inChannels * bytesPerSample;
            for (const int c : order) {
                const uint8_t* sample = pixel + static_cast<size_t>(c) * bytesPerSample;
                if (bytesPerSample == 2) {
                    // The high byte goes first, as Netpbm wants it: 0x0ABC lies in the buffer as
                    // BC 0A and is written as 0A BC.
                    out[o++] = sample[1];
                    out[o++] = sample[0];
                } else {
                    out[o++] = sample[0];
                }
            }
        }
    }
    return out;
}

// Three channels give a binary PPM, one a binary PGM. Readers take two bytes per sample once the
// maximum is above 255, so maximum and bytesPerSample have to agree.
std::string Netpbm(const ImageView& image, const std::string& basePath, int inChannels, int bytesPerSample,
                   const std::vector<int>& order, int maximum) {
    const bool colour = order.size() == 3;
    const std::string path = basePath + (colour ? ".ppm" : ".pgm");
    const std::string header = std::string(colour ? "P6\n" : "P5\n") + std::to_string(image.width) + " " +
                               std::to_string(image.height) + "\n" + std::to_string(maximum) + "\n";
    WriteAll(path, header, Pack(image, inChannels, bytesPerSample, order));
    return path;
}

std::string Png(const ImageView& image, const std::string& basePath, int inChannels, const std::vector<int>& order) {
#ifdef QXGRAB_HAVE_PNG
    const std::string path = basePath + ".png";
    const std::vector<uint8_t> pixels = Pack(image, inChannels, 1, order);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = order.size() == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // A row stride of 0 tells libpng that the rows are packed without gaps, which is how Pack
    // leaves them.
    if (!png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0, nullptr)) {
        const std::string message = png.message;
        png_image_free(&png);
        throw std::runtime_error("cannot write " + path + ": " + message);
    }
    return path;
#else
    // Without libpng the 8-bit formats become ".pgm" or ".ppm" files with a maximum of 255.
    return Netpbm(image, basePath, inChannels, 1, order, 255);
#endif
}

}  // namespace

std::string WriteImageFile(const ImageView& image, const std::string& basePath) {
    struct Kind {
        const char* format;
        int inChannels;
        int bytesPerSample;
        std::vector<int> order;
        int bits;
    };
    // The files take red first: RGB888Packed, RGBx888Packed and the wider RGB formats hold blue, green, red in
    // memory, BGR888Packed red, green, blue.
    static const Kind kKinds[] = {
        {"Mono8", 1, 1, {0}, 8},
        {"RGB888Packed", 3, 1, {2, 1, 0}, 8},
        {"BGR888Packed", 3, 1, {0, 1, 2}, 8},
        {"RGBx888Packed", 4, 1, {2, 1, 0}, 8},
        {"Mono10", 1, 2, {0}, 10},
        {"Mono12", 1, 2, {0}, 12},
        {"Mono14", 1, 2, {0}, 14},
        {"Mono16", 1, 2, {0}, 16},
        {"RGB101010Packed", 3, 2, {2, 1, 0}, 10},
        {"RGB121212Packed", 3, 2, {2, 1, 0}, 12},
        {"RGB141414Packed", 3, 2, {2, 1, 0}, 14},
        {"RGB161616Packed", 3, 2, {2, 1, 0}, 16},
    };
    if (image.data == nullptr || image.size <= 0) throw std::runtime_error("the request holds no image");
    for (const Kind& kind : kKinds) {
        if (image.pixelFormat != kind.format) continue;
        // Computed in 64 bits so that large sizes do not overflow. The last row needs only its
        // pixels, not the full pitch: Mono8 at 640 x 480 with a pitch of 1024 needs 1024 * 479 +
        // 640 = 491136 bytes.
        const int64_t rowBytes = static_cast<int64_t>(image.width) * kind.inChannels * kind.bytesPerSample;
        if (image.width <= 0 || image.height <= 0 || image.linePitch < rowBytes ||
            static_cast<int64_t>(image.linePitch) * (image.height - 1) + rowBytes > image.size)
            throw std::runtime_error("the image's geometry does not fit its " + std::to_string(image.size) + " bytes");
        if (kind.bits == 8) return Png(image, basePath, kind.inChannels, kind.order);
        // The channel depth counts only when it lies above 8 and below the format's own. Mono16
        // with 12 bits gets the maximum 4095, so viewers scale it to full brightness; with a depth
        // of 0 it gets 65535.
        const int bits = image.channelBits > 8 && image.channelBits < kind.bits ? image.channelBits : kind.bits;
        return Netpbm(image, basePath, kind.inChannels, kind.bytesPerSample, kind.order, (1 << bits) - 1);
    }
    const std::string path = basePath + ".raw";
    // The layout is unknown here, so only the pointer and size checked above are used and row
    // padding stays in the file.
    WriteAll(path, {}, std::vector<uint8_t>(image.data, image.data + image.size));
    return path;
}

}  // namespace qxgrab
