// The virtual-time library preloaded into this test: clocks step by 1 us per read, sleeps advance
// them by exactly what they ask and return at once, bad arguments get the C library's errors.
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clock_reads.h"

namespace {

// A named way to read one clock. Each function must make exactly one read, since the test counts
// the steps.
struct ClockReader {
    const char* name;
    std::function<int64_t()> read_ns;  ///< the clock's time in nanoseconds
};

const ClockReader kReaders[] = {
    {"realtime", [] { return read_ns(CLOCK_REALTIME); }},
    {"realtime_coarse", [] { return read_ns(CLOCK_REALTIME_COARSE); }},
    {"monotonic", [] { return read_ns(CLOCK_MONOTONIC); }},
    {"monotonic_coarse", [] { return read_ns(CLOCK_MONOTONIC_COARSE); }},
    {"monotonic_raw", [] { return read_ns(CLOCK_MONOTONIC_RAW); }},
    {"boottime", [] { return read_ns(CLOCK_BOOTTIME); }},
    {"tai", [] { return read_ns(CLOCK_TAI); }},
    {"gettimeofday",
     [] {
         timeval now{};
         EXPECT_EQ(gettimeofday(&now, nullptr), 0);
         // The microseconds cut off the same remainder from two reads one step apart, so the
         // difference stays exact: 1234567 and 1235567 ns show as 1234 and 1235 us.
         return now.tv_sec * kNanosecondsPerSecond + now.tv_usec * 1000;
     }},
    {"steady_clock",
     [] {
         return std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
     }},
};

TEST_F(VirtualTime, EveryClockReadStepsEveryClockByOneMicrosecond) {
    for (const ClockReader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        const int64_t before = monotonic_ns();
        const int64_t first = reader.read_ns();
        const int64_t second = reader.read_ns();
        EXPECT_EQ(second - first, kStep_ns);
        // The value in before already includes its own step, so what counts is the two reads
        // through the reader and this last one: from 1000 the clock goes to 2000, 3000 and 4000.
        // It holds for readers of other clocks because they all move together.
        EXPECT_EQ(monotonic_ns() - before, 3 * kStep_ns);
    }
    const int64_t before = monotonic_ns();
    const time_t seconds = time(nullptr);
    EXPECT_EQ(seconds, read_ns(CLOCK_REALTIME) / kNanosecondsPerSecond);
    // time() counts as a read like the others: one step for it, one for the realtime read, one for
    // this.
    EXPECT_EQ(monotonic_ns() - before, 3 * kStep_ns);
}

// gettimeofday is declared to take no null time; called through a plain pointer, it can be given
// one, which the system allows.
int (*const kGettimeofday)(timeval*, void*) = gettimeofday;

// time and gettimeofday write what they read where they are given a place, and only there; the
// system keeps no time zone, so gettimeofday's shows none.
TEST_F(VirtualTime, TimeAndGettimeofdayWriteWhereTheyAreGivenAPlace) {
    time_t written = 0;
    const time_t seconds = time(&written);
    EXPECT_EQ(written, seconds);
    struct timezone zone {
        - 1, -1
    };
    timeval now{};
    EXPECT_EQ(gettimeofday(&now, &zone), 0);
    EXPECT_EQ(now.tv_sec, seconds);
    EXPECT_EQ(zone.tz_minuteswest, 0);
    EXPECT_EQ(zone.tz_dsttime, 0);
    zone = {-1, -1};
    EXPECT_EQ(kGettimeofday(nullptr, &zone), 0);
    EXPECT_EQ(zone.tz_minuteswest, 0);
}

// time and gettimeofday cut the real-time clock's time to their unit, as the system's do: read
// half a microsecond before a whole second, they still show the second before, and just after it,
// that second.
TEST_F(VirtualTime, TimeAndGettimeofdayCutTheTimeToTheirUnit) {
    const struct {
        const char* name;
        int64_t (*read_us)();  ///< the time read, in whole microseconds
    } kReads[] = {
        {"gettimeofday",
         [] {
             timeval now{};
             gettimeofday(&now, nullptr);
             return now.tv_sec * int64_t{1000000} + now.tv_usec;
         }},
        {"time", [] { return time(nullptr) * int64_t{1000000}; }},
    };
    for (const auto& read : kReads) {
        SCOPED_TRACE(read.name);
        const time_t second = static_cast<time_t>(read_ns(CLOCK_REALTIME) / kNanosecondsPerSecond);
        // The read itself steps the clock by a microsecond, to 500 ns before second + 2.
        const timespec before_the_read{second + 1, kNanosecondsPerSecond - kStep_ns - 500};
        ASSERT_EQ(clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &before_the_read, nullptr), 0);
        const int64_t read_us = read.read_us();
        EXPECT_LT(read_us, (second + 2) * int64_t{1000000});
        EXPECT_GE(read_us, (second + 1) * int64_t{1000000});
        // And read just after the whole second, they show it.
        const timespec whole_second{second + 2, 0};
        ASSERT_EQ(clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &whole_second, nullptr), 0);
        EXPECT_GE(read.read_us(), (second + 2) * int64_t{1000000});
    }
}

