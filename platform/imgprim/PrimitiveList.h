// The list of every image primitive: name, parameters, argument names and the kernel that does the work.
//
// QXIP_PRIMITIVES(X) calls X(name, (parameters), (arguments), kernel call) once per primitive. The public
// header declares each entry in qx::ip (fast, dispatched) and qx::ip::ref (reference); the definition files
// expand the kernel call with K naming their kernel namespace. Read README.md for what each one does and
// how it rounds.
#pragma once

// clang-format off
#define QXIP_COPY(X) \
X(Copy_8u_C1R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Copy<u8, 1>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_C3R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Copy<u8, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_C4R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Copy<u8, 4>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_16u_C1R, (const u16* pSrc, int srcStep, u16* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Copy<u16, 1>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_16u_C3R, (const u16* pSrc, int srcStep, u16* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Copy<u16, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_C1C3R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::CopyChannel<u8, 1, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_C1C4R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::CopyChannel<u8, 1, 4>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_C3C1R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::CopyChannel<u8, 3, 1>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_C4C1R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::CopyChannel<u8, 4, 1>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_16u_C1C3R, (const u16* pSrc, int srcStep, u16* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::CopyChannel<u16, 1, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_16u_C1C4R, (const u16* pSrc, int srcStep, u16* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::CopyChannel<u16, 1, 4>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_16u_C3C1R, (const u16* pSrc, int srcStep, u16* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::CopyChannel<u16, 3, 1>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_16u_C4C1R, (const u16* pSrc, int srcStep, u16* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::CopyChannel<u16, 4, 1>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_AC4C3R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::CopyChannel<u8, 4, 3, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_C3AC4R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::CopyChannel<u8, 3, 4, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_C3P3R, (const u8* pSrc, int srcStep, u8* const pDst[3], int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::PackedToPlanar<u8, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_C4P4R, (const u8* pSrc, int srcStep, u8* const pDst[4], int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::PackedToPlanar<u8, 4>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_16u_C3P3R, (const u16* pSrc, int srcStep, u16* const pDst[3], int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::PackedToPlanar<u16, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_P3C3R, (const u8* const pSrc[3], int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::PlanarToPacked<u8, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_8u_P4C4R, (const u8* const pSrc[4], int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::PlanarToPacked<u8, 4>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Copy_16u_P3C3R, (const u16* const pSrc[3], int srcStep, u16* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::PlanarToPacked<u16, 3>(pSrc, srcStep, pDst, dstStep, roi)))

// Only the first sample of each pixel is written, because the reference kernel stores value at
// index x * N. With C3CR and a width of 2, indices 0 and 3 change and 1, 2, 4 and 5 keep their
// contents. To fill another channel the caller passes pDst advanced by one or two samples. The row
// step is still checked against three samples per pixel.
#define QXIP_SET(X) \
X(Set_8u_C1R, (u8 value, u8* pDst, int dstStep, Size roi), (value, pDst, dstStep, roi), (K::Set<u8, 1>(value, pDst, dstStep, roi))) \
X(Set_16u_C1R, (u16 value, u16* pDst, int dstStep, Size roi), (value, pDst, dstStep, roi), (K::Set<u16, 1>(value, pDst, dstStep, roi))) \
X(Set_8u_C3CR, (u8 value, u8* pDst, int dstStep, Size roi), (value, pDst, dstStep, roi), (K::Set<u8, 3>(value, pDst, dstStep, roi))) \
X(Set_16u_C3CR, (u16 value, u16* pDst, int dstStep, Size roi), (value, pDst, dstStep, roi), (K::Set<u16, 3>(value, pDst, dstStep, roi)))

// Depth conversion keeps the number and does not rescale it: 200 stays 200 in either direction,
// and 300 becomes 255 when narrowed to 8 bits. The shifts work in place on 16-bit samples. A left
// shift drops bits above bit 15, so 0x8001 shifted by 1 gives 0x0002, and any count above 15 gives
// 0 instead of reaching a shift that C++ leaves undefined.
#define QXIP_CONVERT(X) \
X(Convert_8u16u_C1R, (const u8* pSrc, int srcStep, u16* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Convert<u8, u16>(pSrc, srcStep, pDst, dstStep, roi))) \
X(Convert_16u8u_C1R, (const u16* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Convert<u16, u8>(pSrc, srcStep, pDst, dstStep, roi))) \
X(LShiftC_16u_C1IR, (std::uint32_t value, u16* pSrcDst, int srcDstStep, Size roi), (value, pSrcDst, srcDstStep, roi), (K::Shift<true>(value, pSrcDst, srcDstStep, roi))) \
X(RShiftC_16u_C1IR, (std::uint32_t value, u16* pSrcDst, int srcDstStep, Size roi), (value, pSrcDst, srcDstStep, roi), (K::Shift<false>(value, pSrcDst, srcDstStep, roi)))

// N is the number of samples a pixel occupies in memory, M the number that are changed and the
// number of constants read. vparam declares the constant and varg turns it into the pointer the
// kernel takes. The argument list forwards the literal name value, so vparam has to declare a
// parameter of that name. Add, 8u and C1 paste together to AddC_8u_C1IRSfs.
#define QXIP_ARITH_ONE(X, op, Op, t, T, c, N, M, vparam, varg) \
X(op##C_##t##_##c##IRSfs, (vparam, T* pSrcDst, int srcDstStep, Size roi, int scaleFactor), (value, pSrcDst, srcDstStep, roi, scaleFactor), (K::Arith<K::Op, T, N, M>(varg, pSrcDst, srcDstStep, roi, scaleFactor)))
// One operation becomes seven entries. AC4 and C4 both step over four samples, but AC4 reads three
// constants and leaves the fourth sample alone, while C4 needs four constants and changes all of
// them. Adding {1, 2, 3} with scale factor 0 through AC4 turns (10, 20, 30, 40) into (11, 22, 33,
// 40). C1 takes its constant by value, so its address is passed on.
#define QXIP_ARITH_OP(X, op, Op) \
QXIP_ARITH_ONE(X, op, Op, 8u, u8, C1, 1, 1, u8 value, &value) \
QXIP_ARITH_ONE(X, op, Op, 8u, u8, C3, 3, 3, const u8 value[3], value) \
QXIP_ARITH_ONE(X, op, Op, 8u, u8, C4, 4, 4, const u8 value[4], value) \
QXIP_ARITH_ONE(X, op, Op, 8u, u8, AC4, 4, 3, const u8 value[3], value) \
QXIP_ARITH_ONE(X, op, Op, 16u, u16, C1, 1, 1, u16 value, &value) \
QXIP_ARITH_ONE(X, op, Op, 16u, u16, C3, 3, 3, const u16 value[3], value) \
QXIP_ARITH_ONE(X, op, Op, 16u, u16, C4, 4, 4, const u16 value[4], value)
// The result is computed wide, scaled by 2^-scaleFactor and only then saturated, so the scale
// factor can bring a large product back into range: for 8u, 100 * 3 with factor 1 gives 150, with
// factor 0 it gives 255. Ties go to even, so 5 * 1 with factor 1 gives 2. Sub takes the constant
// from the sample, and 10 - 20 ends at 0. The threshold entries replace samples above the limit
// with the limit itself, leave equal samples as they are, and take the limit after the region, not
// first.
#define QXIP_ARITH(X) \
QXIP_ARITH_OP(X, Add, OpAdd) \
QXIP_ARITH_OP(X, Sub, OpSub) \
QXIP_ARITH_OP(X, Mul, OpMul) \
X(Threshold_GT_8u_C1IR, (u8* pSrcDst, int srcDstStep, Size roi, u8 threshold), (pSrcDst, srcDstStep, roi, threshold), (K::ThresholdGT<u8, 1>(pSrcDst, srcDstStep, roi, &threshold))) \
X(Threshold_GT_16u_C1IR, (u16* pSrcDst, int srcDstStep, Size roi, u16 threshold), (pSrcDst, srcDstStep, roi, threshold), (K::ThresholdGT<u16, 1>(pSrcDst, srcDstStep, roi, &threshold))) \
X(Threshold_GT_16u_C3IR, (u16* pSrcDst, int srcDstStep, Size roi, const u16 threshold[3]), (pSrcDst, srcDstStep, roi, threshold), (K::ThresholdGT<u16, 3>(pSrcDst, srcDstStep, roi, threshold)))

// AxisHorizontal exchanges lines top to bottom, AxisVertical exchanges columns left to right, and
// AxisBoth does both; another value returns StsBadArgErr. The reference kernel swaps a pair only
// from its earlier pixel, since a second visit would undo the swap: in a row of 4, columns 0 and 1
// trade with 3 and 2, and columns 2 and 3 are skipped. For SwapChannels, dstOrder[c] names the
// source sample that lands in position c, so {2, 1, 0} reverses the colours. Repeated indices are
// accepted, but for AC4 index 3 is rejected because only three samples take part.
#define QXIP_MIRROR(X) \
X(Mirror_8u_C1IR, (u8* pSrcDst, int srcDstStep, Size roi, int axis), (pSrcDst, srcDstStep, roi, axis), (K::Mirror<u8, 1, 1>(pSrcDst, srcDstStep, roi, axis))) \
X(Mirror_8u_C3IR, (u8* pSrcDst, int srcDstStep, Size roi, int axis), (pSrcDst, srcDstStep, roi, axis), (K::Mirror<u8, 3, 3>(pSrcDst, srcDstStep, roi, axis))) \
X(Mirror_8u_C4IR, (u8* pSrcDst, int srcDstStep, Size roi, int axis), (pSrcDst, srcDstStep, roi, axis), (K::Mirror<u8, 4, 4>(pSrcDst, srcDstStep, roi, axis))) \
X(Mirror_8u_AC4IR, (u8* pSrcDst, int srcDstStep, Size roi, int axis), (pSrcDst, srcDstStep, roi, axis), (K::Mirror<u8, 4, 3>(pSrcDst, srcDstStep, roi, axis))) \
X(Mirror_16u_C1IR, (u16* pSrcDst, int srcDstStep, Size roi, int axis), (pSrcDst, srcDstStep, roi, axis), (K::Mirror<u16, 1, 1>(pSrcDst, srcDstStep, roi, axis))) \
X(Mirror_16u_C3IR, (u16* pSrcDst, int srcDstStep, Size roi, int axis), (pSrcDst, srcDstStep, roi, axis), (K::Mirror<u16, 3, 3>(pSrcDst, srcDstStep, roi, axis))) \
X(Mirror_16u_C4IR, (u16* pSrcDst, int srcDstStep, Size roi, int axis), (pSrcDst, srcDstStep, roi, axis), (K::Mirror<u16, 4, 4>(pSrcDst, srcDstStep, roi, axis))) \
X(SwapChannels_8u_C3IR, (u8* pSrcDst, int srcDstStep, Size roi, const int dstOrder[3]), (pSrcDst, srcDstStep, roi, dstOrder), (K::SwapInPlace<u8, 3>(pSrcDst, srcDstStep, roi, dstOrder))) \
X(SwapChannels_8u_C4IR, (u8* pSrcDst, int srcDstStep, Size roi, const int dstOrder[4]), (pSrcDst, srcDstStep, roi, dstOrder), (K::SwapInPlace<u8, 4>(pSrcDst, srcDstStep, roi, dstOrder))) \
X(SwapChannels_8u_AC4R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi, const int dstOrder[3]), (pSrc, srcStep, pDst, dstStep, roi, dstOrder), (K::Swap<u8, 4, 3>(pSrc, srcStep, pDst, dstStep, roi, dstOrder))) \
X(SwapChannels_16u_C3R, (const u16* pSrc, int srcStep, u16* pDst, int dstStep, Size roi, const int dstOrder[3]), (pSrc, srcStep, pDst, dstStep, roi, dstOrder), (K::Swap<u16, 3, 3>(pSrc, srcStep, pDst, dstStep, roi, dstOrder)))

// The 4:2:2 kernels take arrays of plane pointers and steps, so a packed image passes the
// addresses of its single pointer and step, and one template serves both forms. RGB planes share
// one step, while Y, U and V planes have a step each because U and V are half as wide. Width
// counts pixels and has to be even, or the call returns StsSizeErr. The CbYCr entries read U Y0 V
// Y1, the packed YUV entries Y0 U Y1 V. The 16u8u entries shift each sample right by 2 and cap it
// at 255, so 400 is read as 100.
#define QXIP_COLOR(X) \
X(RGBToGray_8u_C3C1R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::RgbToGray<u8, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(RGBToGray_8u_AC4C1R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::RgbToGray<u8, 4>(pSrc, srcStep, pDst, dstStep, roi))) \
X(BGRToGray_8u_C3C1R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::RgbToGray<u8, 3, true>(pSrc, srcStep, pDst, dstStep, roi))) \
X(BGRToGray_8u_AC4C1R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::RgbToGray<u8, 4, true>(pSrc, srcStep, pDst, dstStep, roi))) \
X(RGBToGray_16u_C3C1R, (const u16* pSrc, int srcStep, u16* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::RgbToGray<u16, 3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(RGBToYUV_8u_C3R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::RgbToYuv(pSrc, srcStep, pDst, dstStep, roi))) \
X(YUVToRGB_8u_C3R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::YuvToRgb(pSrc, srcStep, pDst, dstStep, roi))) \
X(RGBToYUV422_8u_C3C2R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::RgbToYuv422<K::RgbC3, K::YuvC2>(&pSrc, &srcStep, &pDst, &dstStep, roi))) \
X(RGBToYUV422_8u_C3P3R, (const u8* pSrc, int srcStep, u8* const pDst[3], const int dstStep[3], Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::RgbToYuv422<K::RgbC3, K::YuvP3>(&pSrc, &srcStep, pDst, dstStep, roi))) \
X(RGBToYUV422_8u_P3R, (const u8* const pSrc[3], int srcStep, u8* const pDst[3], const int dstStep[3], Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::RgbToYuv422<K::RgbP3, K::YuvP3>(pSrc, &srcStep, pDst, dstStep, roi))) \
X(YUV422ToRGB_8u_C2C3R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422ToRgb<K::YuvC2, K::RgbC3>(&pSrc, &srcStep, &pDst, &dstStep, roi))) \
X(YUV422ToRGB_8u_P3C3R, (const u8* const pSrc[3], const int srcStep[3], u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422ToRgb<K::YuvP3, K::RgbC3>(pSrc, srcStep, &pDst, &dstStep, roi))) \
X(YUV422ToBGR_8u_C2C3R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422ToRgb<K::YuvC2, K::BgrC3>(&pSrc, &srcStep, &pDst, &dstStep, roi))) \
X(CbYCr422ToRGB_8u_C2C3R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422ToRgb<K::UyvyC2, K::RgbC3>(&pSrc, &srcStep, &pDst, &dstStep, roi))) \
X(CbYCr422ToBGR_8u_C2C3R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422ToRgb<K::UyvyC2, K::BgrC3>(&pSrc, &srcStep, &pDst, &dstStep, roi))) \
X(YUV422ToBGR_8u_P3C3R, (const u8* const pSrc[3], const int srcStep[3], u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422ToRgb<K::YuvP3, K::BgrC3>(pSrc, srcStep, &pDst, &dstStep, roi))) \
X(YUV422ToRGB_16u8u_C2C3R, (const u16* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422WideToRgb<K::Yuv10C2, K::RgbC3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(YUV422ToBGR_16u8u_C2C3R, (const u16* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422WideToRgb<K::Yuv10C2, K::BgrC3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(CbYCr422ToRGB_16u8u_C2C3R, (const u16* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422WideToRgb<K::Uyvy10C2, K::RgbC3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(CbYCr422ToBGR_16u8u_C2C3R, (const u16* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422WideToRgb<K::Uyvy10C2, K::BgrC3>(pSrc, srcStep, pDst, dstStep, roi))) \
X(YUV422ToRGB_8u_P3AC4R, (const u8* const pSrc[3], const int srcStep[3], u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422ToRgb<K::YuvP3, K::RgbAC4>(pSrc, srcStep, &pDst, &dstStep, roi))) \
X(YUV422ToRGB_8u_P3R, (const u8* const pSrc[3], const int srcStep[3], u8* const pDst[3], int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Yuv422ToRgb<K::YuvP3, K::RgbP3>(pSrc, srcStep, pDst, &dstStep, roi))) \
X(YCbCr422_8u_C2P3R, (const u8* pSrc, int srcStep, u8* const pDst[3], const int dstStep[3], Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Repack422<K::YuvC2, K::YuvP3>(&pSrc, &srcStep, pDst, dstStep, roi))) \
X(YCbCr422_8u_P3C2R, (const u8* const pSrc[3], const int srcStep[3], u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Repack422<K::YuvP3, K::YuvC2>(pSrc, srcStep, &pDst, &dstStep, roi)))

// The last template argument of ColorTwist is the packed pixel size, with 0 meaning three separate
// planes; packed entries pass &pSrcDst so that the kernel sees an array of planes either way. Row
// c of twist holds three factors and an offset for output sample c. The sharpen entries read one
// pixel beyond the region on every side, so the source needs valid pixels there. A centre of 100
// among neighbours of 90 gives (1600 - 720) / 8 = 110.
#define QXIP_TWIST(X) \
X(ColorTwist32f_8u_C3IR, (u8* pSrcDst, int srcDstStep, Size roi, const float twist[3][4]), (pSrcDst, srcDstStep, roi, twist), (K::ColorTwist<u8, 3>(&pSrcDst, srcDstStep, roi, twist))) \
X(ColorTwist32f_8u_AC4IR, (u8* pSrcDst, int srcDstStep, Size roi, const float twist[3][4]), (pSrcDst, srcDstStep, roi, twist), (K::ColorTwist<u8, 4>(&pSrcDst, srcDstStep, roi, twist))) \
X(ColorTwist32f_8u_IP3R, (u8* const pSrcDst[3], int srcDstStep, Size roi, const float twist[3][4]), (pSrcDst, srcDstStep, roi, twist), (K::ColorTwist<u8, 0>(pSrcDst, srcDstStep, roi, twist))) \
X(ColorTwist32f_16u_C3IR, (u16* pSrcDst, int srcDstStep, Size roi, const float twist[3][4]), (pSrcDst, srcDstStep, roi, twist), (K::ColorTwist<u16, 3>(&pSrcDst, srcDstStep, roi, twist))) \
X(FilterSharpen_8u_C1R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Sharpen<1, 1>(pSrc, srcStep, pDst, dstStep, roi))) \
X(FilterSharpen_8u_AC4R, (const u8* pSrc, int srcStep, u8* pDst, int dstStep, Size roi), (pSrc, srcStep, pDst, dstStep, roi), (K::Sharpen<4, 3>(pSrc, srcStep, pDst, dstStep, roi)))

// N is samples per pixel and P the number of planes. Because &pSrc and &pDst are the addresses of
// single pointers, P has to be 1 here; a larger value would make the kernel read past them. pDst
// is the origin of the destination image, since the kernel indexes it with coordinates that start
// at dstRoi.x and dstRoi.y. A null pBuffer returns StsNullPtrErr for every interpolation. The
// parentheses around the kernel call also shield the commas inside the Mapping braces, which
// braces alone would not do in a macro argument.
#define QXIP_RESIZE_ONE(X, t, T, c, N, P) \
X(ResizeSqrPixel_##t##_##c##R, (const T* pSrc, Size srcSize, int srcStep, Rect srcRoi, T* pDst, int dstStep, Rect dstRoi, double xFactor, double yFactor, double xShift, double yShift, int interpolation, u8* pBuffer), (pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift, interpolation, pBuffer), (K::Resize<T, N, P>(&pSrc, srcSize, srcStep, srcRoi, &pDst, dstStep, dstRoi, K::Mapping{xFactor, yFactor, xShift, yShift, interpolation}, pBuffer)))
// These entries have one sample per pixel in each plane. The planar entry is written out because
// its callers already hold pointer arrays, which go to the kernel unchanged with N = 1 and P = 3.
// Its sizes, steps, regions and factors apply to all three planes alike, so planes with chroma of
// half width do not fit it.
#define QXIP_RESIZE_ONE_SAMPLE(X) \
QXIP_RESIZE_ONE(X, 8u, u8, C1, 1, 1) \
QXIP_RESIZE_ONE(X, 16u, u16, C1, 1, 1) \
X(ResizeSqrPixel_8u_P3R, (const u8* const pSrc[3], Size srcSize, int srcStep, Rect srcRoi, u8* const pDst[3], int dstStep, Rect dstRoi, double xFactor, double yFactor, double xShift, double yShift, int interpolation, u8* pBuffer), (pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift, interpolation, pBuffer), (K::Resize<u8, 1, 3>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, K::Mapping{xFactor, yFactor, xShift, yShift, interpolation}, pBuffer)))
// C4 interpolates all four samples, the fourth included. The 4:2:2 entry differs from the others:
// it takes no work buffer, fixes both shifts at 0 and writes from the destination origin, so it
// needs a size and not a rectangle. Its destination width has to be even, and so do the first
// column and the width of the source region after clipping to the image. A region at x = -1 with
// width 5 clips to columns 0 to 3 and passes, while one at x = 1 returns StsSizeErr.
#define QXIP_RESIZE_PIXELS(X) \
QXIP_RESIZE_ONE(X, 8u, u8, C3, 3, 1) \
QXIP_RESIZE_ONE(X, 8u, u8, C4, 4, 1) \
QXIP_RESIZE_ONE(X, 16u, u16, C3, 3, 1) \
X(ResizeYUV422_8u_C2R, (const u8* pSrc, Size srcSize, int srcStep, Rect srcRoi, u8* pDst, int dstStep, Size dstRoiSize, double xFactor, double yFactor, int interpolation), (pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor, yFactor, interpolation), (K::ResizeYuv422(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, K::Mapping{xFactor, yFactor, 0.0, 0.0, interpolation})))
// The two halves share no entry, so each resize primitive reaches X once, and either half can be
// expanded alone with the same X.
#define QXIP_RESIZE(X) QXIP_RESIZE_ONE_SAMPLE(X) QXIP_RESIZE_PIXELS(X)

// One table per changed channel: pValues, pLevels and nLevels are all indexed by channel, so
// channels may have different numbers of levels. The bounds [M] in the parameters do not make the
// compiler check lengths, because array parameters decay to pointers. Tables hold int whatever the
// sample type is, and results are saturated to T. A sample for which no segment is found keeps its
// value.
#define QXIP_LUT_ONE(X, pre, Mode, t, T, c, N, M) \
X(pre##t##_##c##IR, (T* pSrcDst, int srcDstStep, Size roi, const int* const pValues[M], const int* const pLevels[M], const int nLevels[M]), (pSrcDst, srcDstStep, roi, pValues, pLevels, nLevels), (K::Lut<K::Mode, T, N, M>(pSrcDst, srcDstStep, roi, pValues, pLevels, nLevels)))
// The single-channel form takes a plain table, level list and count, then passes their addresses
// so that the shared kernel sees arrays of one element. Those addresses refer to the function's
// own parameters and are valid only until the call returns.
#define QXIP_LUT_ONE1(X, pre, Mode, t, T) \
X(pre##t##_C1IR, (T* pSrcDst, int srcDstStep, Size roi, const int* pValues, const int* pLevels, int nLevels), (pSrcDst, srcDstStep, roi, pValues, pLevels, nLevels), (K::Lut<K::Mode, T, 1, 1>(pSrcDst, srcDstStep, roi, &pValues, &pLevels, &nLevels)))
// Each mode gets the same six sample layouts. The prefix carries its own trailing underscore, so
// LUT_Linear_, 8u and C3 paste to LUT_Linear_8u_C3IR. AC4 takes three tables and leaves the fourth
// sample unchanged. 16s is the only signed sample type in this list; its samples are compared with
// int levels, which may therefore be negative.
#define QXIP_LUT_MODE(X, pre, Mode) \
QXIP_LUT_ONE1(X, pre, Mode, 8u, u8) \
QXIP_LUT_ONE(X, pre, Mode, 8u, u8, C3, 3, 3) \
QXIP_LUT_ONE(X, pre, Mode, 8u, u8, AC4, 4, 3) \
QXIP_LUT_ONE1(X, pre, Mode, 16s, s16) \
QXIP_LUT_ONE(X, pre, Mode, 16s, s16, C3, 3, 3) \
QXIP_LUT_ONE1(X, pre, Mode, 16u, u16)
// The three modes give 18 entries that share one kernel template and differ in how a value is
// taken within a segment. The palette entries have no levels and no count: the sample itself is
// the index, so with pTable[1000] equal to 7 a sample of 1000 becomes 7. Every 16-bit value can
// occur, so each table needs all 65536 entries, and a shorter one would be read past its end.
#define QXIP_LUT(X) \
QXIP_LUT_MODE(X, LUT_, LutStep) \
QXIP_LUT_MODE(X, LUT_Linear_, LutLinear) \
QXIP_LUT_MODE(X, LUT_Cubic_, LutCubic) \
X(LUTPalette_16u_C1IR, (u16* pSrcDst, int srcDstStep, Size roi, const u16* pTable), (pSrcDst, srcDstStep, roi, pTable), (K::LutPalette<1>(pSrcDst, srcDstStep, roi, &pTable))) \
X(LUTPalette_16u_C3IR, (u16* pSrcDst, int srcDstStep, Size roi, const u16* const pTable[3]), (pSrcDst, srcDstStep, roi, pTable), (K::LutPalette<3>(pSrcDst, srcDstStep, roi, pTable)))

// A new group has to be added here, or its entries are absent wherever this list is expanded.
// Entries follow one another without a separator, so X has to supply its own semicolon or function
// body. Where X uses the kernel call, K has to name a namespace that provides the kernels and also
// the constants written with it, such as K::OpAdd, K::YuvP3 and K::LutStep. An X that ignores its
// fourth argument needs no K.
#define QXIP_PRIMITIVES(X) \
QXIP_COPY(X) QXIP_SET(X) QXIP_CONVERT(X) QXIP_ARITH(X) QXIP_MIRROR(X) QXIP_COLOR(X) QXIP_TWIST(X) QXIP_RESIZE(X) QXIP_LUT(X)
// clang-format on
