// The linear demosaic's inner loop built for x86-64-v2, and the choice of variant.
#include <type_traits>

#include "filters/sensor/BayerLinearRun.h"
#include "platform/imgprim/qximgprim.h"

namespace qx::bayer {

namespace v2 {
#include "filters/sensor/BayerLinearRun.inc"

TLinearRun8 SelectLinearRun8(int step, int p0) { return SelectPlainRun8(step, p0); }
} // namespace v2

TLinearRun8 SelectLinearRun8(int step, int p0) {
  return ip::CurrentVariant() == ip::Variant::Avx2 ? v3::SelectLinearRun8(step, p0) : v2::SelectLinearRun8(step, p0);
}

TLinearRun16 SelectLinearRun16(int p0) {
  return ip::CurrentVariant() == ip::Variant::Avx2 ? v3::SelectLinearRun16(p0) : v2::SelectLinearRun16(p0);
}

} // namespace qx::bayer
