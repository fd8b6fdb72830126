// qx::CQueueEvent: the shared wake-up event of the worker's input queues.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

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
// the fields (a push under its queue's lock, the worker's arming without it);
// the worker reads them after its wait (the fields are atomic for that
// reason). Only the worker waits on it; it
// may first watch the fired mark for a few microseconds (SpinForFire), so
// that an item that follows closely needs no wake-up. The event itself is
// set only while the worker sleeps in WaitFor (or is about to), and after the
// pusher released its queue's lock: a push while the worker is awake or
// watching costs two atomic stores, no lock of the event and no system call.
template <class TItem> class CQueueEvent : public CEvent {
public:
  using Queue = typename QueueOf<TItem>::type;

  CQueueEvent() : CEvent(true, false, nullptr) {}

  // Start of a worker pass that waits: no queue pending or fired, event
  // reset. A stop signal that the reset may wipe out is seen by the worker's
  // look at its run flag after this call.
  void Clear() {
    // A set that comes late (its pusher's item was taken in the pass before)
    // then wakes this pass with no fired queue, and nothing is taken.
    m_pFired.store(nullptr);
    m_pending.store(false);
    m_fired.store(false);
    if (m_set.exchange(false)) {
      m_signal.store(0);
      Reset();
    }
  }
  // A push into an armed queue: name it; true when the worker sleeps (or is
  // about to), so that the pusher must Set the event once it has released
  // its queue's lock (a worker woken under that lock would at once wait for
  // it). The fired mark and the worker's sleeping mark are each stored before
  // the other is read (sequentially consistent), so either the worker sees
  // the mark before it sleeps or this sees it sleeping.
  bool Fire(Queue* pQueue) {
    m_pFired.store(pQueue);
    m_fired.store(true);
    return m_sleeping.load();
  }
  // Wakes the worker when it waits (a fired push, a stop).
  bool Set() {
    m_set.store(true);
    m_signal.store(1);
    Futex(FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    return CEvent::Set();
  }
  // The worker's wait: returns 1 at once when an item was fired since Clear,
  // else sleeps on the signal word until Set (1) or the time-out (2). The
  // sleep is one futex wait and the wake-up one futex wake, with no lock on
  // either side.
  int WaitFor(uint32_t timeoutMs) override {
    m_sleeping.store(true);
    const int result = m_fired.load() ? 1 : WaitForSignal(timeoutMs);
    m_sleeping.store(false);
    // A set that came after the last Clear looked (a late pusher) is reset
    // by the next Clear, so it wakes no later wait.
    if (result == 1) m_set.store(true);
    return result;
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
  static constexpr uint32_t kInfiniteWait = 0xFFFFFFFFu;

  long Futex(int operation, uint32_t value, const timespec* pTimeout) {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_signal), operation, value, pTimeout, nullptr, 0);
  }
  int WaitForSignal(uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_signal.load() == 0) {
      if (timeoutMs == kInfiniteWait) {
        Futex(FUTEX_WAIT_PRIVATE, 0, nullptr);
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
      if (left <= 0) return 2;
      const timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      Futex(FUTEX_WAIT_PRIVATE, 0, &timeout);
    }
    return 1;
  }

  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  std::atomic<Queue*> m_pFired{nullptr};
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_fired{false};
  // The worker is in WaitFor (set before it looks at m_fired a last time).
  std::atomic<bool> m_sleeping{false};
  // The event was set since the last Clear (so Clear resets it).
  std::atomic<bool> m_set{false};
  // The word the worker sleeps on: 1 from Set until Clear resets it.
  std::atomic<uint32_t> m_signal{0};
};

} // namespace qx
