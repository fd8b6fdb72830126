// The tap-sort gathers built for x86-64-v2, and the choice of variant.
#include <cstring>

#include "filters/sensor/TapSortGather.h"
#include "platform/imgprim/qximgprim.h"

namespace qx {

namespace tapsort_v2 {
#include "filters/sensor/TapSortGather.inc"
} // namespace tapsort_v2

TGatherUnits SelectTapSortGather(int unitBytes, int stride, int direction) {
  return ip::CurrentVariant() == ip::Variant::Avx2 ? tapsort_v3::SelectGather(unitBytes, stride, direction)
                                                   : tapsort_v2::SelectGather(unitBytes, stride, direction);
}

} // namespace qx
