// qx::CCriticalSection over a re-entrant mutex that watches briefly before it sleeps.
#include "foundation/CCriticalSection.h"

namespace qx {

CCriticalSection::CCriticalSection() : mutex_(std::make_unique<qxos::SpinningMutex>()) {}

CCriticalSection::~CCriticalSection() = default;

void CCriticalSection::Lock() { mutex_->lock(); }

bool CCriticalSection::TryLock() { return mutex_->try_lock(); }

void CCriticalSection::Unlock() { mutex_->unlock(); }

} // namespace qx
