// The process's one virtual clock: every clock it stands in for starts at its real value and
// advances only by the steps of reads and by sleeps. Portable: the platform's side of the library
// supplies the system's own readings (system_clock_read) and replaces the C library's functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace virtual_time {

// The fixed step by which every clock read advances the clock, so that a loop polling the clock
// without sleeping still sees time pass.
inline constexpr int64_t kReadStep_ns = 1000;

// How far sleeps can move the clock from its start: 2^62 ns, about 146 years. A longer sleep, or
// one to a later deadline, ends there; from there on sleeps leave the clock where it is, and only
// reads step it on, through as much again (4.6e15 reads), so a polling loop still ends.
inline constexpr int64_t kSleepRange_ns = int64_t{1} << 62;

// Defined by the platform's side: the system's own reading of clock, past any function this
// library replaces. Returns false, leaving now as it is, when the system has no such clock. Called
// once for each id from 0 to 11 as the clock starts.
bool system_clock_read(clockid_t clock, timespec& now);

// The environment variable in which a process passes its clock to a program it starts, so that the
// program's clock, with this library loaded, continues from where the process's stood. Its value:
// "ID:SECONDS:NANOSECONDS" for each covered clock, separated by commas.
inline constexpr char kInheritedClockVariable[] = "QZTM6150_VIRTUAL_CLOCK";

// Room for the variable's whole entry, "QZTM6150_VIRTUAL_CLOCK=...", and its terminating null.
inline constexpr std::size_t kInheritedClockEntrySize = 512;

// Starts the clock, unless a call did so before: each covered clock from the time the variable
// above gives for it, where the environment holds it in its form, or else from its real value.
// The library calls it as it loads.
void virtual_clock_start();

// Writes the variable's whole entry into entry, with what each covered clock shows now; the clock
// does not move. Allocates nothing and reads no locale, so it may be called between fork and exec.
void virtual_clock_inherited_entry(char (&entry)[kInheritedClockEntrySize]);

// Whether clock is one the virtual clock stands in for: an id from 0 to 11, other than the two
// CPU-time clocks, that the system could read when the clock started. An id the system lacks (an
// alarm clock on a machine without a wake-up timer, say) stays the C library's to answer.
bool virtual_clock_covers(clockid_t clock);

// Advances the clock by one read step and returns the time clock shows then. clock must be
// covered.
timespec virtual_clock_read(clockid_t clock);

// Advances the clock by duration, which must be valid (0 <= tv_nsec < 10^9, tv_sec >= 0), at
// most to the end of the sleep range.
void virtual_clock_sleep_for(const timespec& duration);

// Advances the clock to the moment clock shows deadline, at most to the end of the sleep range; a
// deadline already past leaves it as it is. clock must be covered, deadline valid.
void virtual_clock_sleep_until(clockid_t clock, const timespec& deadline);

// The virtual nanoseconds until clock shows deadline, 0 when it already has; the clock does not
// move. clock must be covered, deadline valid.
int64_t virtual_clock_time_until(clockid_t clock, const timespec& deadline);

}  // namespace virtual_time
