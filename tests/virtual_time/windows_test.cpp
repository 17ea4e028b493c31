// The virtual-time library loaded into this test by the launcher: every Windows clock steps by 1 us
// per read from its real value, sleeps advance by exactly what they ask and return at once, waits
// that time out advance by their time-out, and QueryPerformanceFrequency stays real.
#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "windows_clock_reads.h"

extern "C" NTSTATUS NTAPI NtQuerySystemTime(LARGE_INTEGER* time);
extern "C" ULONG NTAPI NtGetTickCount();

namespace {

int64_t file_time_100ns(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

int64_t file_time_ns(const FILETIME& time) {
    return file_time_100ns(time) * 100;
}

struct ClockReader {
    const char* name;
    std::function<int64_t()> read_ns;  ///< the clock's time in nanoseconds
    int64_t resolution_ns;             ///< how finely it shows time
    bool wraps = false;  ///< whether it wraps at 2^32 ms, as it does without the library
};

int64_t system_time_ns(const SYSTEMTIME& time) {
    FILETIME file_time;
    EXPECT_TRUE(SystemTimeToFileTime(&time, &file_time));
    return file_time_ns(file_time);
}

// A clock function of kernel32.dll or kernelbase.dll that newer systems have, or null.
template <typename Function>
Function* system_function(const char* name) {
    for (const char* module : {"kernel32.dll", "kernelbase.dll"}) {
        if (FARPROC found = GetProcAddress(GetModuleHandleA(module), name)) {
            return reinterpret_cast<Function*>(reinterpret_cast<void*>(found));
        }
    }
    return nullptr;
}

using InterruptTime = void WINAPI(ULONGLONG*);

// The interrupt-time clocks the system has, in 100 ns ticks.
std::vector<ClockReader> interrupt_time_readers() {
    std::vector<ClockReader> readers;
    for (const char* name : {"QueryInterruptTime", "QueryInterruptTimePrecise",
                             "QueryUnbiasedInterruptTime", "QueryUnbiasedInterruptTimePrecise"}) {
        if (InterruptTime* query = system_function<InterruptTime>(name)) {
            readers.push_back({name,
                               [query] {
                                   ULONGLONG now = 0;
                                   query(&now);
                                   return static_cast<int64_t>(now) * 100;
                               },
                               100});
        }
    }
    return readers;
}

const ClockReader kReaders[] = {
    {"QueryPerformanceCounter", counter_ns, 100},
    {"GetSystemTimeAsFileTime",
     [] {
         FILETIME now;
         GetSystemTimeAsFileTime(&now);
         return file_time_ns(now);
     },
     100},
    {"GetSystemTimePreciseAsFileTime",
     [] {
         FILETIME now;
         GetSystemTimePreciseAsFileTime(&now);
         return file_time_ns(now);
     },
     100},
    {"GetSystemTime",
     [] {
         SYSTEMTIME now;
         GetSystemTime(&now);
         return system_time_ns(now);
     },
     kNanosecondsPerMillisecond},
    {"GetLocalTime",
     [] {
         SYSTEMTIME now;
         GetLocalTime(&now);
         return system_time_ns(now);
     },
     kNanosecondsPerMillisecond},
    {"GetTickCount", [] { return int64_t{GetTickCount()} * kNanosecondsPerMillisecond; },
     kNanosecondsPerMillisecond, true},
    {"GetTickCount64",
     [] { return static_cast<int64_t>(GetTickCount64()) * kNanosecondsPerMillisecond; },
     kNanosecondsPerMillisecond},
    // The multimedia library is loaded only now, after the virtual-time library started.
    {"timeGetTime",
     [] {
         using TimeGetTime = DWORD(WINAPI*)();
         static const auto time_get_time = reinterpret_cast<TimeGetTime>(
             reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("winmm.dll"), "timeGetTime")));
         return int64_t{time_get_time()} * kNanosecondsPerMillisecond;
     },
     kNanosecondsPerMillisecond, true},
    {"steady_clock",
     [] {
         return std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
     },
     1},
    {"system_clock",
     [] {
         return std::chrono::system_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
     },
     100},
};

