// The channel copies and the four-sample reorder: argument checks, the variant's rows, the stripes.
#include "filters/format/ChannelCopies.h"

#include "platform/imgprim/ImageStripes.h"

namespace qx {

namespace {

// Copies samples between interleaved two-channel images and separate planes, and reorders
// four-sample elements in place. Each public function picks a row function from the table of the
// current instruction-set variant and passes it to a shared template, which checks the arguments
// and runs the rows in parallel stripes. The reorder has its own checks and loop because it works
// on one image. Arguments are checked before any row is touched, so an error status means that
// nothing was written.
const TChannelRows& Rows() {
  return ip::CurrentVariant() == ip::Variant::Avx2 ? channelrows_v3::kRows : channelrows_v2::kRows;
}

// The order of the tests decides which status a caller sees when several arguments are bad. The
// callers treat any nonzero value as a failure, so success has to stay zero.
ip::Status Check(const void* pSrc, int srcStep, const void* pDst, int dstStep, ip::Size roi, int channelCount) {
  if (!pSrc || !pDst) return ip::StsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ip::StsSizeErr;
  if (srcStep <= 0 || dstStep <= 0) return ip::StsStepErr;
  if (channelCount != 2) return ip::StsBadArgErr;
  return ip::StsNoErr;
}

// Runs `row`(source row, destination row, width) over every row, in stripes.
template <class Row>
ip::Status CopyRows(Row row, const void* pSrc, int srcStep, void* pDst, int dstStep, ip::Size roi, int channelCount) {
  // This s is the status and lives only inside the if; the s declared next is the source address.
  if (const ip::Status s = Check(pSrc, srcStep, pDst, dstStep, roi, channelCount)) return s;
  const auto* s = static_cast<const ip::u8*>(pSrc);
  auto* d = static_cast<ip::u8*>(pDst);
  const ImageStripeInfo stripes = CalculateImageStripes(ModuleProcessorCount(), roi.width, roi.height);
  // Each stripe writes its own destination rows, so the stripes need no lock. The row functions
  // report nothing, hence the constant 0 and the unused result.
  ForEachImageStripe(stripes, [&](int32_t y0, int32_t n) {
    // The 64-bit y keeps the byte offset from overflowing: row 30,000 with a step of 100,000 bytes
    // lies at 3,000,000,000, beyond an int.
    for (int64_t y = y0; y < int64_t(y0) + n; ++y) row(s + y * srcStep, d + y * dstStep, roi.width);
    return 0;
  });
  return ip::StsNoErr;
}

} // namespace

ip::Status ExtractChannel_8u_C2C1R(const ip::u8* pSrc, int srcStep, ip::u8* pDst, int dstStep, ip::Size roi,
                                   int channelCount) {
  return CopyRows(Rows().extract8, pSrc, srcStep, pDst, dstStep, roi, channelCount);
}

// Differs from the 8-bit form only in the row function. The width stays a count of samples and is
// not doubled for the larger size, while the steps remain in bytes.
ip::Status ExtractChannel_16u_C2C1R(const ip::u16* pSrc, int srcStep, ip::u16* pDst, int dstStep, ip::Size roi,
                                    int channelCount) {
  return CopyRows(Rows().extract16, pSrc, srcStep, pDst, dstStep, roi, channelCount);
}

// One call fills one channel. To build a whole two-channel image, call it twice, the second time
// with the destination address one sample further.
ip::Status InsertChannel_8u_C1C2R(const ip::u8* pSrc, int srcStep, ip::u8* pDst, int dstStep, ip::Size roi,
                                  int channelCount) {
  return CopyRows(Rows().insert8, pSrc, srcStep, pDst, dstStep, roi, channelCount);
}

ip::Status InsertChannel_16u_C1C2R(const ip::u16* pSrc, int srcStep, ip::u16* pDst, int dstStep, ip::Size roi,
                                   int channelCount) {
  return CopyRows(Rows().insert16, pSrc, srcStep, pDst, dstStep, roi, channelCount);
}

// The fixed channel count of 2 means that this adapter and the three after it cannot return
// StsBadArgErr.
ip::Status SplitChannel2_8u(const ip::u8* pSrc, int srcStep, ip::u8* pDst, int dstStep, ip::Size roi) {
  return ExtractChannel_8u_C2C1R(pSrc, srcStep, pDst, dstStep, roi, 2);
}

ip::Status SplitChannel2_16u(const ip::u16* pSrc, int srcStep, ip::u16* pDst, int dstStep, ip::Size roi) {
  return ExtractChannel_16u_C2C1R(pSrc, srcStep, pDst, dstStep, roi, 2);
}

ip::Status MergeChannel2_8u(const ip::u8* pSrc, int srcStep, ip::u8* pDst, int dstStep, ip::Size roi) {
  return InsertChannel_8u_C1C2R(pSrc, srcStep, pDst, dstStep, roi, 2);
}

ip::Status MergeChannel2_16u(const ip::u16* pSrc, int srcStep, ip::u16* pDst, int dstStep, ip::Size roi) {
  return InsertChannel_16u_C1C2R(pSrc, srcStep, pDst, dstStep, roi, 2);
}

namespace {

template <class Row>
ip::Status DeinterleaveRows(Row row, const void* pSrc, int srcStep, void* const pDst[2], int dstStep, ip::Size roi) {
  // The array itself is tested before its entries are read. Plane 0 is left to Check, which tests
  // it as the destination.
  if (!pDst || !pDst[1]) return ip::StsNullPtrErr;
  if (const ip::Status s = Check(pSrc, srcStep, pDst[0], dstStep, roi, 2)) return s;
  const auto* s = static_cast<const ip::u8*>(pSrc);
  auto* d0 = static_cast<ip::u8*>(pDst[0]);
  auto* d1 = static_cast<ip::u8*>(pDst[1]);
  ForEachImageStripe(CalculateImageStripes(ModuleProcessorCount(), roi.width, roi.height), [&](int32_t y0, int32_t n) {
    // One pass over the source row fills both planes, at the same byte offset in each because they
    // share dstStep.
    for (int64_t y = y0; y < int64_t(y0) + n; ++y) row(s + y * srcStep, d0 + y * dstStep, d1 + y * dstStep, roi.width);
    return 0;
  });
  return ip::StsNoErr;
}

// Each line pair into four planes: the even line's two channels, then the odd line's. The stripes count the
// pixels of the source.
template <class Row>
ip::Status QuadrantRows(Row row, const void* pSrc, int srcStep, void* const pDst[4], int dstStep, ip::Size roi) {
  // Planes 1 to 3 are tested here and plane 0 by Check, so a null plane is reported ahead of a bad
  // size or step.
  if (!pDst || !pDst[1] || !pDst[2] || !pDst[3]) return ip::StsNullPtrErr;
  if (const ip::Status s = Check(pSrc, srcStep, pDst[0], dstStep, roi, 2)) return s;
  const auto* s = static_cast<const ip::u8*>(pSrc);
  ip::u8* const d[4] = {static_cast<ip::u8*>(pDst[0]), static_cast<ip::u8*>(pDst[1]), static_cast<ip::u8*>(pDst[2]),
                        static_cast<ip::u8*>(pDst[3])};
  // One row of a quadrant stands for two source lines of 2 * width samples, so the work per row is
  // four times the width: a quadrant 960 wide reads 3840 samples. The stripes themselves still
  // count quadrant rows.
  const ImageStripeInfo stripes = CalculateImageStripes(ModuleProcessorCount(), 4 * roi.width, roi.height);
  ForEachImageStripe(stripes, [&](int32_t y0, int32_t n) {
    for (int64_t y = y0; y < int64_t(y0) + n; ++y) {
      const ip::u8* even = s + 2 * y * srcStep;
      const int64_t o = y * dstStep;
      row(even, d[0] + o, d[1] + o, roi.width);
      // The same two-plane row function serves the odd line, whose channels go to planes 2 and 3.
      row(even + srcStep, d[2] + o, d[3] + o, roi.width);
    }
    return 0;
  });
  return ip::StsNoErr;
}

} // namespace

ip::Status SplitQuadrants_8u_C1P4R(const ip::u8* pSrc, int srcStep, ip::u8* const pDst[4], int dstStep, ip::Size roi) {
  // An array of u8 pointers does not convert to one of void pointers, so the entries are copied. A
  // null pDst is not read but passed on as null, and QuadrantRows turns it into StsNullPtrErr.
  void* const planes[4] = {pDst ? pDst[0] : nullptr, pDst ? pDst[1] : nullptr, pDst ? pDst[2] : nullptr,
                           pDst ? pDst[3] : nullptr};
  return QuadrantRows(Rows().deinterleave8, pSrc, srcStep, pDst ? planes : nullptr, dstStep, roi);
}

ip::Status SplitQuadrants_16u_C1P4R(const ip::u16* pSrc, int srcStep, ip::u16* const pDst[4], int dstStep,
                                    ip::Size roi) {
  void* const planes[4] = {pDst ? pDst[0] : nullptr, pDst ? pDst[1] : nullptr, pDst ? pDst[2] : nullptr,
                           pDst ? pDst[3] : nullptr};
  return QuadrantRows(Rows().deinterleave16, pSrc, srcStep, pDst ? planes : nullptr, dstStep, roi);
}

ip::Status DeinterleaveChannels_8u_C2P2R(const ip::u8* pSrc, int srcStep, ip::u8* const pDst[2], int dstStep,
                                         ip::Size roi) {
  // Copied for the same reason as in SplitQuadrants_8u_C1P4R; the null array is reported by
  // DeinterleaveRows.
  void* const planes[2] = {pDst ? pDst[0] : nullptr, pDst ? pDst[1] : nullptr};
  return DeinterleaveRows(Rows().deinterleave8, pSrc, srcStep, pDst ? planes : nullptr, dstStep, roi);
}

ip::Status DeinterleaveChannels_16u_C2P2R(const ip::u16* pSrc, int srcStep, ip::u16* const pDst[2], int dstStep,
                                          ip::Size roi) {
  void* const planes[2] = {pDst ? pDst[0] : nullptr, pDst ? pDst[1] : nullptr};
  return DeinterleaveRows(Rows().deinterleave16, pSrc, srcStep, pDst ? planes : nullptr, dstStep, roi);
}

ip::Status ReorderChannels_16u_C4(ip::u16* pSrcDst, int step, ip::Size roi, const int order[4]) {
  if (!pSrcDst || !order) return ip::StsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ip::StsSizeErr;
  if (step <= 0) return ip::StsStepErr;
  // All four entries are tested before the first write, because each one is used to pick a sample
  // within an element. Repeats are allowed: 0, 0, 0, 0 spreads sample 0 over the whole element.
  for (int k = 0; k < 4; ++k) {
    if (order[k] < 0 || order[k] > 3) return ip::StsBadArgErr;
  }
  auto* p = reinterpret_cast<ip::u8*>(pSrcDst);
  // Fetched once ahead of the stripes, so that every row of the call runs the same variant.
  const auto reorder = Rows().reorder16;
  const ImageStripeInfo stripes = CalculateImageStripes(ModuleProcessorCount(), roi.width, roi.height);
  ForEachImageStripe(stripes, [&](int32_t y0, int32_t n) {
    // Works in place, so a second call reorders the result of the first. With order 2, 1, 0, 3 an
    // element a b c d becomes c b a d, and a second call restores it.
    for (int64_t y = y0; y < int64_t(y0) + n; ++y) reorder(p + y * step, roi.width, order);
    return 0;
  });
  return ip::StsNoErr;
}

} // namespace qx
