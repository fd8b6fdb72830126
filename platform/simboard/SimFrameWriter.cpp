// The fast frame writer: every line from templates of its kind, worked out once per camera and format, the same
// pixels as the plain writer.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/simboard/SimImage.h"

namespace qxsim {

namespace {

static_assert(std::endian::native == std::endian::little, "16-bit samples are stored low byte first");

// Every sample of the pixel function is f(x, y, frame, component). Along one buffer line x and the component are
// fixed per position by the read-out order, and y is either the line's (one sensor line per buffer line) or
// yStart + i × yStep of the group row i (two sensor lines per buffer line). So each pattern splits into a per
// position part, worked out once per frame for every kind of line, and a per line part:
//   ramp:  (x + 85 c + 3 yStart) + i × 3 yStep + (3 y + 7 frame)       (16-bit arithmetic is exact below 17 bits)
//   flat:  64 c + (16 frame + 32)
//   hash:  Mix(x kX ^ (c + 3) kComponent ^ (yStart + kYOffset + i yStep) kY ^ (frame + 1) kFrame)
// A position that no camera pixel reaches, and the fourth sample of RGBx, has the mask 0.

// The fixed part of one kind of line (the line of a group row, and for Bayer cameras the parity of its sensor
// lines), one entry per sample.
struct LineTemplate {
    std::vector<uint16_t> base, step, mask;   // ramp and flat
    std::vector<uint8_t> base8, step8, mask8; // the same in bytes, for 8-bit samples of the full depth
    std::vector<uint32_t> hashX, hashY, hashStep, hashMask;
};

// The sensor site of one sample of a line kind.
struct Site {
    uint32_t x = 0, component = 0;
    int32_t yStart = 0, yStep = 0; // y0 + lineStart and lineStep for two-line groups, 0 for one-line groups
    bool zero = false;
};

// The hash pattern over one line, for the 8-bit and 16-bit stores. The multiplications make it the one pattern
// that computing limits, so processors with AVX2 take a form built for them (chosen once).
template <typename Out>
inline __attribute__((always_inline)) void HashRowBody(Out* __restrict out, const uint32_t* __restrict hx,
                                                      const uint32_t* __restrict hy, const uint32_t* __restrict hs,
                                                      const uint32_t* __restrict m, bool oneLine, uint32_t yTerm,
                                                      uint32_t i, uint32_t frameTerm, uint32_t shift, size_t n) {
    using namespace simhash;
    if (oneLine) {
        for (size_t s = 0; s < n; ++s)
            out[s] = static_cast<Out>((Mix(hx[s] ^ yTerm) & m[s]) >> shift);
    } else {
        for (size_t s = 0; s < n; ++s)
            out[s] = static_cast<Out>((Mix(hx[s] ^ (hy[s] + i * hs[s]) * kY ^ frameTerm) & m[s]) >> shift);
    }
}

#define QXSIM_HASH_ROW_ARGS                                                                                      \
    const uint32_t *hx, const uint32_t *hy, const uint32_t *hs, const uint32_t *m, bool oneLine, uint32_t yTerm, \
        uint32_t i, uint32_t frameTerm, uint32_t shift, size_t n
#define QXSIM_HASH_ROW_CALL hx, hy, hs, m, oneLine, yTerm, i, frameTerm, shift, n

template <typename Out>
void HashRowPlain(Out* out, QXSIM_HASH_ROW_ARGS) {
    HashRowBody(out, QXSIM_HASH_ROW_CALL);
}
template <typename Out>
__attribute__((target("avx2"))) void HashRowAvx2(Out* out, QXSIM_HASH_ROW_ARGS) {
    HashRowBody(out, QXSIM_HASH_ROW_CALL);
}

template <typename Out>
void HashRow(Out* out, const LineTemplate& t, bool oneLine, uint32_t yTerm, uint32_t i, uint32_t frameTerm,
             uint32_t shift, size_t n) {
    static const auto row = __builtin_cpu_supports("avx2") ? HashRowAvx2<Out> : HashRowPlain<Out>;
    row(out, t.hashX.data(), t.hashY.data(), t.hashStep.data(), t.hashMask.data(), oneLine, yTerm, i, frameTerm,
        shift, n);
}

#undef QXSIM_HASH_ROW_ARGS
#undef QXSIM_HASH_ROW_CALL

// The templates of one camera and buffer format, and how to write a frame's lines from them. Made by the thread
// that writes frames and kept for its next frames while camera and format stay the same.
class FramePlan {
public:
    FramePlan(const SimCameraModel& cam, const SimImageFormat& f)
        : cam_(cam), f_(f), bits_(cam.SampleBits()), mask_(SimDepthMask(bits_)),
          shift_(f.sampleBits < bits_ ? bits_ - f.sampleBits : 0), samples_(size_t(f.width) * f.samplesPerPixel),
          map_(SimGroupRowOf(f)) {
        const uint32_t L = map_.linesPerGroup;
        // Transfers that name the words of an SDI signal are left to the plain writer.
        usable_ = L <= 2 && (L == 1 || !f_.interlaced) && !f_.sdiWords.on && RowsInRange();
        variants_ = cam_.color == SimColor::Bayer && f_.samplesPerPixel == 1 ? 2 : 1;
        if (!usable_)
            return;
        templates_.resize(size_t(L) * variants_);
        for (uint32_t k = 0; k < L; ++k)
            for (uint32_t v = 0; v < variants_; ++v)
                Build(k, v, templates_[k * variants_ + v]);
        scratch16_.resize(samples_);
    }

