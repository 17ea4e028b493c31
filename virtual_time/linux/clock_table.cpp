// The clock table: each covered clock's start, and the one virtual clock they all show.
#include "clock_table.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "inherited_clock.h"
#include "timespec_conversions.h"
#include "virtual_clock.h"

namespace virtual_time {
namespace {

constexpr int kNotStarted = 0;
constexpr int kStarting = 1;
constexpr int kStarted = 2;

struct ClockTable {
    ClockTimes starts;  ///< what each covered clock showed at the start, written once by start()
    VirtualClock clock;
    std::atomic<int> state{kNotStarted};  ///< whether starts is taken yet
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

// Takes table's starts, unless a call did so before: once, by the first call, while any other
// thread that calls meanwhile waits.
void start(ClockTable& table) {
    int expected = kNotStarted;
    if (table.state.compare_exchange_strong(expected, kStarting, std::memory_order_acquire)) {
        table.starts = starting_times();
        table.state.store(kStarted, std::memory_order_release);
        return;
    }
    // Another thread is taking the starts: a dozen system calls, soon done.
    while (table.state.load(std::memory_order_acquire) != kStarted) {
    }
}

// This copy's table. Constant-initialised, so that it needs no guard, which only the C++ runtime
// could give.
constinit ClockTable own_table;

// The table the process uses, once found and started.
constinit std::atomic<ClockTable*> process_table{nullptr};

}  // namespace

// The process has one clock however many copies of this library it loads (LD_PRELOAD naming an
// installed copy and a build's, say): the table of the copy first in the process's symbol lookup,
// whose functions the program's calls reach, found through this function, which every copy exports.
// A copy's own functions are reached too, through those the first copy passes on (the exec
// functions, for one), and they show and hand on the same clock. The name holds the table's layout:
// a copy of another layout keeps to a table of its own.
extern "C" __attribute__((visibility("default"))) void* qztm6150_virtual_time_clock_table_v1() {
    return &own_table;
}

namespace {

// The process's table, found and started at the first call.
ClockTable& the_table() {
    ClockTable* table = process_table.load(std::memory_order_acquire);
    if (table == nullptr) {
        auto* first_copys_table = reinterpret_cast<void* (*)()>(
            dlsym(RTLD_DEFAULT, "qztm6150_virtual_time_clock_table_v1"));
        table = first_copys_table != nullptr ? static_cast<ClockTable*>(first_copys_table())
                                             : &own_table;
        start(*table);
        process_table.store(table, std::memory_order_release);
    }
    return *table;
}

const timespec& start_of(const ClockTable& table, clockid_t clock) {
    return table.starts.shown[static_cast<std::size_t>(clock)];
}

}  // namespace

void start_clocks() {
    the_table();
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