// Two reads 1 us apart show that; a millisecond clock's two reads 5 ms apart show 5 ms, or 6 when
// they straddle a further millisecond's start.
TEST_F(VirtualTime, EveryClockReadStepsEveryClockByOneMicrosecond) {
    std::vector<ClockReader> readers(std::begin(kReaders), std::end(kReaders));
    for (const ClockReader& reader : interrupt_time_readers()) {
        readers.push_back(reader);
    }
    for (const ClockReader& reader : readers) {
        SCOPED_TRACE(reader.name);
        reader.read_ns();  // a first read, that of a library loaded now included
        const int64_t before = counter_ns();
        const int64_t first = reader.read_ns();
        const int64_t second = reader.read_ns();
        EXPECT_EQ(counter_ns() - before, 3 * kStep_ns);
        if (reader.resolution_ns < kStep_ns) {
            EXPECT_EQ(second - first, kStep_ns);
        } else {
            Sleep(5);
            const int64_t later = reader.read_ns() - second;
            EXPECT_TRUE(later == 5 * kNanosecondsPerMillisecond ||
                        later == 6 * kNanosecondsPerMillisecond)
                << later;
        }
    }
}

// The system's interrupt time, in 100 ns ticks, where every process may read it: the shared user
// page's KSYSTEM_TIME at 0x7FFE0008 (low part, then the high part twice, written in the reverse
// order), past the library, which replaces the functions that read it.
uint64_t real_interrupt_time() {
    const volatile auto* time = reinterpret_cast<const volatile uint32_t*>(0x7FFE0008);
    for (;;) {
        const uint32_t high = time[1];
        const uint32_t low = time[0];
        if (high == time[2]) {
            return (uint64_t{high} << 32) | low;
        }
    }
}

// The clocks start from the real ones as the library loads, before the test's first line: each lies
// between its real value when the process was created and its real value now, however slowly the
// process came up. The Linux launcher's hand-off of its clocks in the environment (set for this
// test) is not this library's, which leaves it there as it is.
TEST_F(VirtualTime, ClocksStartFromTheirRealValuesAndTheFrequencyStaysReal) {
    char hand_off[256] = "";
    GetEnvironmentVariableA("QZTM6150_VIRTUAL_CLOCK", hand_off, sizeof hand_off);
    EXPECT_STREQ(hand_off, LINUX_HAND_OFF);
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
    LARGE_INTEGER real_counter;
    LARGE_INTEGER real_frequency;
    NtQueryPerformanceCounter(&real_counter, &real_frequency);
    LARGE_INTEGER real_time;
    NtQuerySystemTime(&real_time);
    const int64_t since_creation_100ns = real_time.QuadPart - file_time_100ns(created);
    ASSERT_GE(since_creation_100ns, 0);
    // The reads before this one step the clocks by a microsecond each: far less than this.
    const int64_t kReadsSlack_100ns = 10000;

    EXPECT_EQ(frequency(), real_frequency.QuadPart);
    const auto counts = [&](int64_t time_100ns) {
        return time_100ns * real_frequency.QuadPart / 10000000;
    };
    EXPECT_GE(counter(), real_counter.QuadPart - counts(since_creation_100ns));
    EXPECT_LE(counter(), real_counter.QuadPart + counts(kReadsSlack_100ns));
    // GetTickCount is the tick count's low 32 bits, read a microsecond later; the tick count is the
    // system's, which counts on in whole milliseconds.
    const ULONGLONG ticks = GetTickCount64();
    EXPECT_LE(GetTickCount() - static_cast<DWORD>(ticks), 1u);
    const auto ticks_behind = static_cast<int32_t>(NtGetTickCount() - static_cast<DWORD>(ticks));
    EXPECT_GE(ticks_behind, -1);
    EXPECT_LE(ticks_behind, since_creation_100ns / 10000 + 1);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    EXPECT_GE(file_time_100ns(now), file_time_100ns(created));
    EXPECT_LE(file_time_100ns(now), real_time.QuadPart + kReadsSlack_100ns);
    // The system updates the interrupt time in its page now and then: a second more either way.
    const int64_t kPageSlack_100ns = 10000000;
    ULONGLONG interrupt_time = 0;
    EXPECT_TRUE(QueryUnbiasedInterruptTime(&interrupt_time));
    const auto real_interrupt = static_cast<int64_t>(real_interrupt_time());
    EXPECT_GE(static_cast<int64_t>(interrupt_time),
              real_interrupt - since_creation_100ns - kPageSlack_100ns);
    EXPECT_LE(static_cast<int64_t>(interrupt_time), real_interrupt + kPageSlack_100ns);
}

