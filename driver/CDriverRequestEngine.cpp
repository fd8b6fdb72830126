// The driver's request engine: completions from the chain and the request operations behind the host methods.
#include "driver/CDriver.h"

namespace qx {

namespace {
// Result of an operation this driver does not implement.
constexpr int kNotImplemented = -2127;
} // namespace

void CDriver::StartWorkerThread() {}

void CDriver::PostRequestDone(int result, CProcHead* pRequest, bool updateStatistics) {
  CRQItem item(rqfRequestDone);
  item.SetPayload(RQRequestDone{pRequest, result, updateStatistics});
  // A refused push (the worker has stopped) drops the completion.
  m_queueB.Push(item);
}

int CDriver::ImageRequestSingle(int) { return kNotImplemented; }

int CDriver::ImageRequestWaitFor(int, int) { return kNotImplemented; }

int CDriver::ImageRequestUnlock(int) { return kNotImplemented; }

int CDriver::ImageRequestConfigure(int) { return kNotImplemented; }

int CDriver::ImageRequestReset(int, int) { return 0; }

} // namespace qx
