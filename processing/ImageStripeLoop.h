// The filters' parallel stripe loop for stripe work that may throw: qx::RunImageStripes.
#pragma once

#include <exception>
#include <vector>

#include "platform/imgprim/ImageStripes.h"

namespace qx {

// Walks the stripes of `info` as qx::ForEachImageStripe does: work(firstLine,
// lineCount) runs once per stripe that holds lines, on the caller and the
// walk's helper threads. An exception never leaves a helper thread (that would
// end the process): it is caught in the stripe's thread, the other stripes
// still run, and once every stripe has ended the exception of the lowest
// failing stripe is raised again in the calling thread, whatever the order
// the stripes ran in. Stripes that ran keep their work. The only shared state
// is one exception slot per stripe, each written by its own stripe.
template <class Work>
void RunImageStripes(const ImageStripeInfo& info, Work&& work) {
  std::vector<std::exception_ptr> failures(info.stripeCount > 0 ? info.stripeCount : 0);
  const int lowest = ForEachImageStripe(info, [&](std::int32_t firstLine, std::int32_t lines) -> int {
    const std::int32_t stripe = StripeIndexOf(info, firstLine);
    try {
      work(firstLine, lines);
      return 0;
    } catch (...) {
      failures[stripe] = std::current_exception();
      return stripe + 1;
    }
  });
  if (lowest != 0) {
    std::rethrow_exception(failures[lowest - 1]);
  }
}

} // namespace qx