struct Sleep {
    const char* name;
    int64_t advance_ns;            ///< how far the sleep moves the clock
    std::function<DWORD()> sleep;  ///< returns the call's result
};

// An event no one sets, for waits that can only time out.
HANDLE unset_event() {
    static const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event;
}

const Sleep kSleeps[] = {
    {"Sleep", 1500 * kNanosecondsPerMillisecond,
     [] {
         ::Sleep(1500);
         return DWORD{0};
     }},
    {"Sleep_zero", 0,
     [] {
         ::Sleep(0);
         return DWORD{0};
     }},
    {"SleepEx", 3600000 * kNanosecondsPerMillisecond, [] { return SleepEx(3600000, FALSE); }},
    // The longest short of INFINITE, some 49.7 days.
    {"Sleep_longest", int64_t{INFINITE - 1} * kNanosecondsPerMillisecond,
     [] {
         ::Sleep(INFINITE - 1);
         return DWORD{0};
     }},
    {"SleepEx_alertable", 250 * kNanosecondsPerMillisecond, [] { return SleepEx(250, TRUE); }},
    {"WaitForSingleObject_timing_out", 40 * kNanosecondsPerMillisecond,
     [] { return WaitForSingleObject(unset_event(), 40) == WAIT_TIMEOUT ? 0u : 1u; }},
    {"WaitForSingleObjectEx_timing_out", 3 * kNanosecondsPerMillisecond,
     [] { return WaitForSingleObjectEx(unset_event(), 3, TRUE) == WAIT_TIMEOUT ? 0u : 1u; }},
    // The C runtime's sleep_for reads the system time, then waits on an event of its own in whole
    // milliseconds until the tick count, read before and after, shows them passed: 3 reads.
    {"sleep_for", 7 * kNanosecondsPerMillisecond + 3 * kStep_ns,
     [] {
         std::this_thread::sleep_for(std::chrono::milliseconds(7));
         return DWORD{0};
     }},
    // Under a millisecond it only reads the system time.
    {"sleep_for_under_a_millisecond", kStep_ns,
     [] {
         std::this_thread::sleep_for(std::chrono::microseconds(250));
         return DWORD{0};
     }},
};

TEST_F(VirtualTime, SleepsAdvanceByExactlyTheTimeAsked) {
    for (const Sleep& sleep : kSleeps) {
        SCOPED_TRACE(sleep.name);
        const int64_t before = counter_ns();
        EXPECT_EQ(sleep.sleep(), 0u);
        EXPECT_EQ(counter_ns() - before, sleep.advance_ns + kStep_ns);
    }
}

int queued_calls = 0;

void CALLBACK count_call(ULONG_PTR /*argument*/) {
    ++queued_calls;
}

// A wait on an object that is set ends with it at once; an alertable sleep or wait runs the
// thread's queued calls first and ends with them: none moves the clock.
TEST_F(VirtualTime, WaitsEndedOtherwiseDoNotAdvance) {
    const HANDLE set = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    const int64_t before = counter_ns();
    EXPECT_EQ(WaitForSingleObject(set, 10000), WAIT_OBJECT_0);
    ASSERT_NE(QueueUserAPC(count_call, GetCurrentThread(), 0), 0u);
    EXPECT_EQ(SleepEx(10000, TRUE), static_cast<DWORD>(WAIT_IO_COMPLETION));
    EXPECT_EQ(queued_calls, 1);
    ASSERT_NE(QueueUserAPC(count_call, GetCurrentThread(), 0), 0u);
    EXPECT_EQ(WaitForSingleObjectEx(unset_event(), 10000, TRUE),
              static_cast<DWORD>(WAIT_IO_COMPLETION));
    EXPECT_EQ(queued_calls, 2);
    ASSERT_NE(QueueUserAPC(count_call, GetCurrentThread(), 0), 0u);
    EXPECT_EQ(SignalObjectAndWait(set, unset_event(), 10000, TRUE),
              static_cast<DWORD>(WAIT_IO_COMPLETION));
    EXPECT_EQ(queued_calls, 3);
    EXPECT_EQ(counter_ns() - before, kStep_ns);
    CloseHandle(set);
}

