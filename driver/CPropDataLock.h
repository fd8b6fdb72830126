// qx::CPropDataLock: holds the property library's data lock for the life of a scope.
#pragma once

#include "platform/proplib/qxPropHandling.h"

namespace qx {

// Takes the library's recursive data lock in its constructor and releases it
// in its destructor, so it is released on every path, exceptions included.
// Used by the worker around the statistics of a completion and by the
// statistics reset; never held while waiting for another thread.
class CPropDataLock {
public:
  CPropDataLock() { PropLibLockData(0); }
  ~CPropDataLock() { PropLibUnlockData(); }
  CPropDataLock(const CPropDataLock&) = delete;
  CPropDataLock& operator=(const CPropDataLock&) = delete;
};

} // namespace qx
