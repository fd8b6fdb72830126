// qx::CSpinBudget: how long a wait watches before it sleeps, learnt from the waits before it.
#pragma once

#include <atomic>
#include <cstdint>

namespace qx {

// The watching time of a wait that usually ends within microseconds. A watch that saw its item restores the
// whole time; one that saw nothing halves it, so waits whose items come late (frames milliseconds apart, or
// the thread that brings the item sharing this thread's processor) soon stop watching and sleep at once
// (after kOff watches in vain); then every 64th wait watches the whole time again, so watching comes back
// when items come early again. Any thread may use it (relaxed atomics: a lost update misjudges one wait).
class CSpinBudget {
public:
  static constexpr uint32_t kOff = 5;

  // The time the next wait watches, of at most `max_us`.
  uint32_t Next(uint32_t max_us) {
    const uint32_t halvings = m_halvings.load(std::memory_order_relaxed);
    if (halvings < kOff) return max_us >> halvings;
    return (m_probe.fetch_add(1, std::memory_order_relaxed) & 63) == 0 ? max_us : 0;
  }
  // What a wait that watched saw: whether its item came while it watched.
  void Record(bool came) {
    const uint32_t halvings = m_halvings.load(std::memory_order_relaxed);
    m_halvings.store(came ? 0 : (halvings < kOff ? halvings + 1 : kOff), std::memory_order_relaxed);
  }

private:
  std::atomic<uint32_t> m_halvings{0};
  std::atomic<uint32_t> m_probe{0};
};

} // namespace qx
