// The fast primitives for x86-64-v3 (AVX2); the build compiles this file with -march=x86-64-v3.
#define QXIP_ARCH v3
#include "platform/imgprim/FastPrimitives.inc"
