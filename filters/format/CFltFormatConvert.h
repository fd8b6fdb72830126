// The format conversion filter: qx::CFltFormatConvert turns the chain's image into the destination pixel format.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "processing/CFltBase.h"

namespace qx {

class CDriver;
class CProcHead;

// The last filter of the chain: converts the image that reaches it into the
// destination format of the request ("ImageDestination/PixelFormat"). Every
// (source, destination) pair has a fixed route: a relabelling of the input,
// an in-place rewrite of the input buffer, one converter into the output
// buffer, or a chain of converters through the filter's two intermediate
// images.
//
// Owned by the format-conversion step's per-request data, so every request
// has its own filter and its own intermediate images (a trial request run by
// the worker and a captured one run by the acquisition thread never share
// them). The step writes the destination, the prepared input format and the
// enabled flag in the preparing thread; DoExecute runs in the chain's thread.
// The converters split their rows over the OpenMP threads (image stripes) and
// end before DoExecute returns; no lock is taken.
//
// Sources: the mono formats (Mono8, Mono10 to Mono16, Mono12Packed_V2), the
// RGB formats (RGBx888Packed, RGB888Packed, BGR888Packed, RGBx888Planar,
// BGR101010Packed_V2, RGB101010Packed to RGB161616Packed) and the YUV formats
// (4:2:2 packed in both sample orders with 8- and 10-bit samples, 4:2:2
// planar, 4:4:4 packed in both orders with 8- and 10-bit samples). A YUV
// source's input buffer is changed only by a route that is itself an
// in-place rewrite (an order exchange); every other route reads the samples
// in their own order and depth, so a conversion that fails hands on the
// input exactly as it came.
class CFltFormatConvert : public CFltBase {
public:
  // Positions of the red, green and blue sample in one packed pixel ({2, 1, 0}
  // blue-green-red in memory, {0, 1, 2} red-green-blue, {0, 0, 0} one mono
  // sample for all three).
  using RGBChannelPositions = std::array<int, 3>;
  // Positions of Y, U and V in one 4:4:4 pixel ({1, 0, 2} UYV, {0, 1, 2} YUV).
  using YUVChannelPositions = std::array<int, 3>;

  CFltFormatConvert();
  ~CFltFormatConvert() override;

  // 1 when an execution with the prepared input format writes a buffer of
  // its own, 0 when it converts (or relabels) the input buffer in place, when
  // the filter is disabled, or when the pair cannot be converted at all.
  int NeedsOutputBuffer() const override;
  // The same rule for the pair (input, destination) of an enabled filter.
  static int NeedsOutputBuffer(int inputFormat, int destinationFormat);
  // True when a route exists from `inputFormat` to `destinationFormat`.
  static bool CanConvert(int inputFormat, int destinationFormat);

  // The format the chain announced for the image that will arrive (-1 until
  // the step prepares a request).
  void SetInputFormat(int format) { m_inputFormat = format; }
  int GetInputFormat() const { return m_inputFormat; }
  // The filter's two scratch images (entries 0 and 1).
  CImageLayout2D& Intermediate(int index) { return m_intermediates[static_cast<size_t>(index)]; }

  // Sets the layout's format and rebuilds its line pitches for its width;
  // buffer, width and height stay.
  static void ChangePixelFormat(CImageLayout2D& layout, int format);
  // Throws qx::EImageProcessing (-4002) "Cannot convert <source> to <destination>".
  [[noreturn]] static void RaiseCannotConvert(int sourceFormat, int destinationFormat);

  // -------- depth converters (also used on rows of 2w or 3w samples)
  // Widens 8-bit samples and shifts them left by `shift` (0 to 8).
  void Mono8ToMono16(CImageLayout2D& src, CImageLayout2D& dst, int width, int height, int shift);
  // Narrows 16-bit samples shifted right by `shift` (0 to 8), saturated at 255; the source stays as it is.
  void Mono16ToMono8(CImageLayout2D& src, CImageLayout2D& dst, int width, int height, int shift);
  // Shifts in place (left for 1 to 8, right for -8 to -1), then relabels the layout `newFormat`.
  void Mono16ToMono16(CImageLayout2D& layout, int width, int height, int shift, int newFormat);