// The waits and sleeps that are not alertable leave the thread's queued calls queued and time out
// as if there were none.
struct NonAlertableWait {
    const char* name;
    std::function<DWORD()> wait;  ///< returns the call's result, which must be WAIT_TIMEOUT
};

const NonAlertableWait kNonAlertableWaits[] = {
    {"WaitForSingleObject", [] { return WaitForSingleObject(unset_event(), 0); }},
    {"WaitForSingleObjectEx", [] { return WaitForSingleObjectEx(unset_event(), 0, FALSE); }},
    {"WaitForMultipleObjects",
     [] {
         const HANDLE handle = unset_event();
         return WaitForMultipleObjects(1, &handle, FALSE, 0);
     }},
    {"WaitForMultipleObjects_all",
     [] {
         const HANDLE handle = unset_event();
         return WaitForMultipleObjects(1, &handle, TRUE, 0);
     }},
    {"SignalObjectAndWait",
     [] {
         const HANDLE signalled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
         const DWORD result = SignalObjectAndWait(signalled, unset_event(), 0, FALSE);
         CloseHandle(signalled);
         return result;
     }},
    {"Sleep",
     [] {
         ::Sleep(0);
         return static_cast<DWORD>(WAIT_TIMEOUT);
     }},
    {"SleepEx", [] { return SleepEx(0, FALSE) == 0 ? static_cast<DWORD>(WAIT_TIMEOUT) : 1u; }},
};

TEST_F(VirtualTime, WaitsThatAreNotAlertableLeaveQueuedCallsQueued) {
    for (const NonAlertableWait& wait : kNonAlertableWaits) {
        SCOPED_TRACE(wait.name);
        const int before = queued_calls;
        ASSERT_NE(QueueUserAPC(count_call, GetCurrentThread(), 0), 0u);
        EXPECT_EQ(wait.wait(), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(queued_calls, before);
        EXPECT_EQ(SleepEx(0, TRUE), static_cast<DWORD>(WAIT_IO_COMPLETION));
        EXPECT_EQ(queued_calls, before + 1);
    }
}

// An alertable sleep or wait without end waits, for real, until another thread queues it a call.
struct EndlessAlertableWait {
    const char* name;
    std::function<DWORD()> wait;  ///< returns the call's result
};

const EndlessAlertableWait kEndlessAlertableWaits[] = {
    {"SleepEx", [] { return SleepEx(INFINITE, TRUE); }},
    {"WaitForSingleObjectEx", [] { return WaitForSingleObjectEx(unset_event(), INFINITE, TRUE); }},
    {"WaitForMultipleObjectsEx",
     [] {
         const HANDLE handle = unset_event();
         return WaitForMultipleObjectsEx(1, &handle, FALSE, INFINITE, TRUE);
     }},
    {"SignalObjectAndWait",
     [] {
         const HANDLE signalled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
         const DWORD result = SignalObjectAndWait(signalled, unset_event(), INFINITE, TRUE);
         CloseHandle(signalled);
         return result;
     }},
};

TEST_F(VirtualTime, EndlessAlertableWaitsEndWithACallQueuedByAnotherThread) {
    HANDLE own = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own,
                                0, FALSE, DUPLICATE_SAME_ACCESS));
    for (const EndlessAlertableWait& wait : kEndlessAlertableWaits) {
        SCOPED_TRACE(wait.name);
        const int before = queued_calls;
        std::thread queuer([own] {
            real_sleep_ms(50);
            QueueUserAPC(count_call, own, 0);
        });
        EXPECT_EQ(wait.wait(), static_cast<DWORD>(WAIT_IO_COMPLETION));
        EXPECT_EQ(queued_calls, before + 1);
        queuer.join();
    }
    CloseHandle(own);
}

std::atomic<bool> endless_sleep_begun{false};

DWORD WINAPI sleep_endlessly(void* /*unused*/) {
    endless_sleep_begun = true;
    ::Sleep(INFINITE);
    return 0;
}

