// The Linux clocks the virtual clock stands in for, by clock id: the real-time, monotonic and
// boot-time clocks, their coarse and raw variants, TAI and the alarm clocks, where the system has
// them. Each shows its value at the start plus the virtual time elapsed, so all advance together.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace virtual_time {

// Clock ids run from 0 (CLOCK_REALTIME) to 11 (CLOCK_TAI).
inline constexpr std::size_t kClockIdCount = 12;

// What each clock shows at one moment, for the clocks covered.
struct ClockTimes {
    std::array<timespec, kClockIdCount> shown{};
    std::array<bool, kClockIdCount> covered{};
};

// Starts the clocks, unless a call did so before: each covered clock from where a parent's stood,
// as the environment passes it on (inherited_clock.h), or else from its real value. Every other
// call below starts them first, so a call from another library's start-up, before this library's
// own, finds them started.
void start_clocks();

// Whether clock is one the virtual clock stands in for: an id from 0 to 11, other than the two
// CPU-time clocks, that the system could read when the clocks started. An id the system lacks (an
// alarm clock on a machine without a wake-up timer, say) stays the C library's to answer.
bool clock_covered(clockid_t clock);

// Advances the clock by one read step and returns the time clock shows then. clock must be
// covered.
timespec clock_read(clockid_t clock);

// Advances the clock by duration_ns (not negative), at most to the end of the sleep range.
void clock_sleep_for(int64_t duration_ns);

// Advances the clock to the moment clock shows deadline, at most to the end of the sleep range; a
// deadline already past leaves it as it is. clock must be covered, deadline valid.
void clock_sleep_until(clockid_t clock, const timespec& deadline);

// The virtual nanoseconds until clock shows deadline, 0 when it already has; the clock does not
// move. clock must be covered, deadline valid.
int64_t clock_time_until(clockid_t clock, const timespec& deadline);

// What every covered clock shows now; the clock does not move.
ClockTimes clock_times_now();

}  // namespace virtual_time