  // -------- from mono sources (region: the size of the image being converted)
  void Mono16ToRGB16Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void Mono16ToYUV444Packed(CImageLayout2D& src, CImageLayout2D& dst, const YUVChannelPositions& positions, int width,
                            int height);
  void Mono8ToYUV444Packed(CImageLayout2D& src, CImageLayout2D& dst, const YUVChannelPositions& positions, int width,
                           int height);
  void Mono8ToRGB888Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void Mono8ToRGBx888Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void Mono8ToRGBx888Planar(CImageLayout2D& src, CImageLayout2D& dst);
  void Mono8ToYUV422Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void Mono8ToYUV422Planar(CImageLayout2D& src, CImageLayout2D& dst);
  void Mono16ToYUV444_10Packed(CImageLayout2D& src, const YUVChannelPositions& positions);
  void Mono16ToYUV444_8Packed(CDriver* pDriver, CImageLayout2D& src, const YUVChannelPositions& positions);
  // Y from the 16-bit source, chroma at half the source's range; Y0 U Y1 V
  // when `y0First`, else U Y0 V Y1.
  void Mono16ToYUV422_10Packed(CImageLayout2D& src, CImageLayout2D& dst, bool y0First);
  // Keeps the neutral chroma scratch at `size` bytes or more; fills it with
  // 128 (once) when `fill` is set.
  void PrepareUVMonoBuffer(int size, bool fill, const CImageLayout2D& layout);

  // -------- from RGB sources
  // Exchanges the first and third byte of every pixel in place (both directions).
  void RGB888PackedToBGR888Packed(CImageLayout2D& layout);
  void RGB888PackedToRGBx888Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void RGB888PackedToRGBx888Planar(CImageLayout2D& src, CImageLayout2D& dst);
  void RGB888PackedToYUV422Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void RGB888PackedToYUV422Planar(CImageLayout2D& src, CImageLayout2D& dst);
  // Three samples of 8 or 16 bits to grey of the same depth; `order` puts
  // the source into red-green-blue order. An 8-bit source in red-green-blue
  // or blue-green-red order is weighed as it lies and left as it is; other
  // 8-bit orders are put in place first.
  void RGBPackedToMonoNoAlpha(CImageLayout2D& src, CImageLayout2D& dst, CDriver* pDriver, const std::array<int, 3>& order);
  void RGBx888PackedToMono8(CImageLayout2D& src, CImageLayout2D& dst);
  void RGBx888PackedToRGB888Packed(CImageLayout2D& src, CImageLayout2D& dst);
  // The same copy with red and blue exchanged, stripe by stripe while the stripe is in the cache.
  void RGBx888PackedToBGR888Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void RGBx888PackedToRGBx888Planar(CImageLayout2D& src, CImageLayout2D& dst);
  void RGBx888PlanarToBGR888Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void RGBx888PlanarToRGB888Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void RGBx888PlanarToRGBx888Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void RGBx888PlanarToYUV422Planar(CImageLayout2D& src, CImageLayout2D& dst);
  void BGR888PackedToRGBx888Planar(CImageLayout2D& src, CImageLayout2D& dst);
  void BGR888PackedToYUV444Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void BGR888PackedToYUV422Packed(CImageLayout2D& src, CImageLayout2D& dst);
  void BGR888PackedToYUV422Planar(CImageLayout2D& src, CImageLayout2D& dst);

  // -------- 4:2:2 and 4:4:4 order changes
  // Exchanges luma and chroma of every 4:2:2 pair in place (8 and 16 bits), the two samples of an odd line's
  // last pixel included; other formats: nothing.
  void YUV422PackedFormatFlip(CImageLayout2D& layout);
  // Reorders the three bytes of every pixel of `layout` in place (order[k] names the source byte of byte k).
  void SwapChannels(CImageLayout2D& layout, const std::array<int, 3>& order);