// A read that brings a clock to a whole second shows that second, not the one before.
TEST_F(VirtualTime, AReadThatReachesAWholeSecondShowsIt) {
    for (const clockid_t clock : {CLOCK_REALTIME, CLOCK_MONOTONIC}) {
        SCOPED_TRACE("clock " + std::to_string(clock));
        const time_t second = static_cast<time_t>(read_ns(clock) / kNanosecondsPerSecond) + 2;
        const timespec a_step_before{second - 1, kNanosecondsPerSecond - kStep_ns};
        ASSERT_EQ(clock_nanosleep(clock, TIMER_ABSTIME, &a_step_before, nullptr), 0);
        EXPECT_EQ(read_ns(clock), second * kNanosecondsPerSecond);
    }
}

// The clocks started from their real values, so the distances between them are the real ones.
TEST_F(VirtualTime, ClocksStartFromTheirRealValues) {
    // Offsets are compared, not times, because earlier sleeps may have moved the virtual clocks
    // far from the system's. They move together, so the distance between them stays. The tolerance
    // of a second covers what passes between the reads.
    const int64_t virtual_offset = read_ns(CLOCK_REALTIME) - monotonic_ns();
    const int64_t system_offset = system_read_ns(CLOCK_REALTIME) - system_read_ns(CLOCK_MONOTONIC);
    EXPECT_NEAR(static_cast<double>(virtual_offset), static_cast<double>(system_offset),
                static_cast<double>(kNanosecondsPerSecond));
}

TEST_F(VirtualTime, CpuTimeClocksStayRealAndDoNotStepTheClock) {
    const int64_t before = monotonic_ns();
    timespec cpu{};
    EXPECT_EQ(clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu), 0);
    EXPECT_EQ(clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu), 0);
    EXPECT_GT(nanoseconds(cpu), 0);
    // The single step is that of this read, so the two CPU clock reads added none.
    EXPECT_EQ(monotonic_ns() - before, kStep_ns);
}

// The time in asked_ns must be the one the function sleeps, as the test compares the clock's
// advance with it.
struct Sleep {
    const char* name;
    int64_t asked_ns;
    std::function<int()> sleep;  ///< returns the call's result: 0 for success
};

const Sleep kSleeps[] = {
    {"nanosleep", 2 * kNanosecondsPerSecond + 500,
     [] {
         // The extra 500 ns are half a step, so a sleep rounded to whole microseconds would show.
         const timespec asked = timespec_of(2 * kNanosecondsPerSecond + 500);
         return nanosleep(&asked, nullptr);
     }},
    {"clock_nanosleep_monotonic", 50000000,
     [] {
         const timespec asked = timespec_of(50000000);
         return clock_nanosleep(CLOCK_MONOTONIC, 0, &asked, nullptr);
     }},
    {"clock_nanosleep_realtime", 7 * kNanosecondsPerSecond,
     [] {
         const timespec asked = timespec_of(7 * kNanosecondsPerSecond);
         return clock_nanosleep(CLOCK_REALTIME, 0, &asked, nullptr);
     }},
    {"usleep", 1500250 * 1000LL, [] { return usleep(1500250); }},
    {"usleep past 2^32 ns", 5000250 * 1000LL, [] { return usleep(5000250); }},
    {"sleep", 3600 * kNanosecondsPerSecond, [] { return static_cast<int>(sleep(3600)); }},
    {"sleep_for", 250000,
     [] {
         std::this_thread::sleep_for(std::chrono::microseconds(250));
         return 0;
     }},
    {"zero", 0,
     [] {
         const timespec asked{};
         return nanosleep(&asked, nullptr);
     }},
};

