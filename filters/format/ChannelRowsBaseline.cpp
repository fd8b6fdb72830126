// The channel-copy rows built for x86-64-v2.
#include "filters/format/ChannelCopies.h"

namespace qx::channelrows_v2 {
#include "filters/format/ChannelRows.inc"
} // namespace qx::channelrows_v2
