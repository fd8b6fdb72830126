// The stripe setting of kernel tests: four processors for the stripe rule, so large images are cut into stripes,
// worked by two threads (a test gains nothing from more, and a busy machine makes every extra thread a wait).
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include "platform/imgprim/ImageStripes.h"

namespace qxtest {

class StripeThreadsScope {
public:
  StripeThreadsScope(int processors = 4, int threads = 2) : m_threads(omp_get_max_threads()) {
    qx::SetModuleProcessorCountForTesting(processors);
    omp_set_num_threads(threads);
  }
  ~StripeThreadsScope() {
    omp_set_num_threads(m_threads);
    qx::SetModuleProcessorCountForTesting(0);
  }

private:
  int m_threads;
};

} // namespace qxtest
