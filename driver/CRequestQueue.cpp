// Request queues: push, wait-and-pop, abort and the worker's arming.
#include "driver/CRequestQueue.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "driver/CQueueEvent.h"
#include "platform/os/QxSpinWait.h"

namespace qx {

namespace {

// How long a taker of a queue's lock tries before it sleeps: the lock is held
// for the copy of one item, so a held lock is usually free again within
// nanoseconds, and sleeping on it would cost a wake-up on both sides.
constexpr uint64_t kLockSpin_us = 4;

// Readers of every queue of the process that watch for an item right now, and how many may: one watcher per two
// processors, so that watching readers never take the processors the threads that bring their items need.
std::atomic<int> g_watchers{0};
int MaxWatchers() {
  static const int kMax = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
  return kMax;
}

std::unique_lock<std::mutex> Take(std::mutex& mutex) {
  if (!mutex.try_lock() && !qxos::SpinWait(kLockSpin_us, [&mutex] { return mutex.try_lock(); })) {
    mutex.lock();
  }
  return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
}

} // namespace

CRequestQueue::CRequestQueue(CQueueEvent<CRQItem>* pWaiter, int64_t maxCount)
    : m_maxCount(maxCount), m_pWaiter(pWaiter) {}

CRequestQueue::~CRequestQueue() = default;

int CRequestQueue::Push(const CRQItem& item, bool* pWakeOwed) {
  bool wake = false;
  bool owed = false;
  {
    const std::unique_lock<std::mutex> lock = Take(m_mutex);
    if (static_cast<int64_t>(m_items.size()) >= m_maxCount) {
      return -1;
    }
    if (m_terminated) {
      return -2;
    }
    m_items.push_back(item);
    // The count is stored before the armed mark is read, and Arm stores the
    // mark before it reads the count (both sequentially consistent): either
    // this push fires or the worker's arming finds the item.
    m_available = m_items.size();
    if (m_pWaiter != nullptr && m_armed.load()) {
      wake = m_pWaiter->Fire(this);
    }
    if (pWakeOwed != nullptr && m_waiting > 0) {
      // Counted under the lock, so that a reader that sleeps from now on is
      // counted in m_waiting and is woken by the WakeReaders this asks for.
      m_wakesOwed.fetch_add(1);
      owed = true;
    }
  }
  if (wake) {
    m_pWaiter->Set();
  }
  if (pWakeOwed != nullptr) {
    *pWakeOwed = owed;
  } else {
    m_notEmpty.notify_one();
  }
  return 0;
}

bool CRequestQueue::WakeReaders() {
  int owed = m_wakesOwed.exchange(0);
  if (owed <= 0) {
    return false;
  }
  while (owed-- > 0) {
    m_notEmpty.notify_one();
  }
  return true;
}

int CRequestQueue::WaitPop(uint32_t timeout_ms, CRQItem* pItem, uint32_t spin_us) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = timeout_ms == 0 ? Clock::time_point() : Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock = Take(m_mutex);
  const uint64_t generation = m_abortGeneration;
  const uint32_t watch_us = spin_us == 0 || timeout_ms == 0 ? 0 : m_watch.Next(spin_us);
  bool spun = watch_us == 0;
  for (;;) {
    if (!m_items.empty()) {
      if (pItem != nullptr) {
        *pItem = m_items.front();
      }
      m_items.pop_front();
      m_available = m_items.size();
      return 1;
    }
    if (m_abortGeneration != generation) {
      return 0;
    }
    if (timeout_ms == 0) {
      return 2;
    }
    if (!spun) {
      // Watches for an item without the lock, then looks again under it; with as many watchers as allowed
      // already watching, sleeps at once.
      spun = true;
      if (g_watchers.fetch_add(1, std::memory_order_relaxed) < MaxWatchers()) {
        lock.unlock();
        m_watch.Record(qxos::SpinWait(std::min<uint64_t>(watch_us, uint64_t{timeout_ms} * 1000),
                                      [this] { return m_available.load(std::memory_order_acquire) != 0; }));
        g_watchers.fetch_sub(1, std::memory_order_relaxed);
        lock = Take(m_mutex);
        continue;
      }
      g_watchers.fetch_sub(1, std::memory_order_relaxed);
    }
    ++m_waiting;
    const bool timedOut = timeout_ms == kInfinite ? (m_notEmpty.wait(lock), false)
                                                  : m_notEmpty.wait_until(lock, deadline) == std::cv_status::timeout;
    --m_waiting;
    if (timedOut && m_items.empty() && m_abortGeneration == generation) {
      return 2;
    }
  }
}

size_t CRequestQueue::TakeFront(int32_t function, CRQItem* pItems, size_t max) {
  if (max == 0 || !HasItems()) {
    return 0;
  }
  const std::unique_lock<std::mutex> lock = Take(m_mutex);
  size_t taken = 0;
  while (taken < max && !m_items.empty() && m_items.front().Function == function) {
    pItems[taken++] = m_items.front();
    m_items.pop_front();
  }
  m_available = m_items.size();
  return taken;
}

void CRequestQueue::Abort() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_abortGeneration;
  }
  m_notEmpty.notify_all();
}

bool CRequestQueue::Arm() {
  m_armed.store(true);
  if (m_available.load() == 0) {
    return false;
  }
  if (m_pWaiter != nullptr) {
    m_pWaiter->MarkPending(this);
  }
  return true;
}

void CRequestQueue::Disarm() { m_armed.store(false); }

bool CRequestQueue::IsArmed() const { return m_armed.load(); }

void CRequestQueue::Terminate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_terminated = true;
}

bool CRequestQueue::IsTerminated() const {
  return LockedRead(m_terminated);
}

int CRequestQueue::GetWaitingCount() const {
  return LockedRead(m_waiting);
}

size_t CRequestQueue::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_items.size();
}

} // namespace qx
