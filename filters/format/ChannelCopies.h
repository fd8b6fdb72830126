// Copies between the channels of an interleaved two-channel image and plain planes, and the four-sample reorder, in
// the image primitives' style: qx::ExtractChannel_*, qx::InsertChannel_*, qx::DeinterleaveChannels_*,
// qx::SplitQuadrants_*, the channel-copy adapters and qx::ReorderChannels_16u_C4.
#pragma once

#include <cstdint>

#include "platform/imgprim/qximgprim.h"

namespace qx {

// Two-channel images interleave two channels sample by sample (the luma of
// packed 4:2:2 lines, a Bayer line's two colours). The caller chooses the
// channel through the interleaved image's address (its first sample for
// channel 0, one sample further for channel 1); samples of one channel are
// always two samples apart. Steps are in bytes, regions in samples of the
// plane. Statuses, tested in this order before anything is written: -8 a
// null image, -6 a width or height not positive, -14 a step not positive,
// -5 a channel count other than 2; 0 when every row is written. Rows are
// worked in image stripes over the module's processors (one OpenMP parallel
// region per call); no state, no lock, no allocation. Source and destination
// must not overlap.

// Destination row y, sample x = source row y, sample 2x.
ip::Status ExtractChannel_8u_C2C1R(const ip::u8* pSrc, int srcStep, ip::u8* pDst, int dstStep, ip::Size roi,
                                   int channelCount);
ip::Status ExtractChannel_16u_C2C1R(const ip::u16* pSrc, int srcStep, ip::u16* pDst, int dstStep, ip::Size roi,
                                    int channelCount);
// Destination row y, sample 2x = source row y, sample x; the samples between stay.
ip::Status InsertChannel_8u_C1C2R(const ip::u8* pSrc, int srcStep, ip::u8* pDst, int dstStep, ip::Size roi,
                                  int channelCount);
ip::Status InsertChannel_16u_C1C2R(const ip::u16* pSrc, int srcStep, ip::u16* pDst, int dstStep, ip::Size roi,
                                   int channelCount);

// The same with the image primitives' channel-copy signature (channel count 2),
// for places that take a channel copy as a function.
ip::Status SplitChannel2_8u(const ip::u8* pSrc, int srcStep, ip::u8* pDst, int dstStep, ip::Size roi);
ip::Status SplitChannel2_16u(const ip::u16* pSrc, int srcStep, ip::u16* pDst, int dstStep, ip::Size roi);
ip::Status MergeChannel2_8u(const ip::u8* pSrc, int srcStep, ip::u8* pDst, int dstStep, ip::Size roi);
ip::Status MergeChannel2_16u(const ip::u16* pSrc, int srcStep, ip::u16* pDst, int dstStep, ip::Size roi);

// Both channels of a two-channel image into two planes in one pass:
// destination 0 row y, sample x = source row y, sample 2x; destination 1
// the sample after it. Both planes take `dstStep`. Same statuses (-8 for a
// null plane), same stripes.
ip::Status DeinterleaveChannels_8u_C2P2R(const ip::u8* pSrc, int srcStep, ip::u8* const pDst[2], int dstStep,
                                         ip::Size roi);
ip::Status DeinterleaveChannels_16u_C2P2R(const ip::u16* pSrc, int srcStep, ip::u16* const pDst[2], int dstStep,
                                          ip::Size roi);

// The four quadrants of a mosaic in one pass over its line pairs (a Bayer
// image's colours): destination q row y, sample x = source row 2y + q / 2,
// sample 2x + q % 2. `roi` is the size of a quadrant, `srcStep` the step
// from one source line to the next. Same statuses (-8 for a null plane),
// stripes of line pairs.
ip::Status SplitQuadrants_8u_C1P4R(const ip::u8* pSrc, int srcStep, ip::u8* const pDst[4], int dstStep, ip::Size roi);
ip::Status SplitQuadrants_16u_C1P4R(const ip::u16* pSrc, int srcStep, ip::u16* const pDst[4], int dstStep,
                                    ip::Size roi);

// Elements of four 16-bit samples reordered in place: sample k of each
// element becomes the element's old sample order[k] (each 0 to 3). `width` is
// in elements. Same statuses (-5 for an order outside 0 to 3), same stripes.
ip::Status ReorderChannels_16u_C4(ip::u16* pSrcDst, int step, ip::Size roi, const int order[4]);

// The row loops of one instruction-set variant (ChannelRows.inc).
struct TChannelRows {
  void (*extract8)(const ip::u8* pSrc, ip::u8* pDst, int64_t count);
  void (*extract16)(const ip::u8* pSrc, ip::u8* pDst, int64_t count);
  void (*insert8)(const ip::u8* pSrc, ip::u8* pDst, int64_t count);
  void (*insert16)(const ip::u8* pSrc, ip::u8* pDst, int64_t count);
  void (*reorder16)(ip::u8* pRow, int64_t count, const int order[4]);
  void (*deinterleave8)(const ip::u8* pSrc, ip::u8* pDst0, ip::u8* pDst1, int64_t count);
  void (*deinterleave16)(const ip::u8* pSrc, ip::u8* pDst0, ip::u8* pDst1, int64_t count);
};
namespace channelrows_v2 {
extern const TChannelRows kRows;
} // namespace channelrows_v2
namespace channelrows_v3 {
extern const TChannelRows kRows;
} // namespace channelrows_v3

} // namespace qx
