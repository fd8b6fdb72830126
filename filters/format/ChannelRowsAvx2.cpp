// The channel-copy rows built for x86-64-v3 (AVX2).
#include "filters/format/ChannelCopies.h"

namespace qx::channelrows_v3 {
#include "filters/format/ChannelRows.inc"
} // namespace qx::channelrows_v3