TEST_F(VirtualTime, RelativeSleepsAdvanceByExactlyTheTimeAsked) {
    for (const Sleep& sleep : kSleeps) {
        SCOPED_TRACE(sleep.name);
        const int64_t before = monotonic_ns();
        EXPECT_EQ(sleep.sleep(), 0);
        // The step is that of the closing read. For the first row the difference is 2000000500 +
        // 1000 ns.
        EXPECT_EQ(monotonic_ns() - before, sleep.asked_ns + kStep_ns);
    }
}

TEST_F(VirtualTime, AbsoluteSleepsAdvanceToTheirDeadline) {
    for (const clockid_t clock : {CLOCK_MONOTONIC, CLOCK_REALTIME, CLOCK_BOOTTIME, CLOCK_TAI}) {
        SCOPED_TRACE("clock " + std::to_string(clock));
        const int64_t deadline_ns = read_ns(clock) + 5 * kNanosecondsPerSecond + 123;
        const timespec deadline = timespec_of(deadline_ns);
        EXPECT_EQ(clock_nanosleep(clock, TIMER_ABSTIME, &deadline, nullptr), 0);
        EXPECT_EQ(read_ns(clock), deadline_ns + kStep_ns);
    }
}

// Other threads step the clock between an absolute sleep's look at it and its step to the
// deadline: the sleep must still end with the clock there.
TEST_F(VirtualTime, AbsoluteSleepsReachTheirDeadlineWhileOtherThreadsRead) {
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&done] {
            while (!done.load(std::memory_order_relaxed)) {
                monotonic_ns();
            }
        });
    }
    int early = 0;
    for (int sleep = 0; sleep < 20000; ++sleep) {
        const int64_t deadline_ns = monotonic_ns() + kNanosecondsPerSecond / 1000;
        const timespec deadline = timespec_of(deadline_ns);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        early += monotonic_ns() <= deadline_ns ? 1 : 0;
    }
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(early, 0) << "absolute sleeps that ended before their deadline";
}

// Threads that sleep to one deadline at once, as the workers of a periodic task do, leave the
// clock at that deadline, not a period past it for each of them. (Many rounds, so that sleeps
// overlap in all their steps.)
TEST_F(VirtualTime, ThreadsSleepingToOneDeadlineAtOnceLeaveTheClockThere) {
    constexpr int kSleepers = 4;
    constexpr int kRounds = 20000;
    constexpr int64_t kPeriod_ns = kNanosecondsPerSecond / 1000;
    std::barrier start(kSleepers + 1);
    std::barrier end(kSleepers + 1);
    std::atomic<int64_t> deadline_ns{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < kSleepers; ++i) {
        sleepers.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                const timespec deadline = timespec_of(deadline_ns);
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
                end.arrive_and_wait();
            }
        });
    }
    int late = 0;
    for (int round = 0; round < kRounds; ++round) {
        deadline_ns = monotonic_ns() + kPeriod_ns;
        start.arrive_and_wait();
        end.arrive_and_wait();
        late += monotonic_ns() - deadline_ns >= kPeriod_ns / 2 ? 1 : 0;
    }
    for (std::thread& sleeper : sleepers) {
        sleeper.join();
    }
    EXPECT_EQ(late, 0) << "rounds that left the clock past the deadline";
}

