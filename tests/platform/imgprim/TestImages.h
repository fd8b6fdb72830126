// Test images for the primitive tests: padded, filled with reproducible noise, compared byte for byte.
#pragma once

#include "platform/imgprim/qximgprim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qx::ip::test {

// Shape of one image argument: samples per pixel, bytes per sample, width divisor (2 for 4:2:2 chroma
// planes, rounded up) and a ring of `border` pixels and lines around the region the primitive reads.
struct Shape {
    int samples;
    int bytes;
    int widthDiv = 1;
    int border = 0;
};

// One image: the whole allocation, its line step and the byte offset of the region's first pixel.
struct Image {
    std::vector<unsigned char> data;
    int step = 0;
    int offset = 0;
    template <class T>
    T* p() {
        return reinterpret_cast<T*>(data.data() + offset);
    }
};
using Images = std::vector<Image>;

// A padded image for `shape` around a region of width x height, with `padSamples` extra samples per line.
inline Image MakeImage(const Shape& s, int width, int height, int padSamples, std::mt19937& rng) {
    Image img;
    const int w = (width + s.widthDiv - 1) / s.widthDiv + 2 * s.border;
    img.step = (w * s.samples + padSamples) * s.bytes;
    img.data.resize(static_cast<std::size_t>(img.step) * (height + 2 * s.border));
    for (auto& b : img.data) b = static_cast<unsigned char>(rng());
    img.offset = s.border * img.step + s.border * s.samples * s.bytes;
    return img;
}

// Region geometry of one run: width, height and padding samples per line.
struct Geometry {
    int width;
    int height;
    int pad;
};

inline std::string Describe(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " pad " + std::to_string(g.pad);
}

// Widths 1 and 2, odd widths, vector-length widths with tails, padded and unpadded steps.
inline const std::vector<Geometry>& Geometries() {
    static const std::vector<Geometry> g = {{1, 1, 0}, {1, 5, 3}, {2, 1, 0},  {2, 4, 1},  {3, 3, 0},  {7, 5, 2},
                                            {16, 3, 0}, {31, 4, 5}, {64, 2, 0}, {67, 3, 9}, {257, 2, 1}};
    return g;
}

using Call = std::function<Status(Images&, Size)>;

// A primitive under test: the images it takes and the same call made to the fast and the reference form.
struct Case {
    std::string name;
    std::vector<Shape> shapes;
    Call fast;
    Call ref;
};

inline std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Runs f(variant) once in every variant this processor has, with that variant selected (failures name it);
// the variant that was selected before is restored afterwards.
template <class F>
void ForEachVariant(F&& f) {
    const Variant before = CurrentVariant();
    for (Variant v : {Variant::Baseline, Variant::Avx2}) {
        if (SelectCpuVariant(v) != v) continue;
        SCOPED_TRACE(v == Variant::Avx2 ? "AVX2 variant" : "x86-64-v2 variant");
        f(v);
    }
    SelectCpuVariant(before);
}

// What overwrites the noise of a new image, if anything.
using Refill = std::function<void(Image&, const Shape&, std::mt19937&)>;

// The case's fast and reference forms on the same images over every geometry, in every variant: the same
// status (success if `mustSucceed`) and the same bytes in every image, padding included.
inline void ExpectSameAsReference(const Case& c, const std::vector<Geometry>& geometries, const Refill& refill = {}, bool mustSucceed = false) {
    ForEachVariant([&](Variant v) {
        for (const Geometry& g : geometries) {
            std::mt19937 rng(static_cast<unsigned>(g.width * 131 + g.height * 7 + g.pad));
            Images want;
            for (const Shape& s : c.shapes) {
                want.push_back(MakeImage(s, g.width, g.height, g.pad, rng));
                if (refill) refill(want.back(), s, rng);
            }
            Images got = want;
            const Size roi{g.width, g.height};
            const std::string where = Describe(g) + " variant " + std::to_string(static_cast<int>(v));
            const Status ws = c.ref(want, roi);
            ASSERT_EQ(c.fast(got, roi), ws) << where;
            if (mustSucceed) {
                ASSERT_EQ(ws, StsNoErr) << where;
            }
            for (std::size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i].data == got[i].data) << "image " << i << " differs, " << where;
        }
    });
}

}  // namespace qx::ip::test

// CASE(label, primitive, shapes, call): call is an expression over f (the primitive), b (the images) and
// r (the region); the case runs it once with the fast and once with the reference primitive.
#define QXIP_CASE(label, fn, shapes, call)                                                  \
    ::qx::ip::test::Case {                                                                   \
        label, shapes, [=](::qx::ip::test::Images& b, ::qx::ip::Size r) {                    \
            auto f = &::qx::ip::fn;                                                          \
            return call;                                                                     \
        },                                                                                   \
            [=](::qx::ip::test::Images& b, ::qx::ip::Size r) {                               \
                auto f = &::qx::ip::ref::fn;                                                 \
                return call;                                                                 \
            }                                                                                \
    }
