// Request queues: the 96-byte item qx::CRQItem and the locked FIFO qx::CRequestQueue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "driver/CSpinBudget.h"

namespace qx {

class CEvent;
class CProcHead;
template <class TItem> class CQueueEvent;

// Kinds of queue item ("item.Function"). A reader drops any other value.
enum TRequestQueueFunction : int32_t {
  rqfRequestDone = 5, // queue B: RQRequestDone
  rqfResult = 6,      // result queue: RQResult
  rqfNewRequest = 7,  // queue A: RQNewRequest
  rqfReset = 9,       // queue B: RQReset, event of the caller
  rqfClearQueue = 12, // queue A: no payload, event of the caller
  rqfUnlocked = 13,   // queue B: no payload
};

// Payloads of the item kinds, in the order their fields are written.
struct RQRequestDone {
  CProcHead* pRequest;
  int32_t result;
  bool countInStatistics;
};
struct RQResult {
  int32_t hRequestList; // low 16 bits: the request number
  CProcHead* pRequest;  // the request itself, for its receiver
};
struct RQNewRequest {
  CProcHead* pRequest;
};
struct RQReset {
  int64_t slots[2]; // the two integer arguments, each in the low 4 bytes of its slot
};

// One queue item, copied by value into and out of a queue: its kind, an
// 80-byte payload (zero-filled before the producer writes its fields) and the
// event to set once the item has been handled (null when nobody waits).
struct CRQItem {
  int32_t Function = 0;
  alignas(8) unsigned char payload[80] = {};
  CEvent* pEvent = nullptr;

  CRQItem() = default;
  CRQItem(int32_t function, CEvent* pEv = nullptr) : Function(function), pEvent(pEv) {}

  // Zero-fills the payload and stores `value` at its start.
  template <class T> void SetPayload(const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(payload));
    std::memset(payload, 0, sizeof(payload));
    std::memcpy(payload, &value, sizeof(T));
  }
  template <class T> T GetPayload() const {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(payload));
    T value;
    std::memcpy(&value, payload, sizeof(T));
    return value;
  }
};
static_assert(sizeof(CRQItem) == 96, "a queue item is 96 bytes");

// A locked first-in, first-out list of items. Any thread may push; several
// threads may wait on one queue (each item goes to exactly one of them). The
// worker's two input queues share one waiter (qx::CQueueEvent), which a
// push signals while the queue is armed; result queues have none.
// Lock: one mutex per queue (tried for a few microseconds before its taker
// sleeps), never held while waiting nor while calling anything but the
// waiter's Fire; a sleeping worker is woken after it is released. It may be
// taken while the driver's request-list lock is held. The queue never owns
// the waiter.
class CRequestQueue {
public:
  static constexpr int64_t kDefaultMaxCount = 0x7FFFFFFF;
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  explicit CRequestQueue(CQueueEvent<CRQItem>* pWaiter = nullptr, int64_t maxCount = kDefaultMaxCount);
  CRequestQueue(const CRequestQueue&) = delete;
  CRequestQueue& operator=(const CRequestQueue&) = delete;
  // Drops the items still queued without setting their events.
  ~CRequestQueue();

  // Queues a copy: 0 queued, -1 the queue is full, -2 it is terminated.
  int Push(const CRQItem& item) { return Push(item, nullptr); }
  // The same, but a reader asleep in WaitPop is not woken here: *pWakeOwed
  // tells whether one sleeps, and WakeReaders (any thread, any time later)
  // wakes it. For a pusher whose time is worth more than the reader's
  // wake-up, which another thread then does for it.
  int Push(const CRQItem& item, bool* pWakeOwed);
  // Wakes the readers that pushes with a wake owed left asleep; true when
  // there were any.
  bool WakeReaders();
  // Takes the front item: 1 taken (copied to *pItem unless null), 0 an Abort
  // happened while this call waited, 2 time-out. 0 ms polls, kInfinite waits
  // without limit. A waiter that lost an item to another waiter waits on for
  // the rest of its time. With `spin_us`, an empty queue is first watched
  // up to that long without sleeping (an item expected within microseconds
  // then costs no wake-up); how long is learnt from the watches before
  // (qx::CSpinBudget), so waits whose items come late sleep at once; no more
  // readers of all queues watch at once than one per two processors (the
  // others sleep at once).
  int WaitPop(uint32_t timeout_ms, CRQItem* pItem, uint32_t spin_us = 0);
  // Takes up to `max` items off the front, in order, while they are of kind
  // `function`, without waiting: the number taken (copied to pItems).
  size_t TakeFront(int32_t function, CRQItem* pItems, size_t max);
  // True when the queue held an item at its last push or pop (no lock: a
  // hint for a reader that then pops with a zero time-out).
  bool HasItems() const { return m_available.load(std::memory_order_acquire) != 0; }
  // Releases every reader waiting now; each returns 0 (an item that arrives
  // first is still taken). Readers that start later wait normally.
  void Abort();

  // -------- worker side
  // Arms the queue: from now on a push also signals the waiter. When items
  // are already waiting, names this queue as the waiter's fired queue and
  // marks it pending; returns whether items were waiting. Arming and
  // disarming take no lock (a push that read the mark just before a disarm
  // may still signal; the waiter's next Clear forgets it).
  bool Arm();
  void Disarm();
  bool IsArmed() const;
  // Refuses every later push with -2 (never cleared).
  void Terminate();
  bool IsTerminated() const;

  size_t GetCount() const;
  // Readers blocked in WaitPop right now.
  int GetWaitingCount() const;

private:
  // Reads one field under the queue's lock.
  template <class T> T LockedRead(const T& field) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return field;
  }

  // First-in, first-out copies in a ring that only grows: once it has
  // reached the largest count the queue ever held, a push allocates nothing.
  class ItemRing {
  public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    const CRQItem& front() const { return m_slots[m_first]; }
    void pop_front() {
      m_first = (m_first + 1) % m_slots.size();
      --m_count;
    }
    void push_back(const CRQItem& item) {
      if (m_count == m_slots.size()) Grow();
      m_slots[(m_first + m_count) % m_slots.size()] = item;
      ++m_count;
    }

  private:
    void Grow() {
      std::vector<CRQItem> slots(m_slots.empty() ? 16 : m_slots.size() * 2);
      for (size_t i = 0; i < m_count; ++i) slots[i] = m_slots[(m_first + i) % m_slots.size()];
      m_slots.swap(slots);
      m_first = 0;
    }
    std::vector<CRQItem> m_slots;
    size_t m_first = 0;
    size_t m_count = 0;
  };

  mutable std::mutex m_mutex;
  std::condition_variable m_notEmpty;
  ItemRing m_items;
  // The item count as of the last push or pop, for readers that watch the
  // queue without its lock.
  std::atomic<size_t> m_available{0};
  // How long a wait with a spin time watches.
  CSpinBudget m_watch;
  const int64_t m_maxCount;
  CQueueEvent<CRQItem>* const m_pWaiter;
  // Armed by the worker without the queue's lock (see Push and Arm).
  std::atomic<bool> m_armed{false};
  bool m_terminated = false;
  // Counts Abort calls; a reader returns 0 when it changed while it waited.
  uint64_t m_abortGeneration = 0;
  int m_waiting = 0;
  // Wake-ups of sleeping readers owed by pushes (WakeReaders).
  std::atomic<int> m_wakesOwed{0};
};

} // namespace qx