  // -------- from YUV sources (region: the size record). A YUV source is any of the nine YUV formats but
  // YUV444Planar, read in its own sample order; 10-bit samples are narrowed to 8 bits (right shift by 2,
  // saturated) where the destination has 8-bit samples, 8-bit samples widened after the route's 8-bit work.
  // In a 4:2:2 line the last pixel of an odd width has its luma and U; its V is the previous pair's (neutral
  // chroma on a line of one pixel), and a planar line's last pixel takes the previous pair's U and V. No
  // converter reads or writes outside a line's own samples.

  // YUV to YUV of any sampling, order and depth (YUV444Planar excepted): 4:2:2 chroma is repeated for both
  // pixels of a pair; 4:4:4 chroma is averaged over a pair (sum halved, rounded down) at the lower of the two
  // depths, and an odd line's last pixel keeps its own U (packed) or loses its chroma (planar).
  void YUVToYUV(const CImageLayout2D& src, CImageLayout2D& dst);
  // The same, refusing a 4:2:2 source narrower than two pixels (status -2112, nothing written).
  void YUV422PackedToYUV444Packed(const CImageLayout2D& src, CImageLayout2D& dst);
  // The luma of a YUV source as a mono image of `dst`'s depth (Mono8 to Mono16; Mono12 for the packed
  // Mono12Packed_V2 route), narrowed or widened from the source's depth.
  void YUVToMono(const CImageLayout2D& src, CImageLayout2D& dst);
  // A YUV source to 8-bit RGB (RGB888Packed, BGR888Packed, RGBx888Packed: the fourth byte as it was,
  // RGBx888Planar: the fourth plane as it was) or 8-bit RGB widened (RGB101010Packed to RGB161616Packed,
  // BGR101010Packed_V2). 4:2:2 and the 8-bit 4:4:4 formats (but to RGBx888Packed) use the image primitives'
  // fixed-point colour conversion; 4:4:4 to RGBx888Packed and 10-bit 4:4:4 the double-precision pixel
  // function YUVToRGBPixel8u.
  void YUVToRGB8(const CImageLayout2D& src, CImageLayout2D& dst);
  // A 10-bit YUV source to 16-bit RGB (RGB101010Packed to RGB161616Packed, BGR101010Packed_V2) in double
  // precision: 4:4:4 by YUVToRGBPixel16u, 4:2:2 by YUV422_10PackedToRGB16Packed's truncated colour
  // differences.
  void YUVToRGB16(const CImageLayout2D& src, CImageLayout2D& dst);

  // The size record: the region every converter without an explicit size works on (DoExecute sets it to the
  // input's size; benchmarks set it themselves).
  void SetSize(int width, int height) {
    m_width = width;
    m_height = height;
  }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }

protected:
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

  // The routes of the source families.
  void HandleMono8(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out);
  void HandleMono12Packed_V2(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out);
  void Handle2ByteMonoConversions(CDriver* pDriver, CImageLayout2D& src);
  void HandleRGBx888Packed(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out);
  // RGB888Packed and BGR888Packed.
  void Handle3ByteRGB(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out);
  void HandleRGBx888Planar(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out);
  void HandleBGR101010Packed_V2(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out);
  void Handle2ByteRGBConversions(CDriver* pDriver, CImageLayout2D& src);
  // The YUV sources' entry: every YUV source is routed from here.
  void HandleYUVSource(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out);

  // The layout the route writes (the installed output, or the request's own layout).
  CImageLayout2D& Out() { return *m_pResultLayout; }

private:
  int m_inputFormat = -1;
  int m_width = 0;
  int m_height = 0;
  std::vector<uint8_t> m_uvMono;
  bool m_uvMonoNeutral = false;
  std::array<CImageLayout2D, 2> m_intermediates;
};

} // namespace qx
