// The fast primitives for x86-64-v2 (SSE4.2); the build compiles this file with -march=x86-64-v2.
#define QXIP_ARCH v2
#include "platform/imgprim/FastPrimitives.inc"
