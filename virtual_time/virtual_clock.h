// The process's one virtual clock: every clock it stands in for starts at its real value and
// advances only by the steps of reads and by sleeps.
#pragma once

#include <cstdint>
#include <ctime>

namespace virtual_time {

// The fixed step by which every clock read advances the clock, so that a loop polling the clock
// without sleeping still sees time pass.
inline constexpr int64_t kReadStep_ns = 1000;

// Whether clock is one the virtual clock stands in for: the real-time, monotonic and boot-time
// clocks with their coarse, raw, TAI and alarm variants. CPU-time clocks and unknown ids are not.
bool virtual_clock_covers(clockid_t clock);

// Advances the clock by one read step and returns the time clock shows then. clock must be
// covered.
timespec virtual_clock_read(clockid_t clock);

// Advances the clock by duration, which must be valid (0 <= tv_nsec < 10^9, tv_sec >= 0).
void virtual_clock_sleep_for(const timespec& duration);

// Advances the clock to the moment clock shows deadline; a deadline already past leaves it as it
// is. clock must be covered, deadline valid.
void virtual_clock_sleep_until(clockid_t clock, const timespec& deadline);

}  // namespace virtual_time