TEST_F(VirtualTime, DeadlineAlreadyPastDoesNotAdvance) {
    // The first case is the edge: a deadline equal to the time just read counts as past. The
    // others lie one step and 10 s back, and must not turn the clock back either.
    for (const int64_t before_now_ns : {int64_t{0}, kStep_ns, 10 * kNanosecondsPerSecond}) {
        SCOPED_TRACE(before_now_ns);
        const int64_t now_ns = monotonic_ns();
        const timespec deadline = timespec_of(now_ns - before_now_ns);
        EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr), 0);
        EXPECT_EQ(monotonic_ns(), now_ns + kStep_ns);
    }
}

// The reads of a loop polling the steady clock for 10 ms, at most twice the 9999 it takes.
int reads_polling_10_ms() {
    const auto start = std::chrono::steady_clock::now();
    int reads = 0;
    // Read k shows start + k us, so the 10000th shows exactly 10 ms and ends the loop after 9999
    // counts. If the clock stood still, the second condition would end it at 19998, which the
    // caller can tell from 9999.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(10) &&
           reads < 2 * 9999) {
        ++reads;
    }
    return reads;
}

struct LongSleep {
    const char* name;
    std::function<void()> sleep;  ///< sleeps past the end of the clock's range
};

// The nanosecond part is the largest valid one, so the call is not refused with EINVAL. With a
// 64-bit time_t the whole time is far too long for int64_t nanoseconds.
timespec longest_time() {
    return timespec{std::numeric_limits<time_t>::max(), kNanosecondsPerSecond - 1};
}

const LongSleep kLongSleeps[] = {
    {"nanosleep_longest",
     [] {
         const timespec asked = longest_time();
         nanosleep(&asked, nullptr);
     }},
    {"absolute_monotonic_far_future",
     [] {
         const timespec deadline = longest_time();
         clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
     }},
    {"absolute_realtime_far_future",
     [] {
         const timespec deadline = longest_time();
         clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &deadline, nullptr);
     }},
    {"three_longest_sleeps",
     [] {
         // Each call asks for 4294967295 s, about 136 years, while int64_t nanoseconds hold about
         // 292. So the end of the range is reached by adding up sleeps, each of which fits by
         // itself.
         for (int i = 0; i < 3; ++i) {
             sleep(UINT_MAX);
         }
     }},
};

// Run in a child process, as it uses up the clock's range: exits 0 when the sleep took the clock
// a century or more on and left it where sleeps end (a further sleep does not move it), and reads
// still step it.
[[noreturn]] void sleep_past_the_range_then_poll(const LongSleep& long_sleep) {
    // About 3.15e18 ns, which still fits int64_t, whose largest value is about 9.22e18.
    constexpr int64_t kCentury_ns = int64_t{100} * 365 * 86400 * kNanosecondsPerSecond;
    const int64_t start_ns = monotonic_ns();
    long_sleep.sleep();
    const int64_t slept_ns = monotonic_ns() - start_ns;
    sleep(1);
    // At the end of the range sleep(1) must add nothing, which leaves the 1000 ns of this read. A
    // clock with room left would show a second more.
    const int64_t further_ns = monotonic_ns() - start_ns - slept_ns;
    const int reads = reads_polling_10_ms();
    std::fprintf(stderr, "slept %lld ns, a further sleep %lld ns, polling reads %d\n",
                 static_cast<long long>(slept_ns), static_cast<long long>(further_ns), reads);
    // The exit code is all that the parent checks, so the three conditions are folded into it; the
    // line printed above tells which one failed.
    std::exit(slept_ns > kCentury_ns && further_ns == kStep_ns && reads == 9999 ? 0 : 1);
}

TEST_F(VirtualTime, ReadsStillStepTheClockAfterASleepPastItsRange) {
    for (const LongSleep& long_sleep : kLongSleeps) {
        SCOPED_TRACE(long_sleep.name);
        // Each row gets a child process of its own, so it starts with the clock's range unspent,
        // and the clock of this process stays usable for the other tests.
        EXPECT_EXIT(sleep_past_the_range_then_poll(long_sleep), ::testing::ExitedWithCode(0), "");
    }
}

