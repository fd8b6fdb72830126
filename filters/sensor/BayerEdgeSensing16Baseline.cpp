// The interior of the 16-bit edge sensing built for x86-64-v2, and the choice of variant.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "filters/sensor/BayerEdgeSensing.h"
#include "filters/sensor/BayerRows.h"
#include "platform/imgprim/qximgprim.h"

namespace qx::bayer {

namespace v2 {
#include "filters/sensor/BayerEdgeSensing16.inc"
} // namespace v2

void EdgeSensingInterior16(const TEdgeImage16& image, int first, int last) {
  ip::CurrentVariant() == ip::Variant::Avx2 ? v3::EdgeSensingInterior16(image, first, last)
                                            : v2::EdgeSensingInterior16(image, first, last);
}

} // namespace qx::bayer
