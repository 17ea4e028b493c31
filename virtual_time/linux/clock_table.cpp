// The clock table: each covered clock's start, and the one virtual clock they all show.
#include "clock_table.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "inherited_clock.h"
#include "timespec_conversions.h"
#include "virtual_clock.h"

namespace virtual_time {
namespace {

struct ClockTable {
    ClockTimes starts;  ///< what each covered clock showed at the start
    VirtualClock clock;
};

// Each clock's real value, read with the system call itself, as clock_gettime is the function this
// library replaces; then, where the environment holds it, where a parent's clock stood.
ClockTimes starting_times() {
    ClockTimes starts;
    for (std::size_t id = 0; id < kClockIdCount; ++id) {
        const auto clock = static_cast<clockid_t>(id);
        starts.covered[id] = clock != CLOCK_PROCESS_CPUTIME_ID &&
                             clock != CLOCK_THREAD_CPUTIME_ID &&
                             syscall(SYS_clock_gettime, clock, &starts.shown[id]) == 0;
    }
    if (const char* inherited = std::getenv(kInheritedClockVariable); inherited != nullptr) {
        take_inherited_clock(inherited, starts);
    }
    return starts;
}

// Constant-initialised, so that it needs no guard, which only the C++ runtime could give: its
// starts are taken once, by the first call, while any other thread that calls meanwhile waits.
constinit ClockTable process_table;

constexpr int kNotStarted = 0;
constexpr int kStarting = 1;
constexpr int kStarted = 2;
constinit std::atomic<int> process_table_state{kNotStarted};

ClockTable& the_table() {
    if (process_table_state.load(std::memory_order_acquire) != kStarted) {
        start_clocks();
    }
    return process_table;
}

const timespec& start_of(const ClockTable& table, clockid_t clock) {
    return table.starts.shown[static_cast<std::size_t>(clock)];
}

}  // namespace

void start_clocks() {
    int expected = kNotStarted;
    if (process_table_state.compare_exchange_strong(expected, kStarting,
                                                    std::memory_order_acquire)) {
        process_table.starts = starting_times();
        process_table_state.store(kStarted, std::memory_order_release);
        return;
    }
    // Another thread is taking the starts: a dozen system calls, soon done.
    while (process_table_state.load(std::memory_order_acquire) != kStarted) {
    }
}

bool clock_covered(clockid_t clock) {
    return clock >= 0 && static_cast<std::size_t>(clock) < kClockIdCount &&
           the_table().starts.covered[static_cast<std::size_t>(clock)];
}

timespec clock_read(clockid_t clock) {
    ClockTable& table = the_table();
    return timespec_after(start_of(table, clock), table.clock.read());
}

void clock_sleep_for(int64_t duration_ns) {
    the_table().clock.sleep_for(duration_ns);
}

void clock_sleep_until(clockid_t clock, const timespec& deadline) {
    ClockTable& table = the_table();
    table.clock.sleep_until(nanoseconds_between(start_of(table, clock), deadline));
}

int64_t clock_time_until(clockid_t clock, const timespec& deadline) {
    const ClockTable& table = the_table();
    return table.clock.time_until(nanoseconds_between(start_of(table, clock), deadline));
}

ClockTimes clock_times_now() {
    const ClockTable& table = the_table();
    const int64_t elapsed_ns = table.clock.elapsed();
    ClockTimes now;
    now.covered = table.starts.covered;
    for (std::size_t id = 0; id < kClockIdCount; ++id) {
        if (now.covered[id]) {
            now.shown[id] = timespec_after(table.starts.shown[id], elapsed_ns);
        }
    }
    return now;
}

}  // namespace virtual_time