struct BadCall {
    const char* name;
    std::function<int()> call;  ///< returns the error number: errno, or clock_nanosleep's result
    int error;
};

// clock_gettime is declared to take no null pointer; called through a plain pointer, it can be
// given one to show what it then answers.
int (*const kClockGettime)(clockid_t, timespec*) = clock_gettime;

// errno after a call that must return -1.
int errno_of(int result) {
    // A call that wrongly succeeds gives 0 here, which matches no row of the table, as each
    // expects an error.
    return result == -1 ? errno : 0;
}

int nanosleep_error(const timespec& asked) {
    return errno_of(nanosleep(&asked, nullptr));
}

int clock_nanosleep_error(clockid_t clock, int flags, const timespec& asked) {
    // clock_nanosleep returns its error number directly, so errno plays no part.
    return clock_nanosleep(clock, flags, &asked, nullptr);
}

// An address no process can read, where a time argument is expected.
const timespec* const kUnreadable = reinterpret_cast<const timespec*>(uintptr_t{0x10});

const BadCall kBadCalls[] = {
    {"nanosleep_null", [] { return errno_of(nanosleep(nullptr, nullptr)); }, EFAULT},
    {"nanosleep_unreadable", [] { return errno_of(nanosleep(kUnreadable, nullptr)); }, EFAULT},
    {"clock_nanosleep_unreadable",
     [] { return clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, kUnreadable, nullptr); }, EFAULT},
    {"nanosleep_nsec_too_large",
     [] {
         return nanosleep_error({0, kNanosecondsPerSecond});
     },
     EINVAL},
    {"nanosleep_nsec_negative",
     [] {
         return nanosleep_error({0, -1});
     },
     EINVAL},
    {"nanosleep_sec_negative",
     [] {
         return nanosleep_error({-1, 0});
     },
     EINVAL},
    {"clock_nanosleep_null", [] { return clock_nanosleep(CLOCK_MONOTONIC, 0, nullptr, nullptr); },
     EFAULT},
    {"clock_nanosleep_nsec_too_large",
     [] {
         return clock_nanosleep_error(CLOCK_MONOTONIC, 0, {1, kNanosecondsPerSecond});
     },
     EINVAL},
    {"clock_nanosleep_absolute_sec_negative",
     [] {
         return clock_nanosleep_error(CLOCK_REALTIME, TIMER_ABSTIME, {-1, 0});
     },
     EINVAL},
    {"clock_nanosleep_raw_clock",
     [] {
         return clock_nanosleep_error(CLOCK_MONOTONIC_RAW, 0, {1, 0});
     },
     ENOTSUP},
    {"clock_nanosleep_thread_cpu_clock",
     [] {
         return clock_nanosleep_error(CLOCK_THREAD_CPUTIME_ID, 0, {1, 0});
     },
     EINVAL},
    {"clock_nanosleep_unknown_clock",
     [] {
         return clock_nanosleep_error(99, 0, {1, 0});
     },
     EINVAL},
    {"clock_gettime_null", [] { return errno_of(kClockGettime(CLOCK_MONOTONIC, nullptr)); },
     EFAULT},
    {"clock_gettime_unknown_clock",
     [] {
         timespec now{};
         return errno_of(clock_gettime(99, &now));
     },
     EINVAL},
    {"clock_gettime_unknown_clock_null", [] { return errno_of(kClockGettime(99, nullptr)); },
     EINVAL},
};

TEST_F(VirtualTime, BadArgumentsGetTheErrorsOfTheCLibraryAndDoNotAdvance) {
    for (const BadCall& bad : kBadCalls) {
        SCOPED_TRACE(bad.name);
        const int64_t before = monotonic_ns();
        // Cleared so that an error left by an earlier row cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(bad.call(), bad.error);
        // One step, that of this read: a refused sleep moves nothing, and a refused clock_gettime
        // does not count as a read.
        EXPECT_EQ(monotonic_ns() - before, kStep_ns);
    }
}

