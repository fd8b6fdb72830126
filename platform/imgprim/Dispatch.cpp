// The public primitives: each forwards to the variant chosen for this processor; variant selection,
// work-buffer allocation and the resize work-buffer size.
#include "platform/imgprim/KernelCommon.h"
#include "platform/imgprim/qximgprim.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace qx::ip {

#define QXIP_DECLARE(name, params, args, call) Status name params;
namespace v2 {
QXIP_PRIMITIVES(QXIP_DECLARE)
}
namespace v3 {
QXIP_PRIMITIVES(QXIP_DECLARE)
}
#undef QXIP_DECLARE

namespace {
bool CpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
}

// Chosen once at load time and again whenever the enumerator asks; the switch is read with relaxed
// ordering: both variants give the same bytes, so a call that sees the old value is still right.
std::atomic<int> g_variant{CpuHasAvx2() ? static_cast<int>(Variant::Avx2) : static_cast<int>(Variant::Baseline)};

inline bool UseAvx2() {
    return g_variant.load(std::memory_order_relaxed) == static_cast<int>(Variant::Avx2);
}
}  // namespace

Variant SelectCpuVariant() {
    return SelectCpuVariant(Variant::Avx2);
}

Variant SelectCpuVariant(Variant wanted) {
    const Variant v = wanted == Variant::Avx2 && CpuHasAvx2() ? Variant::Avx2 : Variant::Baseline;
    g_variant.store(static_cast<int>(v), std::memory_order_relaxed);
    return v;
}

Variant CurrentVariant() {
    return static_cast<Variant>(g_variant.load(std::memory_order_relaxed));
}

// The plane splits and merges of three-sample pixels run faster in 16-byte vectors: on processors with
// AVX2 too they take the x86-64-v2 form (measured by bench_imgprim; both forms give the same bytes). The
// byte-plane split and merge are not among them: their 32-byte forms shuffle within lanes only (1.6-1.7x
// their 16-byte forms with the data in cache).
constexpr std::string_view kShuffles[] = {"Copy_16u_C3P3R", "Copy_16u_P3C3R"};
constexpr bool PrefersBaseline(std::string_view name) {
    for (std::string_view s : kShuffles)
        if (s == name) return true;
    return false;
}

#define QXIP_DISPATCH(name, params, args, call)                                 \
    Status name params {                                                        \
        if constexpr (PrefersBaseline(#name)) return v2::name args;             \
        else return UseAvx2() ? v3::name args : v2::name args;                  \
    }
QXIP_PRIMITIVES(QXIP_DISPATCH)
#undef QXIP_DISPATCH

u8* Malloc_8u(int length) {
    if (length <= 0) return nullptr;
    const std::size_t bytes = (static_cast<std::size_t>(length) + 63) / 64 * 64;
    return static_cast<u8*>(std::aligned_alloc(64, bytes));
}

void Free(void* p) {
    std::free(p);
}

Status ResizeGetBufSize(Rect srcRoi, Rect dstRoi, int nChannel, int interpolation, int* pSize) {
    if (pSize == nullptr) return StsNullPtrErr;
    if (srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.width <= 0 || dstRoi.height <= 0) return StsSizeErr;
    if (nChannel != 1 && nChannel != 3 && nChannel != 4) return StsBadArgErr;
    if (interpolation != InterNearest && interpolation != InterLinear && interpolation != InterCubic) return StsBadArgErr;
    // The largest layout of any interpolation (so one buffer serves all three): column taps (index and
    // weight per tap of every destination column) and one float line of the source region per channel, or
    // the 8-bit linear resize's taps, blocks and two lines of sums; plus room for alignment.
    const std::int64_t taps = detail::Taps(InterCubic);
    const std::int64_t bytes = detail::Hi(static_cast<std::int64_t>(dstRoi.width) * taps * 8 +
                                            static_cast<std::int64_t>(srcRoi.width) * nChannel * 4 + 256,
                                        detail::Linear8Bytes(dstRoi.width, nChannel));
    if (bytes > 0x7FFFFFFF) return StsSizeErr;
    *pSize = static_cast<int>(bytes);
    return StsNoErr;
}

}  // namespace qx::ip