    bool Fits(const SimCameraModel& cam, const SimImageFormat& f) const { return cam == cam_ && f == f_; }

    // Writes lines [0, end) of frame `frame` where it can; returns the first line it left to the plain writer.
    uint32_t Write(uint32_t frame, uint8_t* buffer, uint32_t end) {
        if (!usable_)
            return 0;
        frame_ = frame;
        const uint32_t L = map_.linesPerGroup, variants = variants_;
        const uint32_t fast = std::min(end, f_.height / L * L);
        for (uint32_t line = 0; line < fast; ++line) {
            const uint32_t i = line / L, k = line % L;
            uint32_t y = 0; // the sensor line of a one-line group
            uint32_t variant = 0;
            if (L == 1) {
                y = SimFrameLine(f_, line);
                variant = variants == 2 ? (y & 1) : 0;
            } else {
                variant = variants == 2 ? (i & 1) : 0;
            }
            WriteLine(templates_[k * variants + variant], line, L == 1 ? 0 : i, y, buffer);
        }
        return fast;
    }

private:
    // Every row a whole group row reads lies inside the image (it changes linearly with the group row, so the
    // first and the last group row decide).
    bool RowsInRange() const {
        const int64_t groups = f_.height / map_.linesPerGroup;
        if (groups == 0)
            return true;
        for (size_t q = 0; q < map_.column.size(); ++q) {
            const int64_t first = map_.lineStart[q], last = first + (groups - 1) * map_.lineStep[q];
            if (std::min(first, last) < 0 || std::max(first, last) >= int64_t(f_.height))
                return false;
        }
        return true;
    }

    // The sites of line kind k; a Bayer variant v names the parity of the group row.
    void Sites(uint32_t k, uint32_t v, std::vector<Site>& sites) const {
        const uint32_t spp = f_.samplesPerPixel;
        const bool twoLines = map_.linesPerGroup == 2;
        sites.assign(samples_, Site{});
        for (uint32_t c = 0; c < f_.width; ++c) {
            const size_t q = size_t(k) * f_.width + c;
            const int32_t col = map_.column[q];
            Site site;
            if (twoLines) {
                site.yStart = static_cast<int32_t>(f_.y0) + map_.lineStart[q];
                site.yStep = map_.lineStep[q];
            }
            site.zero = col < 0 || col >= int32_t(f_.width);
            site.x = f_.x0 + static_cast<uint32_t>(col);
            Site* out = &sites[size_t(c) * spp];
            for (uint32_t j = 0; j < spp; ++j)
                out[j] = site;
            if (site.zero)
                continue;
            if (spp == 1) {
                if (cam_.color == SimColor::Bayer) {
                    // The parity of the sensor line: of the line itself for one-line groups (v), of yStart plus
                    // v steps for two-line groups.
                    const uint32_t y = twoLines ? uint32_t(site.yStart + int32_t(v) * site.yStep) : v;
                    out[0].component = SimBayerColor(cam_.bayerParity, site.x, y);
                }
            } else if (spp == 2) {
                out[1].x = site.x & ~1u;
                out[1].component = (site.x & 1) ? 2 : 1;
            } else {
                for (uint32_t j = 0; j < 3; ++j)
                    out[j].component = 2 - j; // blue, green, red in memory
                if (spp == 4)
                    out[3].zero = true;
            }
        }
    }

