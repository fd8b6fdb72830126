// qx::CQueueEvent: the shared wake-up event of the worker's input queues.
#pragma once

#include <atomic>

#include "driver/CRequestQueue.h"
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
// (both fields are atomic for that reason). Only the worker waits on it.
template <class TItem> class CQueueEvent : public CEvent {
public:
  using Queue = typename QueueOf<TItem>::type;

  CQueueEvent() : CEvent(true, false, nullptr) {}

  // Start of a worker pass: no queue pending, event reset.
  void Clear() {
    m_pending.store(false);
    Reset();
  }
  // A push into an armed queue: name it and wake the worker.
  void Fire(Queue* pQueue) {
    m_pFired.store(pQueue);
    Set();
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
};

} // namespace qx
