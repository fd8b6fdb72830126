// Fast kernels: the same results as the reference kernels, written so that g++ vectorises the inner loops
// (restrict pointers, one simple loop per row, compile-time channel counts). Compiled once per variant;
// one header per family of primitives.
#pragma once

#include "platform/imgprim/FastArithKernels.h"
#include "platform/imgprim/FastColourKernels.h"
#include "platform/imgprim/FastCopyKernels.h"
#include "platform/imgprim/FastLutKernels.h"
#include "platform/imgprim/FastResizeKernels.h"
#include "platform/imgprim/FastShuffleKernels.h"
#include "platform/imgprim/FastTwistKernels.h"
#include "platform/imgprim/FastYuv422Kernels.h"
