// The reference primitives, qx::ip::ref: each one calls its plain kernel.
#include "platform/imgprim/RefKernels.h"

namespace qx::ip::ref {
namespace K = qx::ip::refk;
#define QXIP_DEFINE(name, params, args, call) \
    Status name params { return call; }
QXIP_PRIMITIVES(QXIP_DEFINE)
#undef QXIP_DEFINE
}  // namespace qx::ip::ref
