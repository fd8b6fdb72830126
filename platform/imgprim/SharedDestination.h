// Whether a stripe of a walk stores its destination around the cache.
#pragma once

#include <cstdint>

#include "platform/imgprim/ImageStripes.h"

namespace qx {

// A stripe's destination is stored around the cache when the stripe is one of a walk on several threads
// whose destinations make 4 MiB or more together: the image leaves the caches of the processors that share
// it before anything reads it again, and its lines need not be read before they are written (planes of cold
// 1080p frames on every thread in 0.85-0.9 of a copy's time, from 0.95-1.0). A call of its own, or a walk
// on one thread, stores through the cache: one processor's stores around it measured slower at every size.
// `regionBytes` is the destination of the calling stripe.
inline constexpr std::int64_t kSharedStreamBytes = std::int64_t{4} << 20;
inline bool StreamsSharedDestination(std::int64_t regionBytes) {
    const StripeWalkShare walk = CurrentStripeWalk();
    return walk.threads > 1 && regionBytes * walk.stripeCount >= kSharedStreamBytes;
}

}  // namespace qx
