// Every fast primitive against its reference, byte for byte, in both variants, over the geometries of
// TestImages.h: catches vector loops that go wrong at tails, odd widths, padded steps or in place, and
// writes outside the region (the padding is compared too).
#include "TestImages.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace qx::ip::test {
namespace {

// The first number is the samples per pixel and the second the bytes per sample, so a k16u3 pixel
// takes 3 * 2 = 6 bytes. The case lists below name one Shape per image, and the calls reach those
// images as b[0], b[1] and so on in the same order, so reordering shapes means renumbering the b
// indices in the call.
const Shape k8u1{1, 1}, k8u2{2, 1}, k8u3{3, 1}, k8u4{4, 1}, k16u1{1, 2}, k16u3{3, 2}, k16u4{4, 2};
// Stands for a chroma plane in the 4:2:2 cases, where one U and one V sample serve two
// neighbouring pixels; the third number divides the width by two.
const Shape k8uHalf{1, 1, 2};

// These three macros use f, b and r without taking them as parameters, so they work only where
// those names are in scope, as in the call given to QXIP_CASE. Image 0 is the source and image 1
// the destination.
#define SD(T) f(b[0].p<T>(), b[0].step, b[1].p<T>(), b[1].step, r)
// For conversions whose source and destination samples differ in type, as in u8 to u16.
#define SD2(S, D) f(b[0].p<S>(), b[0].step, b[1].p<D>(), b[1].step, r)
// One image is both source and destination. At least one further argument is needed, since the
// comma before __VA_ARGS__ stays in place.
#define IP(T, ...) f(b[0].p<T>(), b[0].step, r, __VA_ARGS__)

// Three planes (images 0..2 or 1..3) as pointer and step arrays.
template <class T>
std::array<T*, 3> Planes(Images& b, int first) {
    // The array is returned by value, so the pointer from .data() lives until the end of the full
    // expression. That covers a call such as f(..., Planes<u8>(b, 1).data(), ...), but the pointer
    // must not be stored for later.
    return {b[first].p<T>(), b[first + 1].p<T>(), b[first + 2].p<T>()};
}
// The four-plane form of Planes, with the same lifetime rule for .data() on its result.
template <class T>
std::array<T*, 4> Planes4(Images& b, int first) {
    return {b[first].p<T>(), b[first + 1].p<T>(), b[first + 2].p<T>(), b[first + 3].p<T>()};
}
// Collects one step per plane for functions that take a step array. The half-width chroma planes
// need their own steps, so passing the luma step for all three would walk them wrongly.
inline std::array<int, 3> Steps(Images& b, int first) {
    return {b[first].step, b[first + 1].step, b[first + 2].step};
}

// Builds the copy, set, convert and shift cases. Functions with a single step for all their planes
// get the step of the first plane, which holds only while those planes have equal shapes. The C3CR
// set cases start one or two samples into the pixel, so they write channel 1 or channel 2 and must
// leave the other two alone.
std::vector<Case> CopyCases() {
    // The shape lists stand in parentheses because the preprocessor splits macro arguments at
    // commas inside braces, but not at commas inside parentheses.
    std::vector<Case> c = {
        QXIP_CASE("Copy_8u_C1R", Copy_8u_C1R, (std::vector{k8u1, k8u1}), SD(u8)),
        QXIP_CASE("Copy_8u_C3R", Copy_8u_C3R, (std::vector{k8u3, k8u3}), SD(u8)),
        QXIP_CASE("Copy_8u_C4R", Copy_8u_C4R, (std::vector{k8u4, k8u4}), SD(u8)),
        QXIP_CASE("Copy_16u_C1R", Copy_16u_C1R, (std::vector{k16u1, k16u1}), SD(u16)),
        QXIP_CASE("Copy_16u_C3R", Copy_16u_C3R, (std::vector{k16u3, k16u3}), SD(u16)),
        QXIP_CASE("Copy_8u_C1C3R", Copy_8u_C1C3R, (std::vector{k8u1, k8u3}), SD(u8)),
        QXIP_CASE("Copy_8u_C1C4R", Copy_8u_C1C4R, (std::vector{k8u1, k8u4}), SD(u8)),
        QXIP_CASE("Copy_8u_C3C1R", Copy_8u_C3C1R, (std::vector{k8u3, k8u1}), SD(u8)),
        QXIP_CASE("Copy_8u_C4C1R", Copy_8u_C4C1R, (std::vector{k8u4, k8u1}), SD(u8)),
        QXIP_CASE("Copy_16u_C1C3R", Copy_16u_C1C3R, (std::vector{k16u1, k16u3}), SD(u16)),
        QXIP_CASE("Copy_16u_C1C4R", Copy_16u_C1C4R, (std::vector{k16u1, k16u4}), SD(u16)),
        QXIP_CASE("Copy_16u_C3C1R", Copy_16u_C3C1R, (std::vector{k16u3, k16u1}), SD(u16)),
        QXIP_CASE("Copy_16u_C4C1R", Copy_16u_C4C1R, (std::vector{k16u4, k16u1}), SD(u16)),
        QXIP_CASE("Copy_8u_AC4C3R", Copy_8u_AC4C3R, (std::vector{k8u4, k8u3}), SD(u8)),
        QXIP_CASE("Copy_8u_C3AC4R", Copy_8u_C3AC4R, (std::vector{k8u3, k8u4}), SD(u8)),
        // Planes share one step: give them one shape each of the same width and padding.
        QXIP_CASE("Copy_8u_C3P3R", Copy_8u_C3P3R, (std::vector{k8u3, k8u1, k8u1, k8u1}),
                  f(b[0].p<u8>(), b[0].step, Planes<u8>(b, 1).data(), b[1].step, r)),
        QXIP_CASE("Copy_16u_C3P3R", Copy_16u_C3P3R, (std::vector{k16u3, k16u1, k16u1, k16u1}),
                  f(b[0].p<u16>(), b[0].step, Planes<u16>(b, 1).data(), b[1].step, r)),
        QXIP_CASE("Copy_8u_C4P4R", Copy_8u_C4P4R, (std::vector{k8u4, k8u1, k8u1, k8u1, k8u1}),
                  f(b[0].p<u8>(), b[0].step, Planes4<u8>(b, 1).data(), b[1].step, r)),
        QXIP_CASE("Copy_8u_P3C3R", Copy_8u_P3C3R, (std::vector{k8u1, k8u1, k8u1, k8u3}),
                  f(std::array<const u8*, 3>{b[0].p<u8>(), b[1].p<u8>(), b[2].p<u8>()}.data(), b[0].step, b[3].p<u8>(), b[3].step, r)),
        QXIP_CASE("Copy_16u_P3C3R", Copy_16u_P3C3R, (std::vector{k16u1, k16u1, k16u1, k16u3}),
                  f(std::array<const u16*, 3>{b[0].p<u16>(), b[1].p<u16>(), b[2].p<u16>()}.data(), b[0].step, b[3].p<u16>(), b[3].step, r)),
        QXIP_CASE("Copy_8u_P4C4R", Copy_8u_P4C4R, (std::vector{k8u1, k8u1, k8u1, k8u1, k8u4}),
                  f(std::array<const u8*, 4>{b[0].p<u8>(), b[1].p<u8>(), b[2].p<u8>(), b[3].p<u8>()}.data(), b[0].step, b[4].p<u8>(), b[4].step, r)),
        QXIP_CASE("Set_8u_C1R", Set_8u_C1R, (std::vector{k8u1}), f(0x5a, b[0].p<u8>(), b[0].step, r)),
        QXIP_CASE("Set_16u_C1R", Set_16u_C1R, (std::vector{k16u1}), f(0x1234, b[0].p<u16>(), b[0].step, r)),
        QXIP_CASE("Set_8u_C3CR", Set_8u_C3CR, (std::vector{k8u3}), f(0xa5, b[0].p<u8>() + 1, b[0].step, r)),
        QXIP_CASE("Set_16u_C3CR", Set_16u_C3CR, (std::vector{k16u3}), f(0xbeef, b[0].p<u16>() + 2, b[0].step, r)),
        QXIP_CASE("Convert_8u16u_C1R", Convert_8u16u_C1R, (std::vector{k8u1, k16u1}), SD2(u8, u16)),
        QXIP_CASE("Convert_16u8u_C1R", Convert_16u8u_C1R, (std::vector{k16u1, k8u1}), SD2(u16, u8)),
    };
    // The counts run from no shift at all, over 15, the last that can leave a bit of a 16-bit
    // sample, to 16 and 40, which can leave none. A plain 32-bit shift by 40 is undefined in C++,
    // and x86 scalar shifts take the count modulo 32, giving 8, so large counts need their own
    // handling.
    for (std::uint32_t n : {0u, 1u, 4u, 8u, 15u, 16u, 40u}) {
        // The count goes into the name to keep the seven cases of one function apart.
        c.push_back(QXIP_CASE("LShiftC_16u_C1IR_" + std::to_string(n), LShiftC_16u_C1IR, (std::vector{k16u1}), f(n, b[0].p<u16>(), b[0].step, r)));
        c.push_back(QXIP_CASE("RShiftC_16u_C1IR_" + std::to_string(n), RShiftC_16u_C1IR, (std::vector{k16u1}), f(n, b[0].p<u16>(), b[0].step, r)));
    }
    return c;
}

// Crosses add, subtract and multiply by a constant with six scale factors. Each factor gives 3 * 4
// eight-bit and 3 * 3 sixteen-bit cases, 21 in all, so the loop makes 126 and the thresholds bring
// the list to 129.
std::vector<Case> ArithCases() {
    std::vector<Case> c;
    // One constant per channel, all different, so a constant applied to the wrong channel shows.
    // Adding 200 passes 255 from sample 56 on (56 + 200 = 256), while 0 is the neutral constant
    // for add and subtract.
    const u8 v8[4] = {5, 0, 200, 37};
    // Adding 65000 passes 65535 from sample 536 on, which exercises the upper limit of the 16-bit
    // sums.
    const u16 v16[4] = {100, 0, 65000, 3};
    // The factors include none, a negative one, and 9 and 17, which are larger than the 8 and 16
    // bits of the samples.
    for (int sf : {0, 1, 4, 9, -2, 17}) {
        // A googletest parameter name may not hold a minus sign, so -2 is written as m2.
        const std::string s = sf < 0 ? "m" + std::to_string(-sf) : std::to_string(sf);
        const u8 m8[4] = {24, 16, 255, 3};
        // The product 65535 * 65535 = 4294836225 fits an unsigned 32-bit integer but not a signed
        // one, so a kernel that treats the product as signed differs from the reference here.
        const u16 m16[4] = {24, 16, 65535, 1000};
// Relies on c, s, sf and the names used by QXIP_CASE from the surrounding loop. The single-channel
// form takes vals[0] as a plain value, and the others take the whole array. #Op and the literal
// after it join first, and s is then appended as a std::string.
#define ARITH8(Op, vals)                                                                                                             \
    c.push_back(QXIP_CASE(#Op "C_8u_C1IRSfs_" + s, Op##C_8u_C1IRSfs, (std::vector{k8u1}), f(vals[0], b[0].p<u8>(), b[0].step, r, sf))); \
    c.push_back(QXIP_CASE(#Op "C_8u_C3IRSfs_" + s, Op##C_8u_C3IRSfs, (std::vector{k8u3}), f(vals, b[0].p<u8>(), b[0].step, r, sf)));    \
    c.push_back(QXIP_CASE(#Op "C_8u_C4IRSfs_" + s, Op##C_8u_C4IRSfs, (std::vector{k8u4}), f(vals, b[0].p<u8>(), b[0].step, r, sf)));    \
    c.push_back(QXIP_CASE(#Op "C_8u_AC4IRSfs_" + s, Op##C_8u_AC4IRSfs, (std::vector{k8u4}), f(vals, b[0].p<u8>(), b[0].step, r, sf)));
// The same pattern for 16-bit samples, with one, three and four channels and no AC4 form.
#define ARITH16(Op, vals)                                                                                                                \
    c.push_back(QXIP_CASE(#Op "C_16u_C1IRSfs_" + s, Op##C_16u_C1IRSfs, (std::vector{k16u1}), f(vals[0], b[0].p<u16>(), b[0].step, r, sf))); \
    c.push_back(QXIP_CASE(#Op "C_16u_C3IRSfs_" + s, Op##C_16u_C3IRSfs, (std::vector{k16u3}), f(vals, b[0].p<u16>(), b[0].step, r, sf)));    \
    c.push_back(QXIP_CASE(#Op "C_16u_C4IRSfs_" + s, Op##C_16u_C4IRSfs, (std::vector{k16u4}), f(vals, b[0].p<u16>(), b[0].step, r, sf)));
        ARITH8(Add, v8)
        ARITH8(Sub, v8)
        ARITH8(Mul, m8)
        ARITH16(Add, v16)
        ARITH16(Sub, v16)
        ARITH16(Mul, m16)
#undef ARITH8
#undef ARITH16
    }
    // The limits differ per channel, so mixing them up changes the result: a sample of 2000 is
    // over the limit in channel 0 (1023) but under it in channel 1 (4095).
    const u16 t3[3] = {1023, 4095, 100};
    c.push_back(QXIP_CASE("Threshold_GT_8u_C1IR", Threshold_GT_8u_C1IR, (std::vector{k8u1}), IP(u8, u8{100})));
    c.push_back(QXIP_CASE("Threshold_GT_16u_C1IR", Threshold_GT_16u_C1IR, (std::vector{k16u1}), IP(u16, u16{1023})));
    c.push_back(QXIP_CASE("Threshold_GT_16u_C3IR", Threshold_GT_16u_C3IR, (std::vector{k16u3}), IP(u16, t3)));
    return c;
}

// Builds the in-place mirrors for three axis values, then the channel swaps for a set of orders.
// The order digits become part of the name, as in _210.
std::vector<Case> MirrorCases() {
    std::vector<Case> c;
    for (int axis : {AxisHorizontal, AxisVertical, AxisBoth}) {
        const std::string a = "_axis" + std::to_string(axis);
        c.push_back(QXIP_CASE("Mirror_8u_C1IR" + a, Mirror_8u_C1IR, (std::vector{k8u1}), IP(u8, axis)));
        c.push_back(QXIP_CASE("Mirror_8u_C3IR" + a, Mirror_8u_C3IR, (std::vector{k8u3}), IP(u8, axis)));
        c.push_back(QXIP_CASE("Mirror_8u_C4IR" + a, Mirror_8u_C4IR, (std::vector{k8u4}), IP(u8, axis)));
        c.push_back(QXIP_CASE("Mirror_8u_AC4IR" + a, Mirror_8u_AC4IR, (std::vector{k8u4}), IP(u8, axis)));
        c.push_back(QXIP_CASE("Mirror_16u_C1IR" + a, Mirror_16u_C1IR, (std::vector{k16u1}), IP(u16, axis)));
        c.push_back(QXIP_CASE("Mirror_16u_C3IR" + a, Mirror_16u_C3IR, (std::vector{k16u3}), IP(u16, axis)));
        c.push_back(QXIP_CASE("Mirror_16u_C4IR" + a, Mirror_16u_C4IR, (std::vector{k16u4}), IP(u16, axis)));
    }
    // A reversal is its own inverse, so it cannot tell an order read forwards from one read
    // backwards. The rotation {1, 2, 0} can: (10, 20, 30) becomes (20, 30, 10) when entries name
    // source channels, and (30, 10, 20) when they name destinations. {0, 0, 2} repeats channel 0
    // and drops channel 1, so orders need not be permutations.
    const std::vector<std::array<int, 3>> orders3 = {{2, 1, 0}, {0, 1, 2}, {1, 2, 0}, {0, 0, 2}};
    // With {2, 1, 0, 0} the pixel (10, 20, 30, 40) becomes (30, 20, 10, 10). An in-place kernel
    // has to read the whole pixel before writing: storing 30 into channel 0 first would lose the
    // 10 that channels 2 and 3 still need.
    const std::vector<std::array<int, 4>> orders4 = {{2, 1, 0, 3}, {1, 0, 3, 2}, {0, 1, 2, 3}, {3, 2, 1, 0}, {2, 1, 0, 0}, {0, 3, 2, 1}};
    for (std::size_t i = 0; i < orders3.size(); ++i) {
        // The vector of orders ends with this function, while the calls run later, so a case has
        // to hold the order array itself and not a pointer into the vector.
        const auto o = orders3[i];
        const std::string n = "_" + std::to_string(o[0]) + std::to_string(o[1]) + std::to_string(o[2]);
        c.push_back(QXIP_CASE("SwapChannels_8u_C3IR" + n, SwapChannels_8u_C3IR, (std::vector{k8u3}), IP(u8, o.data())));
        c.push_back(QXIP_CASE("SwapChannels_8u_AC4R" + n, SwapChannels_8u_AC4R, (std::vector{k8u4, k8u4}), f(b[0].p<u8>(), b[0].step, b[1].p<u8>(), b[1].step, r, o.data())));
        c.push_back(QXIP_CASE("SwapChannels_16u_C3R" + n, SwapChannels_16u_C3R, (std::vector{k16u3, k16u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u16>(), b[1].step, r, o.data())));
        // Passes one image as both source and destination to the same function as the case above,
        // so a vector loop that writes ahead of its own reads is caught.
        c.push_back(QXIP_CASE("SwapChannels_16u_C3R_InPlace" + n, SwapChannels_16u_C3R, (std::vector{k16u3}), f(b[0].p<u16>(), b[0].step, b[0].p<u16>(), b[0].step, r, o.data())));
    }
    for (const auto& o : orders4) {
        const std::string n = "_" + std::to_string(o[0]) + std::to_string(o[1]) + std::to_string(o[2]) + std::to_string(o[3]);
        c.push_back(QXIP_CASE("SwapChannels_8u_C4IR" + n, SwapChannels_8u_C4IR, (std::vector{k8u4}), IP(u8, o.data())));
    }
    return c;
}

// Covers gray, packed and planar conversions. Packed 4:2:2 holds two samples per pixel: six pixels
// take 12 samples, the same total as planar 6 Y + 3 U + 3 V. This is why the packed images use two
// channels and the planar ones use k8uHalf for chroma.
std::vector<Case> ColorCases() {
// Gives planar sources as pointers to const, built from three consecutive images. The array is a
// temporary, so the pointer is good only within the call expression that contains it.
#define P3C(T, first) std::array<const T*, 3>{b[first].p<T>(), b[first + 1].p<T>(), b[first + 2].p<T>()}.data()
    return {
        QXIP_CASE("RGBToGray_8u_C3C1R", RGBToGray_8u_C3C1R, (std::vector{k8u3, k8u1}), SD(u8)),
        QXIP_CASE("RGBToGray_8u_AC4C1R", RGBToGray_8u_AC4C1R, (std::vector{k8u4, k8u1}), SD(u8)),
        QXIP_CASE("BGRToGray_8u_C3C1R", BGRToGray_8u_C3C1R, (std::vector{k8u3, k8u1}), SD(u8)),
        QXIP_CASE("BGRToGray_8u_AC4C1R", BGRToGray_8u_AC4C1R, (std::vector{k8u4, k8u1}), SD(u8)),
        QXIP_CASE("RGBToGray_16u_C3C1R", RGBToGray_16u_C3C1R, (std::vector{k16u3, k16u1}), SD(u16)),
        QXIP_CASE("RGBToYUV_8u_C3R", RGBToYUV_8u_C3R, (std::vector{k8u3, k8u3}), SD(u8)),
        QXIP_CASE("YUVToRGB_8u_C3R", YUVToRGB_8u_C3R, (std::vector{k8u3, k8u3}), SD(u8)),
        QXIP_CASE("RGBToYUV422_8u_C3C2R", RGBToYUV422_8u_C3C2R, (std::vector{k8u3, k8u2}), SD(u8)),
        QXIP_CASE("RGBToYUV422_8u_C3P3R", RGBToYUV422_8u_C3P3R, (std::vector{k8u3, k8u1, k8uHalf, k8uHalf}),
                  f(b[0].p<u8>(), b[0].step, Planes<u8>(b, 1).data(), Steps(b, 1).data(), r)),
        QXIP_CASE("RGBToYUV422_8u_P3R", RGBToYUV422_8u_P3R, (std::vector{k8u1, k8u1, k8u1, k8u1, k8uHalf, k8uHalf}),
                  f(P3C(u8, 0), b[0].step, Planes<u8>(b, 3).data(), Steps(b, 3).data(), r)),
        QXIP_CASE("YUV422ToRGB_8u_C2C3R", YUV422ToRGB_8u_C2C3R, (std::vector{k8u2, k8u3}), SD(u8)),
        QXIP_CASE("YUV422ToBGR_8u_C2C3R", YUV422ToBGR_8u_C2C3R, (std::vector{k8u2, k8u3}), SD(u8)),
        QXIP_CASE("CbYCr422ToRGB_8u_C2C3R", CbYCr422ToRGB_8u_C2C3R, (std::vector{k8u2, k8u3}), SD(u8)),
        QXIP_CASE("CbYCr422ToBGR_8u_C2C3R", CbYCr422ToBGR_8u_C2C3R, (std::vector{k8u2, k8u3}), SD(u8)),
        QXIP_CASE("YUV422ToRGB_16u8u_C2C3R", YUV422ToRGB_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("YUV422ToBGR_16u8u_C2C3R", YUV422ToBGR_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("CbYCr422ToRGB_16u8u_C2C3R", CbYCr422ToRGB_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("CbYCr422ToBGR_16u8u_C2C3R", CbYCr422ToBGR_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("YUV422ToRGB_8u_P3C3R", YUV422ToRGB_8u_P3C3R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u3}),
                  f(P3C(u8, 0), Steps(b, 0).data(), b[3].p<u8>(), b[3].step, r)),
        QXIP_CASE("YUV422ToBGR_8u_P3C3R", YUV422ToBGR_8u_P3C3R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u3}),
                  f(P3C(u8, 0), Steps(b, 0).data(), b[3].p<u8>(), b[3].step, r)),
        QXIP_CASE("YUV422ToRGB_8u_P3AC4R", YUV422ToRGB_8u_P3AC4R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u4}),
                  f(P3C(u8, 0), Steps(b, 0).data(), b[3].p<u8>(), b[3].step, r)),
        QXIP_CASE("YUV422ToRGB_8u_P3R", YUV422ToRGB_8u_P3R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u1, k8u1, k8u1}),
                  f(P3C(u8, 0), Steps(b, 0).data(), Planes<u8>(b, 3).data(), b[3].step, r)),
        QXIP_CASE("YCbCr422_8u_C2P3R", YCbCr422_8u_C2P3R, (std::vector{k8u2, k8u1, k8uHalf, k8uHalf}),
                  f(b[0].p<u8>(), b[0].step, Planes<u8>(b, 1).data(), Steps(b, 1).data(), r)),
        QXIP_CASE("YCbCr422_8u_P3C2R", YCbCr422_8u_P3C2R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u2}),
                  f(P3C(u8, 0), Steps(b, 0).data(), b[3].p<u8>(), b[3].step, r)),
    };
}

std::vector<Case> TwistSharpenCases() {
    // Each row makes one output channel from three weights and an added constant. For the pixel
    // (100, 50, 200) the first row gives 90 + 10 - 20 + 3.5 = 83.5, the second 48, and the third
    // 288, which is already above the 8-bit range.
    static const float twist[3][4] = {{0.9f, 0.2f, -0.1f, 3.5f}, {-0.25f, 1.3f, 0.05f, -2.0f}, {0.125f, -0.5f, 1.5f, 0.5f}};
    // The first row passes 255 at sample 1 and 65535 at sample 219 (65700). The second, 70000
    // minus the sample, is above 255 for all 8-bit samples, and for 16-bit ones above 65535 only
    // while the sample is below 4465.
    static const float wide[3][4] = {{300.0f, 0, 0, 0}, {0, -1.0f, 0, 70000.0f}, {0.5f, 0.5f, 0.0f, 0.25f}};
    // NaN results (NaN weights, and infinity times a zero sample) give 0, infinities saturate.
    constexpr float kInf = std::numeric_limits<float>::infinity(), kNaN = std::numeric_limits<float>::quiet_NaN();
    // For the pixel (7, 7, 7) the rows give NaN, plus infinity and minus infinity, so the expected
    // 8-bit result is 0, 255, 0. With a zero sample the second and third rows turn into NaN as
    // well.
    static const float nonFinite[3][4] = {{kNaN, 0, 0, 0}, {kInf, 0, 0, 0}, {0, -kInf, 0, 1.0f}};
    std::vector<Case> c;
    for (int m = 0; m < 3; ++m) {
        // The variable t is only a pointer, and the cases read through it after this function has
        // returned, so the three matrices must stay static.
        const auto* t = m == 0 ? twist : (m == 1 ? wide : nonFinite);
        const std::string n = m == 0 ? "" : (m == 1 ? "_saturating" : "_nonfinite");
        c.push_back(QXIP_CASE("ColorTwist32f_8u_C3IR" + n, ColorTwist32f_8u_C3IR, (std::vector{k8u3}), IP(u8, t)));
        c.push_back(QXIP_CASE("ColorTwist32f_8u_AC4IR" + n, ColorTwist32f_8u_AC4IR, (std::vector{k8u4}), IP(u8, t)));
        c.push_back(QXIP_CASE("ColorTwist32f_16u_C3IR" + n, ColorTwist32f_16u_C3IR, (std::vector{k16u3}), IP(u16, t)));
        // The three planes are changed in place and share one step, taken from the first plane.
        c.push_back(QXIP_CASE("ColorTwist32f_8u_IP3R" + n, ColorTwist32f_8u_IP3R, (std::vector{k8u1, k8u1, k8u1}),
                              f(Planes<u8>(b, 0).data(), b[0].step, r, t)));
    }
    // Sharpening reads the neighbours of a pixel, so it works from a source into a separate
    // destination. Only the source shape sets the fourth number.
    c.push_back(QXIP_CASE("FilterSharpen_8u_C1R", FilterSharpen_8u_C1R, (std::vector{Shape{1, 1, 1, 1}, k8u1}), SD(u8)));
    c.push_back(QXIP_CASE("FilterSharpen_8u_AC4R", FilterSharpen_8u_AC4R, (std::vector{Shape{4, 1, 1, 1}, k8u4}), SD(u8)));
    return c;
}

// Builds 18 level-table cases, six functions for each of three prefixes, and two palette cases.
// The tables are static because the cases keep pointers to them and run later.
std::vector<Case> LutCases() {
    // A table with a gap and a steep part; levels rise; values leave the 8-bit and the 16-bit range.
    static const int lv8[] = {0, 10, 11, 40, 100, 180, 181, 250};
    // Values pair with levels by index. Between the neighbouring levels 10 and 11 the value leaps
    // from -20 to 300, with both ends outside 0 to 255. The last level is 250, so samples 251 to
    // 255 lie beyond the table.
    static const int va8[] = {5, -20, 300, 17, 99, 255, 0, 128};
    static const int lv16[] = {-5, 0, 1000, 1001, 4000, 30000, 32767};
    // From level 1000 to 1001 the value falls from 40000 to -40000. Neither fits a signed 16-bit
    // integer, and nor does their difference of 80000.
    static const int va16[] = {0, 7, 40000, -40000, 123, 32767, 5};
    // Each channel gets a different table. Channel 1 starts one entry later, so samples 0 to 9 lie
    // below its first level, 10.
    static const int* v8[3] = {va8, va8 + 1, va8};
    static const int* l8[3] = {lv8, lv8 + 1, lv8};
    // The counts must match the pointers above: starting one entry in leaves 7 of the 8 entries,
    // and a count of 8 there would read past the array. Channel 2 uses 6 entries and so ends at
    // level 180.
    static const int n8[3] = {8, 7, 6};
    static const int* v16[3] = {va16, va16 + 1, va16};
    static const int* l16[3] = {lv16, lv16 + 1, lv16};
    // The same scheme for 16 bits: channel 1 has the 6 entries from level 0 on, and channel 2
    // stops after 5, at level 4000.
    static const int n16[3] = {7, 6, 5};
    // Unsigned 16-bit levels and values across the signed range's end.
    static const int lv16u[] = {0, 1000, 1001, 32768, 40000, 65535};
    // 70000 and -5 leave the unsigned 16-bit range at either end. Level 32768 is the first that
    // turns negative if a kernel compares samples as signed.
    static const int va16u[] = {7, 70000, -5, 123, 65535, 9};
    // Palettes: a scrambled table per channel.
    static const std::vector<u16> pal = [] {
        // One full table of 65536 entries per channel, so each possible 16-bit sample is a valid
        // index.
        std::vector<u16> t(3 * 65536);
        // Neighbouring entries lie far apart (0, 40503, 15470), so an index that is off by one
        // shows. The product alone repeats every 65536 entries, which would make the three tables
        // equal; the shifted term tells them apart, with first entries 0, 512 and 1024.
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<u16>(i * 40503u + (i >> 7));
        return t;
    }();
    static const u16* pal3[3] = {pal.data(), pal.data() + 65536, pal.data() + 2 * 65536};
    std::vector<Case> c;
// Makes six cases from a function prefix. The 16s cases reuse the 16-bit shapes and read the same
// bytes as signed, so 0xFFFF counts as -1 and falls between levels -5 and 0. The counts 8, 7 and 6
// are the lengths of the single-channel tables and must change with them.
#define LUT3(pre)                                                                                                        \
    c.push_back(QXIP_CASE(#pre "8u_C1IR", pre##8u_C1IR, (std::vector{k8u1}), IP(u8, va8, lv8, 8)));                      \
    c.push_back(QXIP_CASE(#pre "8u_C3IR", pre##8u_C3IR, (std::vector{k8u3}), IP(u8, v8, l8, n8)));                       \
    c.push_back(QXIP_CASE(#pre "8u_AC4IR", pre##8u_AC4IR, (std::vector{k8u4}), IP(u8, v8, l8, n8)));                     \
    c.push_back(QXIP_CASE(#pre "16s_C1IR", pre##16s_C1IR, (std::vector{k16u1}), IP(s16, va16, lv16, 7)));                 \
    c.push_back(QXIP_CASE(#pre "16s_C3IR", pre##16s_C3IR, (std::vector{k16u3}), IP(s16, v16, l16, n16)));              \
    c.push_back(QXIP_CASE(#pre "16u_C1IR", pre##16u_C1IR, (std::vector{k16u1}), IP(u16, va16u, lv16u, 6)));
    LUT3(LUT_)
    LUT3(LUT_Linear_)
    LUT3(LUT_Cubic_)
#undef LUT3
    c.push_back(QXIP_CASE("LUTPalette_16u_C1IR", LUTPalette_16u_C1IR, (std::vector{k16u1}), IP(u16, pal.data())));
    // The three-channel form gets an array of table pointers, one per channel, while the
    // single-channel form above takes the first table directly.
    c.push_back(QXIP_CASE("LUTPalette_16u_C3IR", LUTPalette_16u_C3IR, (std::vector{k16u3}), IP(u16, pal3)));
    return c;
}

class FastMatchesReference : public testing::TestWithParam<Case> {};

TEST_P(FastMatchesReference, SameStatusAndBytesInEveryVariant) {
    // One test per case; the geometries are looped over inside this call, not turned into separate
    // tests.
    ExpectSameAsReference(GetParam(), Geometries());
}

INSTANTIATE_TEST_SUITE_P(Copy, FastMatchesReference, testing::ValuesIn(CopyCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Arith, FastMatchesReference, testing::ValuesIn(ArithCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Mirror, FastMatchesReference, testing::ValuesIn(MirrorCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Color, FastMatchesReference, testing::ValuesIn(ColorCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(TwistSharpen, FastMatchesReference, testing::ValuesIn(TwistSharpenCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Lut, FastMatchesReference, testing::ValuesIn(LutCases()), CaseName);

}  // namespace
}  // namespace qx::ip::test

namespace qx::ip::test {
namespace {

// The fast colour kernels work in 16-bit lanes with split weights; catches a split that is off for any
// chroma pair (all 65536 U, V pairs under three lumas) or any red, green pair (blue cycling).
TEST(FastColour, MatchesTheReferenceOverWholeSampleRanges) {
    // Each buffer is a 256 by 256 image of three-byte pixels without padding, hence the step of
    // 768 in the calls below.
    std::vector<u8> yuv(256 * 256 * 3), rgb(256 * 256 * 3);
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v) {
            // U picks the row and V the column: U = 2, V = 3 is pixel 515, at byte 1545. Byte 0 of
            // the pixel is left for the luma loop.
            u8* p = &yuv[(u * 256 + v) * 3];
            p[1] = static_cast<u8>(u);
            p[2] = static_cast<u8>(v);
            u8* q = &rgb[(u * 256 + v) * 3];
            q[0] = static_cast<u8>(u);
            q[1] = static_cast<u8>(v);
            // Wraps modulo 256, so blue varies without a third loop: red 10 and green 20 give 70 +
            // 260 = 330, stored as 74.
            q[2] = static_cast<u8>(u * 7 + v * 13);
        }
    // A failed ASSERT returns from this lambda only, not from the test. The output buffers are
    // created inside it, so one variant's bytes cannot pass for another's.
    ForEachVariant([&](Variant) {
        for (int luma : {0, 128, 255}) {
            // Overwrites just the first byte of each pixel, keeping the U and V bytes set above.
            for (std::size_t i = 0; i < yuv.size(); i += 3) yuv[i] = static_cast<u8>(luma);
            std::vector<u8> a(yuv.size()), b(yuv.size());
            ASSERT_EQ(YUVToRGB_8u_C3R(yuv.data(), 768, a.data(), 768, {256, 256}), StsNoErr);
            ASSERT_EQ(ref::YUVToRGB_8u_C3R(yuv.data(), 768, b.data(), 768, {256, 256}), StsNoErr);
            // Comparing to a bool keeps the failure message to the luma instead of a dump of the
            // vectors.
            ASSERT_TRUE(a == b) << "luma " << luma;
        }
        std::vector<u8> g(256 * 256), h(256 * 256), y(yuv.size()), z(yuv.size());
        // The gray output has one byte per pixel, so its step is 256 while the source step stays
        // 768.
        ASSERT_EQ(RGBToGray_8u_C3C1R(rgb.data(), 768, g.data(), 256, {256, 256}), StsNoErr);
        ASSERT_EQ(ref::RGBToGray_8u_C3C1R(rgb.data(), 768, h.data(), 256, {256, 256}), StsNoErr);
        ASSERT_TRUE(g == h);
        ASSERT_EQ(RGBToYUV_8u_C3R(rgb.data(), 768, y.data(), 768, {256, 256}), StsNoErr);
        ASSERT_EQ(ref::RGBToYUV_8u_C3R(rgb.data(), 768, z.data(), 768, {256, 256}), StsNoErr);
        ASSERT_TRUE(y == z);
        // 4:2:2: every U, V pair under lumas 0 / 255 and 128 / 37 of its two pixels (the chroma terms are
        // worked eight pairs at a time and given to both pixels of each pair).
        std::vector<u8> py(512 * 256), pu(256 * 256), pv(256 * 256);
        for (int u = 0; u < 256; ++u)
            for (int v = 0; v < 256; ++v) {
                // Chroma sample (row u, column v) belongs to the luma columns 2v and 2v + 1 of the
                // same row, so the 256 columns serve 512 pixels.
                pu[u * 256 + v] = static_cast<u8>(u);
                pv[u * 256 + v] = static_cast<u8>(v);
            }
        // The two pixels of a pair get different lumas, so a kernel that uses one pixel's luma for
        // both is caught.
        for (auto [y0, y1] : {std::pair{0, 255}, std::pair{128, 37}}) {
            for (std::size_t i = 0; i < py.size(); i += 2) {
                py[i] = static_cast<u8>(y0);
                py[i + 1] = static_cast<u8>(y1);
            }
            const u8* planes[3] = {py.data(), pu.data(), pv.data()};
            // The steps follow the order of the planes: 512 for luma and 256 for each half-width
            // chroma plane.
            const int steps[3] = {512, 256, 256};
            std::vector<u8> a(512 * 256 * 3), b(a.size());
            // The region is given in luma pixels, 512 by 256, and the output step is 512 * 3 =
            // 1536.
            ASSERT_EQ(YUV422ToRGB_8u_P3C3R(planes, steps, a.data(), 1536, {512, 256}), StsNoErr);
            ASSERT_EQ(ref::YUV422ToRGB_8u_P3C3R(planes, steps, b.data(), 1536, {512, 256}), StsNoErr);
            ASSERT_TRUE(a == b) << "lumas " << y0 << ", " << y1;
        }
    });
}

}  // namespace
}  // namespace qx::ip::test
