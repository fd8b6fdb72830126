// qx::CQueueEvent: the shared wake-up event of the worker's input queues.
#pragma once

#include <atomic>

#include "driver/CRequestQueue.h"
#include "platform/os/QxSpinWait.h"
#include "foundation/CSyncObj.h"

namespace qx {

template <class TItem> struct QueueOf;
template <> struct QueueOf<CRQItem> {
  using type = CRequestQueue;
};

// One waiter for several queues: a manual-reset event that a push into an
// armed queue signals, plus which queue received the item and whether the
// worker found one already waiting while it armed the queues. The driver
// object owns exactly one, shared by its two input queues. The queues write
// the fields under their own locks; the worker reads them after its wait
// (the fields are atomic for that reason). Only the worker waits on it; it
// may first watch the fired mark for a few microseconds (SpinForFire), so
// that an item that follows closely needs no wake-up.
template <class TItem> class CQueueEvent : public CEvent {
public:
  using Queue = typename QueueOf<TItem>::type;

  CQueueEvent() : CEvent(true, false, nullptr) {}

  // Start of a worker pass that waits: no queue pending or fired, event
  // reset. A stop signal that the reset may wipe out is seen by the worker's
  // look at its run flag after this call.
  void Clear() {
    m_pending.store(false);
    m_fired.store(false);
    Reset();
  }
  // A push into an armed queue: name it and wake the worker.
  void Fire(Queue* pQueue) {
    m_pFired.store(pQueue);
    m_fired.store(true);
    Set();
  }
  // Watches for a push into an armed queue for at most `spin_us`
  // microseconds without sleeping: true when one came.
  bool SpinForFire(uint32_t spin_us) const {
    return qxos::SpinWait(spin_us, [this] { return m_fired.load(std::memory_order_acquire); });
  }
  // The worker found items while it armed `pQueue`: no need to wait.
  void MarkPending(Queue* pQueue) {
    m_pFired.store(pQueue);
    m_pending.store(true);
  }
  bool IsPending() const { return m_pending.load(); }
  Queue* GetFiredQueue() const { return m_pFired.load(); }

private:
  std::atomic<Queue*> m_pFired{nullptr};
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_fired{false};
};

} // namespace qx