    void Build(uint32_t k, uint32_t v, LineTemplate& t) const {
        std::vector<Site> sites;
        Sites(k, v, sites);
        if (cam_.pattern == kPatternHash) {
            using namespace simhash;
            t.hashX.resize(samples_);
            t.hashY.resize(samples_);
            t.hashStep.resize(samples_);
            t.hashMask.resize(samples_);
            for (size_t s = 0; s < samples_; ++s) {
                const Site& site = sites[s];
                t.hashX[s] = site.x * kX ^ (site.component + 3u) * kComponent;
                t.hashY[s] = uint32_t(site.yStart) + kYOffset;
                t.hashStep[s] = uint32_t(site.yStep);
                t.hashMask[s] = site.zero ? 0 : mask_;
            }
            return;
        }
        const bool flat = cam_.pattern == kPatternFlat;
        const bool bytes = f_.bytesPerSample == 1 && shift_ == 0;
        for (auto* v : {&t.base, &t.step, &t.mask})
            v->resize(bytes ? 0 : samples_);
        for (auto* v : {&t.base8, &t.step8, &t.mask8})
            v->resize(bytes ? samples_ : 0);
        for (size_t s = 0; s < samples_; ++s) {
            const Site& site = sites[s];
            const uint32_t base = flat ? 64u * site.component : site.x + 85u * site.component + 3u * uint32_t(site.yStart);
            const uint32_t step = flat ? 0u : 3u * uint32_t(site.yStep);
            const uint32_t mask = site.zero ? 0 : mask_;
            if (bytes) {
                t.base8[s] = static_cast<uint8_t>(base);
                t.step8[s] = static_cast<uint8_t>(step);
                t.mask8[s] = static_cast<uint8_t>(mask);
            } else {
                t.base[s] = static_cast<uint16_t>(base);
                t.step[s] = static_cast<uint16_t>(step);
                t.mask[s] = static_cast<uint16_t>(mask);
            }
        }
    }

    // Line `line` of the buffer: group row i of a two-line group, or sensor line y of a one-line group.
    void WriteLine(const LineTemplate& t, uint32_t line, uint32_t i, uint32_t y, uint8_t* buffer) {
        if (f_.bytesPerSample == 1) {
            Samples(t, i, y, buffer + size_t(line) * f_.linePitch);
        } else if (f_.bytesPerSample == 2) {
            uint8_t* out = buffer + size_t(line) * f_.linePitch;
            if (reinterpret_cast<uintptr_t>(out) % alignof(uint16_t) == 0) {
                Samples(t, i, y, reinterpret_cast<uint16_t*>(out));
            } else {
                Samples(t, i, y, scratch16_.data());
                std::memcpy(out, scratch16_.data(), samples_ * 2);
            }
        } else {
            Samples(t, i, y, scratch16_.data());
            Pack12(scratch16_.data(), uint64_t(line) * f_.width, buffer);
        }
    }

    template <typename Out>
    void Samples(const LineTemplate& t, uint32_t i, uint32_t y, Out* __restrict out) const {
        const size_t n = samples_;
        const uint32_t shift = shift_;
        if (cam_.pattern == kPatternHash) {
            const uint32_t frameTerm = (frame_ + 1u) * simhash::kFrame;
            HashRow(out, t, map_.linesPerGroup == 1, (y + simhash::kYOffset) * simhash::kY ^ frameTerm, i,
                    frameTerm, shift, n);
            return;
        }
        if constexpr (sizeof(Out) == 1) {
            if (shift == 0) {
                // 8-bit samples of the full depth: byte arithmetic is exact.
                RampRow<uint8_t>(out, t.base8.data(), t.step8.data(), t.mask8.data(), i, y, shift);
                return;
            }
        }
        RampRow<uint16_t>(out, t.base.data(), t.step.data(), t.mask.data(), i, y, shift);
    }

    // The ramp and flat patterns in W-bit arithmetic (wrapping is exact for depths up to W bits).
    template <typename W, typename Out>
    void RampRow(Out* __restrict out, const W* __restrict b, const W* __restrict st, const W* __restrict m,
                 uint32_t i, uint32_t y, uint32_t shift) const {
        const size_t n = samples_;
        W add;
        if (cam_.pattern == kPatternFlat)
            add = static_cast<W>(16u * frame_ + 32u);
        else
            add = static_cast<W>(3u * y + 7u * frame_);
        if (cam_.pattern != kPatternFlat && map_.linesPerGroup != 1) {
            const auto rows = static_cast<W>(i);
            for (size_t s = 0; s < n; ++s)
                out[s] = static_cast<Out>(static_cast<W>(static_cast<W>(b[s] + add + rows * st[s]) & m[s]) >>
                                          (shift & 15));
        } else if (shift == 0) {
            for (size_t s = 0; s < n; ++s)
                out[s] = static_cast<Out>(static_cast<W>(b[s] + add) & m[s]);
        } else {
            for (size_t s = 0; s < n; ++s)
                out[s] = static_cast<Out>(static_cast<W>(static_cast<W>(b[s] + add) & m[s]) >> (shift & 15));
        }
    }