// A sleep without end, not alertable, waits for ever: it neither ends nor moves the clock, and a
// call queued to its thread stays queued. (A sleep that ended would end at once: a tenth of a
// second of real time is far more than it needs.)
TEST_F(VirtualTime, EndlessSleepWaitsForEver) {
    const int64_t before = counter_ns();
    const HANDLE thread = CreateThread(nullptr, 0, sleep_endlessly, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    while (!endless_sleep_begun) {
        real_sleep_ms(1);
    }
    const int calls_before = queued_calls;
    ASSERT_NE(QueueUserAPC(count_call, thread, 0), 0u);
    real_sleep_ms(100);
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(queued_calls, calls_before);
    EXPECT_LT(counter_ns() - before, kNanosecondsPerMillisecond);
    TerminateThread(thread, 0);
    CloseHandle(thread);
}

// GetTickCount stays the tick count's low 32 bits as the tick count passes 2^31 and 2^32 ms: after
// each of three sleeps of 30 days, 90 days in all.
TEST_F(VirtualTime, GetTickCountIsTheTickCountsLow32BitsThroughMonthsOfSleep) {
    constexpr DWORD kThirtyDays_ms = 30u * 24 * 3600 * 1000;
    for (int month = 1; month <= 3; ++month) {
        SCOPED_TRACE(month);
        ::Sleep(kThirtyDays_ms);
        const ULONGLONG ticks = GetTickCount64();
        EXPECT_LE(GetTickCount() - static_cast<DWORD>(ticks), 1u);
    }
}

// The local and the system time show a long sleep, as the file time does, and lie the time zone's
// bias apart (nine hours: the test runs in Tokyo's, which keeps no summer time).
TEST_F(VirtualTime, LocalAndSystemTimeFollowALongSleep) {
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformation(&zone);
    const int64_t bias_ns = int64_t{zone.Bias} * 60 * kNanosecondsPerSecond;
    constexpr DWORD kTwoHours_ms = 2 * 3600 * 1000;
    SYSTEMTIME local_before;
    SYSTEMTIME system_before;
    GetLocalTime(&local_before);
    GetSystemTime(&system_before);
    ::Sleep(kTwoHours_ms);
    SYSTEMTIME local_after;
    SYSTEMTIME system_after;
    GetLocalTime(&local_after);
    GetSystemTime(&system_after);
    EXPECT_NEAR(static_cast<double>(system_time_ns(local_before) - system_time_ns(system_before)),
                static_cast<double>(-bias_ns), static_cast<double>(kNanosecondsPerMillisecond));
    // The two reads between each pair's reads add a millisecond at most.
    for (const int64_t moved : {system_time_ns(local_after) - system_time_ns(local_before),
                                system_time_ns(system_after) - system_time_ns(system_before)}) {
        EXPECT_GE(moved, kTwoHours_ms * kNanosecondsPerMillisecond);
        EXPECT_LE(moved, (kTwoHours_ms + 1) * kNanosecondsPerMillisecond);
    }
}

// A housekeeping thread sleeping a minute at a time carries the clock within a few seconds of real
// time to where sleeps end (past 2^31 s, a 32-bit time_t's end, on 64-bit builds; before it on
// 32-bit ones): every clock read meanwhile shows time going on, never back.
TEST_F(VirtualTime, ClocksNeverGoBackWhileAThreadSleepsAMinuteAtATime) {
    constexpr int64_t kMinute_ns = 60 * kNanosecondsPerSecond;
    constexpr int64_t kTenYears_ns = 10 * 365 * 24 * 3600 * kNanosecondsPerSecond;
    std::atomic<bool> stop{false};
    const int64_t start_ns = counter_ns();
    std::thread sleeper([&] {
        while (!stop.load()) {
            ::Sleep(60000);
        }
    });
    std::vector<int64_t> last(std::size(kReaders), INT64_MIN);
    for (bool sleeps_move = true; sleeps_move && !HasFailure();) {
        for (std::size_t i = 0; i < std::size(kReaders); ++i) {
            if (kReaders[i].wraps) {
                continue;
            }
            const int64_t now = kReaders[i].read_ns();
            EXPECT_GE(now, last[i]) << kReaders[i].name;
            last[i] = now;
        }
        const int64_t before = counter_ns();
        ::Sleep(60000);
        sleeps_move = counter_ns() - before >= kMinute_ns;
    }
    stop = true;
    sleeper.join();
    EXPECT_GT(counter_ns() - start_ns, kTenYears_ns);
    // Where sleeps ended: past a 32-bit time_t's last second where time_t is wider, else before it.
    const auto real_time_s = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    EXPECT_EQ(real_time_s > INT32_MAX, sizeof(time_t) > 4) << real_time_s;
}

}  // namespace
