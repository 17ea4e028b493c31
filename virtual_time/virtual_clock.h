// The virtual clock's rules, the same on every system: one count of virtual nanoseconds since the
// clock started, which every read steps on and sleeps advance, and nothing else. Each system's side
// shows its own clocks from it, each clock its real value at the start plus the count. Standard C++
// only, with no system's header, so each side builds it as it is.
#pragma once

#include <atomic>
#include <cstdint>

namespace virtual_time {

inline constexpr int64_t kNanosecondsPerSecond = 1000000000;

// The fixed step by which every clock read advances the clock, so that a loop polling the clock
// without sleeping still sees time pass.
inline constexpr int64_t kReadStep_ns = 1000;

// How far sleeps can move the clock from its start: 2^62 ns, about 146 years. A longer sleep, or
// one to a later deadline, ends there; from there on sleeps leave the clock where it is, and only
// reads step it on, through as much again (4.6e15 reads), so a polling loop still ends.
inline constexpr int64_t kSleepRange_ns = int64_t{1} << 62;

// The count itself. Every call is one atomic step on it, so any thread may read and sleep at any
// time; the count never goes back. Times are nanoseconds since the start ("elapsed").
class VirtualClock {
public:
    // Advances the clock by one read step and returns the elapsed time then.
    int64_t read();

    // Advances the clock by duration_ns (not negative), at most to the end of the sleep range, or
    // to range_end_ns when a system's clocks end before it.
    void sleep_for(int64_t duration_ns, int64_t range_end_ns = kSleepRange_ns);

    // Advances the clock to deadline_ns, at most to the end of the sleep range; a deadline already
    // past leaves it as it is.
    void sleep_until(int64_t deadline_ns);

    // The time until deadline_ns, 0 when it has passed; the clock does not move.
    int64_t time_until(int64_t deadline_ns) const;

    // The elapsed time now; the clock does not move.
    int64_t elapsed() const;

private:
    std::atomic<int64_t> elapsed_ns_{0};
};

}  // namespace virtual_time
