// The C library's clock and sleep functions, replaced for the whole process when this library is
// preloaded: a clock read advances the virtual clock by one step, a sleep advances it by the time
// asked for and returns at once. Errors are those the C library gives for the same arguments.
//
// One sleep lasts its time in real time too: the one a thread makes right after a poll for a child
// found it still running (child_waits.h). Such a thread waits for a process that runs in real time,
// as a timed wait waits for a thread (timed_waits.cpp); were its sleeps instant, its own time-out
// would pass before the child could end.
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "c_library.h"
#include "child_waits.h"
#include "clock_table.h"
#include "timespec_conversions.h"
#include "virtual_clock.h"

namespace {

using virtual_time::CLibraryFunction;
using virtual_time::clock_covered;
using virtual_time::clock_read;
using virtual_time::duration_ns;
using virtual_time::kNanosecondsPerSecond;
using virtual_time::read_timespec;
using virtual_time::valid;

constexpr long kNanosecondsPerMicrosecond = 1000;

bool is_alarm(clockid_t clock) {
    return clock == CLOCK_REALTIME_ALARM || clock == CLOCK_BOOTTIME_ALARM;
}

// Whether a sleep on clock advances the virtual clock. The coarse and raw clocks are covered for
// reading, but no sleep can be made on them: those calls, like sleeps on CPU-time clocks and on
// clocks the system lacks, go to the C library, which answers them as it always does.
bool sleeps_virtually(clockid_t clock) {
    return clock_covered(clock) &&
           (clock == CLOCK_REALTIME || clock == CLOCK_MONOTONIC || clock == CLOCK_BOOTTIME ||
            clock == CLOCK_TAI || is_alarm(clock));
}

int c_library_clock_gettime(clockid_t clock, timespec* now) {
    static constinit CLibraryFunction<int(clockid_t, timespec*)> function{"clock_gettime"};
    return function(clock, now);
}

int c_library_clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                              timespec* remain) {
    static constinit CLibraryFunction<int(clockid_t, int, const timespec*, timespec*)> function{
        "clock_nanosleep"};
    return function(clock, flags, request, remain);
}

// Lets duration_ns (not negative) pass in real time when this thread's last wait for a child polled
// one still running, as this file's opening says; a signal ends the pause early.
void pause_after_polling_a_running_child(int64_t duration_ns) {
    if (virtual_time::take_running_child_polled()) {
        const timespec pause = virtual_time::timespec_after(timespec{}, duration_ns);
        c_library_clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
}

// A sleep of duration_ns (not negative).
void sleep_for(int64_t duration_ns) {
    pause_after_polling_a_running_child(duration_ns);
    virtual_time::clock_sleep_for(duration_ns);
}

// A sleep until clock (covered) shows deadline (valid).
void sleep_until(clockid_t clock, const timespec& deadline) {
    pause_after_polling_a_running_child(virtual_time::clock_time_until(clock, deadline));
    virtual_time::clock_sleep_until(clock, deadline);
}

// What the system answers a sleep on an alarm clock: 0 when this process may make one, else its
// error (EPERM without the right to wake the machine). Asked with a deadline long past, so the
// answer comes at once.
int alarm_sleep_refusal(clockid_t clock) {
    const timespec long_past{};
    return c_library_clock_nanosleep(clock, TIMER_ABSTIME, &long_past, nullptr);
}

}  // namespace

// clock_gettime and gettimeofday are declared with their pointers non-null, which would let the
// compiler drop the null checks below; defined under other C++ names, they keep them.
extern "C" int virtual_clock_gettime(clockid_t clock, timespec* now) __asm__("clock_gettime");
extern "C" int virtual_gettimeofday(timeval* now, void* zone) __asm__("gettimeofday");

// The virtual time of a covered clock; CPU-time clocks and unknown ids go to the C library.
int virtual_clock_gettime(clockid_t clock, timespec* now) {
    if (!clock_covered(clock)) {
        return c_library_clock_gettime(clock, now);
    }
    if (now == nullptr) {
        errno = EFAULT;
        return -1;
    }
    *now = clock_read(clock);
    return 0;
}

int virtual_gettimeofday(timeval* now, void* zone) {
    if (zone != nullptr) {  // the system keeps no time zone here: minutes west 0, no DST
        *static_cast<struct timezone*>(zone) = {};
    }
    if (now != nullptr) {
        const timespec time = clock_read(CLOCK_REALTIME);
        now->tv_sec = time.tv_sec;
        now->tv_usec = time.tv_nsec / kNanosecondsPerMicrosecond;
    }
    return 0;
}

extern "C" time_t time(time_t* now) noexcept {
    const time_t seconds = clock_read(CLOCK_REALTIME).tv_sec;
    if (now != nullptr) {
        *now = seconds;
    }
    return seconds;
}

// A remaining time is never written: no sleep is cut short, not even a real one by a signal.
extern "C" int nanosleep(const timespec* request, timespec* /*remain*/) {
    timespec asked{};
    if (!read_timespec(request, asked)) {
        errno = EFAULT;
        return -1;
    }
    if (!valid(asked)) {
        errno = EINVAL;
        return -1;
    }
    sleep_for(duration_ns(asked));
    return 0;
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                               timespec* remain) {
    if (!sleeps_virtually(clock)) {
        return c_library_clock_nanosleep(clock, flags, request, remain);
    }
    timespec asked{};
    if (!read_timespec(request, asked)) {
        return EFAULT;
    }
    if (!valid(asked)) {
        return EINVAL;
    }
    if (is_alarm(clock)) {
        const int refusal = alarm_sleep_refusal(clock);
        if (refusal != 0) {
            return refusal;
        }
    }
    if ((flags & TIMER_ABSTIME) != 0) {
        sleep_until(clock, asked);
    } else {
        sleep_for(duration_ns(asked));
    }
    return 0;
}

extern "C" int usleep(useconds_t microseconds) {
    sleep_for(int64_t{microseconds} * kNanosecondsPerMicrosecond);
    return 0;
}

// Returns 0: the whole sleep has passed.
extern "C" unsigned int sleep(unsigned int seconds) {
    sleep_for(int64_t{seconds} * kNanosecondsPerSecond);
    return 0;
}
