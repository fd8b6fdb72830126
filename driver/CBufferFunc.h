// The tail of the processing chain: qx::CBufferFunc.
#pragma once

#include "driver/CFuncObj.h"

namespace qx {

// The last node of every chain: puts the image where the request wants it
// (a copy out of pool memory into the request's own layout or into the
// application's buffer) and queues the request's completion. Runs in the
// thread that runs the chain (the capture node's thread, or the worker for
// "Trial" requests); keeps no per-request data and takes no lock.
class CBufferFunc : public CFuncObj {
public:
  explicit CBufferFunc(CDriver* pDriver) : CFuncObj(pDriver) {}
  // Always 0: a failure becomes the request's result.
  int Execute(CProcHead* pRequest) override;
  std::unique_ptr<CFuncObjData> CreateData() override { return nullptr; }
};

} // namespace qx
