// The thread count of one benchmark row: OpenMP (our stripes) and OpenCV take one thread or every processor for
// the row's lifetime and get their previous counts back when it ends.
#pragma once

#include <omp.h>

#if QXB_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace qxbench {

class TThreadScope {
 public:
  explicit TThreadScope(bool allThreads) : m_previous(omp_get_max_threads()) {
    const int threads = allThreads ? omp_get_num_procs() : 1;
    omp_set_num_threads(threads);
#if QXB_HAVE_OPENCV
    m_previousCv = cv::getNumThreads();
    cv::setNumThreads(threads);
#endif
  }
  ~TThreadScope() {
    omp_set_num_threads(m_previous);
#if QXB_HAVE_OPENCV
    cv::setNumThreads(m_previousCv);
#endif
  }
  TThreadScope(const TThreadScope&) = delete;
  TThreadScope& operator=(const TThreadScope&) = delete;

 private:
  int m_previous;
#if QXB_HAVE_OPENCV
  int m_previousCv = 0;
#endif
};

}  // namespace qxbench
