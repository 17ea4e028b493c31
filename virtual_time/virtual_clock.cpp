// The virtual clock's count: each step one compare-and-swap, so no step of another thread is lost.
#include "virtual_clock.h"

#include <algorithm>
#include <limits>

namespace virtual_time {
namespace {

// Read steps carry the clock at most this far; it then stands, which no program lives to see.
constexpr int64_t kElapsedMax_ns = std::numeric_limits<int64_t>::max();

// a + b for b >= 0, at most kElapsedMax_ns.
int64_t saturating_add(int64_t a, int64_t b) {
    return a > kElapsedMax_ns - b ? kElapsedMax_ns : a + b;
}

// Advances elapsed by delta_ns (not negative), at most to limit_ns, never back, and returns the new
// count.
int64_t advance(std::atomic<int64_t>& elapsed_ns, int64_t delta_ns, int64_t limit_ns) {
    int64_t elapsed = elapsed_ns.load(std::memory_order_relaxed);
    int64_t next = 0;
    do {
        next = std::max(elapsed, std::min(saturating_add(elapsed, delta_ns), limit_ns));
    } while (!elapsed_ns.compare_exchange_weak(elapsed, next, std::memory_order_relaxed));
    return next;
}

}  // namespace

int64_t VirtualClock::read() {
    return advance(elapsed_ns_, kReadStep_ns, kElapsedMax_ns);
}

void VirtualClock::sleep_for(int64_t duration_ns, int64_t range_end_ns) {
    advance(elapsed_ns_, duration_ns, std::min(range_end_ns, kSleepRange_ns));
}

void VirtualClock::sleep_until(int64_t deadline_ns) {
    const int64_t target = std::min(deadline_ns, kSleepRange_ns);
    int64_t elapsed = elapsed_ns_.load(std::memory_order_relaxed);
    while (elapsed < target &&
           !elapsed_ns_.compare_exchange_weak(elapsed, target, std::memory_order_relaxed)) {
    }
}

int64_t VirtualClock::time_until(int64_t deadline_ns) const {
    return std::max(int64_t{0}, deadline_ns - elapsed());
}

int64_t VirtualClock::elapsed() const {
    return elapsed_ns_.load(std::memory_order_relaxed);
}

}  // namespace virtual_time
