// RaiseComponentError: turns a non-zero result of the property library into the matching exception.
#pragma once

#include "foundation/CCompHandle.h"
#include "foundation/Eqx.h"

#include <string>

// Throws the qx::Eqx subclass that matches `result`; never returns. `handle` is
// the component the failed call was made on, `text` the name or path the caller
// passed (empty for most calls). Component names are read without raising.
[[noreturn]] void RaiseComponentError(const CCompHandle& handle, int result, const std::string& text = std::string());