// A sleep on a CPU-time clock is the C library's: to a deadline already passed, it ends at once.
TEST_F(VirtualTime, AnAbsoluteSleepOnACpuTimeClockEndsAtItsDeadline) {
    timespec used{};
    ASSERT_EQ(clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used), 0);
    EXPECT_EQ(clock_nanosleep(CLOCK_PROCESS_CPUTIME_ID, TIMER_ABSTIME, &used, nullptr), 0);
}

void ignore_signal(int /*signal*/) {}

// Cut short by a signal, a sleep on a CPU-time clock says how much of it was left. (The process
// uses next to no CPU time while it sleeps; the signal is sent until the sleep has ended, in case
// one comes before it begins.)
TEST_F(VirtualTime, ASleepOnACpuTimeClockCutShortWritesTheTimeLeft) {
    struct sigaction handler {};
    handler.sa_handler = ignore_signal;
    struct sigaction before {};
    sigaction(SIGUSR1, &handler, &before);
    const pthread_t sleeper = pthread_self();
    std::atomic<bool> slept{false};
    std::thread signaller([&] {
        const timespec pause = timespec_of(20000000);
        while (!slept) {
            syscall(SYS_nanosleep, &pause, nullptr);
            pthread_kill(sleeper, SIGUSR1);
        }
    });
    const timespec hour{3600, 0};
    timespec left{};
    EXPECT_EQ(clock_nanosleep(CLOCK_PROCESS_CPUTIME_ID, 0, &hour, &left), EINTR);
    slept = true;
    signaller.join();
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_GT(left.tv_sec, 3500);
}

// The alarm clocks exist only where the machine has a wake-up timer, and a sleep on one needs the
// right to wake the machine: the virtual clock answers as the system itself does.
TEST_F(VirtualTime, AlarmClocksAnswerAsTheSystemDoes) {
    const struct {
        clockid_t alarm;
        clockid_t base;  ///< the clock the alarm clock shows
    } kAlarms[] = {{CLOCK_REALTIME_ALARM, CLOCK_REALTIME}, {CLOCK_BOOTTIME_ALARM, CLOCK_BOOTTIME}};
    for (const auto& alarm : kAlarms) {
        SCOPED_TRACE("clock " + std::to_string(alarm.alarm));
        timespec system_now{};
        errno = 0;
        const long system_read = syscall(SYS_clock_gettime, alarm.alarm, &system_now);
        // Saved at once, before another call can change errno.
        const int system_read_error = errno;
        // Time zero as an absolute deadline is long past, so the real sleep below returns at once
        // and tells whether this process may sleep on the alarm clock.
        const timespec long_past{};
        const long system_sleep =
            syscall(SYS_clock_nanosleep, alarm.alarm, TIMER_ABSTIME, &long_past, nullptr);
        // The raw call returns -1 and sets errno, while clock_nanosleep returns the number; this
        // brings the two to one form for the comparison.
        const int system_sleep_error = system_sleep == 0 ? 0 : errno;

        timespec now{};
        errno = 0;
        EXPECT_EQ(clock_gettime(alarm.alarm, &now), system_read);
        // errno was cleared before both reads, so it is compared on success as well as on failure.
        EXPECT_EQ(errno, system_read_error);
        if (system_read == 0) {
            EXPECT_NEAR(static_cast<double>(nanoseconds(now)),
                        static_cast<double>(read_ns(alarm.base)), 1e6);
        }

        const int64_t before_ns = monotonic_ns();
        const timespec in_a_second = timespec_of(read_ns(alarm.base) + kNanosecondsPerSecond);
        EXPECT_EQ(clock_nanosleep(alarm.alarm, TIMER_ABSTIME, &in_a_second, nullptr),
                  system_sleep_error);
        const int64_t moved_ns = monotonic_ns() - before_ns;
        if (system_sleep_error == 0) {
            // The read of the base clock and the closing read add a step each: 1000002000 ns in
            // all, well within the tolerance of 1 ms.
            EXPECT_NEAR(static_cast<double>(moved_ns), 1e9, 1e6);
        } else {
            // After a refused sleep those two steps are all that is left.
            EXPECT_EQ(moved_ns, 2 * kStep_ns);
        }
    }
}

}  // namespace
