// The on-board processor's boot image: a constant block in the library's initialised data.
#include "board/BootImage.h"

#include <array>

#include "board/KernelMessageEntry.h"

namespace qx {

namespace {

// The image: a header ("VKBOOT", format version 1, the length), the program words, then a 32-bit sum of every
// byte before it. The processor's program is generated here as a fixed sequence, so the image is the same in
// every build of the library.
constexpr std::array<uint8_t, vantikor::kBootImageSize> MakeBootImage() {
  std::array<uint8_t, vantikor::kBootImageSize> image{};
  constexpr uint8_t kMagic[] = {'V', 'K', 'B', 'O', 'O', 'T', 1, 0};
  for (size_t i = 0; i < sizeof kMagic; ++i) image[i] = kMagic[i];
  const uint32_t length = vantikor::kBootImageSize;
  for (size_t i = 0; i < 4; ++i) image[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  uint32_t state = 0x2545F491u;
  for (size_t i = 12; i + 4 < image.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    image[i] = static_cast<uint8_t>(state);
  }
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 < image.size(); ++i) sum += image[i];
  for (size_t i = 0; i < 4; ++i) image[image.size() - 4 + i] = static_cast<uint8_t>(sum >> (8 * i));
  return image;
}

constexpr std::array<uint8_t, vantikor::kBootImageSize> kBootImage = MakeBootImage();

} // namespace

std::span<const uint8_t> GetBootImage() { return kBootImage; }

} // namespace qx