    // Two 12-bit pixels in three bytes, one stream over the image: pixel n starts at byte 3n / 2. A line that
    // starts or ends in the middle of a byte keeps the other half of that byte.
    void Pack12(const uint16_t* v, uint64_t first, uint8_t* image) const {
        size_t s = 0, n = f_.width;
        uint8_t* p = image + 3 * first / 2;
        if (first & 1) { // the line starts in the low half of a byte
            p[0] = static_cast<uint8_t>((p[0] & 0xF0) | (v[0] & 0xF));
            p[1] = static_cast<uint8_t>(v[0] >> 4);
            p += 2;
            s = 1;
        }
        // 32 pixels at a time: each pair (a, b) as one 32-bit lane becomes the three bytes a >> 4,
        // (a & 0xF) << 4 | (b & 0xF), b >> 4; each 8 pixels close up into 12 bytes, and four such runs make three
        // whole 16-byte stores.
        const __m128i low4 = _mm_set1_epi32(0xF), mid4 = _mm_set1_epi32(0xFF0), low16 = _mm_set1_epi32(0xFFFF);
        const __m128i close = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        auto twelve = [&](const uint16_t* at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i a = _mm_and_si128(x, low16), b = _mm_srli_epi32(x, 16);
            __m128i r = _mm_or_si128(_mm_srli_epi32(a, 4), _mm_slli_epi32(_mm_and_si128(a, low4), 12));
            r = _mm_or_si128(r, _mm_slli_epi32(_mm_and_si128(b, low4), 8));
            r = _mm_or_si128(r, _mm_slli_epi32(_mm_and_si128(b, mid4), 12));
            return _mm_shuffle_epi8(r, close);
        };
        for (; s + 32 <= n; s += 32, p += 48) {
            const __m128i c0 = twelve(v + s), c1 = twelve(v + s + 8), c2 = twelve(v + s + 16), c3 = twelve(v + s + 24);
            auto* out = reinterpret_cast<__m128i*>(p);
            _mm_storeu_si128(out, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
            _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
            _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
        }
        for (; s + 2 <= n; s += 2, p += 3) {
            const uint32_t a = v[s], b = v[s + 1];
            p[0] = static_cast<uint8_t>(a >> 4);
            p[1] = static_cast<uint8_t>((a & 0xF) << 4 | (b & 0xF));
            p[2] = static_cast<uint8_t>(b >> 4);
        }
        if (s < n) {
            p[0] = static_cast<uint8_t>(v[s] >> 4);
            p[1] = static_cast<uint8_t>((p[1] & 0x0F) | (v[s] & 0xF) << 4);
        }
    }

    const SimCameraModel cam_;
    const SimImageFormat f_;
    const uint32_t bits_, mask_, shift_;
    const size_t samples_;
    const SimGroupRow map_;
    bool usable_ = false;
    uint32_t variants_ = 1;
    uint32_t frame_ = 0;
    std::vector<LineTemplate> templates_;
    std::vector<uint16_t> scratch16_;
};

} // namespace

uint32_t SimWriteImage(const SimCameraModel& cam, const SimImageFormat& f, uint32_t frame, uint8_t* buffer,
                       uint32_t capacity) {
    if (f.width == 0 || f.height == 0 || buffer == nullptr)
        return 0;
    SimImageFormat fit = f;
    fit.height = SimLinesThatFit(f, capacity);
    // A board's producer writes frame after frame of one camera and format: its plan is made once.
    thread_local std::unique_ptr<FramePlan> plan;
    if (!plan || !plan->Fits(cam, f))
        plan = std::make_unique<FramePlan>(cam, f);
    const uint32_t done = plan->Write(frame, buffer, fit.height);
    SimWriteLinesReference(cam, f, frame, buffer, done, fit.height);
    return fit.ImageBytes();
}

} // namespace qxsim
