// The virtual-time library loaded into this test by the launcher: every Windows clock steps by 1 us
// per read from its real value, sleeps advance by exactly what they ask and return at once, waits
// that time out advance by their time-out, and QueryPerformanceFrequency stays real.
#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "virtual_clock.h"

extern "C" NTSTATUS NTAPI NtQueryPerformanceCounter(LARGE_INTEGER* counter,
                                                    LARGE_INTEGER* frequency);
extern "C" NTSTATUS NTAPI NtQuerySystemTime(LARGE_INTEGER* time);

namespace {

using virtual_time::kNanosecondsPerSecond;

constexpr int64_t kStep_ns = 1000;
constexpr int64_t kNanosecondsPerMillisecond = 1000000;

int64_t frequency() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
}

int64_t counter() {
    LARGE_INTEGER value;
    EXPECT_TRUE(QueryPerformanceCounter(&value));
    return value.QuadPart;
}

// The performance counter in nanoseconds: what the other clocks are measured against.
int64_t counter_ns() {
    const int64_t count = counter();
    return count / frequency() * kNanosecondsPerSecond +
           count % frequency() * kNanosecondsPerSecond / frequency();
}

int64_t file_time_ns(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime) *
           100;
}

class VirtualTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetModuleHandleA("virtual_time.dll"), nullptr)
            << "run through the launcher, virtual-time.exe";
    }
};

struct ClockReader {
    const char* name;
    std::function<int64_t()> read_ns;  ///< the clock's time in nanoseconds
    int64_t resolution_ns;             ///< how finely it shows time
};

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
    {"GetTickCount", [] { return int64_t{GetTickCount()} * kNanosecondsPerMillisecond; },
     kNanosecondsPerMillisecond},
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
     kNanosecondsPerMillisecond},
    {"steady_clock",
     [] {
         return std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
     },
     1},
};

// Two reads 1 us apart show that; a millisecond clock's two reads 5 ms apart show 5 ms, or 6 when
// they straddle a further millisecond's start.
TEST_F(VirtualTime, EveryClockReadStepsEveryClockByOneMicrosecond) {
    for (const ClockReader& reader : kReaders) {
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

// The system's own readings, past the library, lie within a second of the virtual ones.
TEST_F(VirtualTime, ClocksStartFromTheirRealValuesAndTheFrequencyStaysReal) {
    LARGE_INTEGER real_counter;
    LARGE_INTEGER real_frequency;
    NtQueryPerformanceCounter(&real_counter, &real_frequency);
    EXPECT_EQ(frequency(), real_frequency.QuadPart);
    EXPECT_NEAR(static_cast<double>(counter()), static_cast<double>(real_counter.QuadPart),
                static_cast<double>(real_frequency.QuadPart));
    LARGE_INTEGER real_time;
    NtQuerySystemTime(&real_time);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    EXPECT_NEAR(static_cast<double>(file_time_ns(now)),
                static_cast<double>(real_time.QuadPart * 100),
                static_cast<double>(kNanosecondsPerSecond));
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

// A wait on an object that is set ends with it at once; an alertable sleep runs the thread's
// queued calls first and ends with them: neither moves the clock.
TEST_F(VirtualTime, WaitsEndedOtherwiseDoNotAdvance) {
    const HANDLE set = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    const int64_t before = counter_ns();
    EXPECT_EQ(WaitForSingleObject(set, 10000), WAIT_OBJECT_0);
    ASSERT_NE(QueueUserAPC(count_call, GetCurrentThread(), 0), 0u);
    EXPECT_EQ(SleepEx(10000, TRUE), static_cast<DWORD>(WAIT_IO_COMPLETION));
    EXPECT_EQ(queued_calls, 1);
    EXPECT_EQ(counter_ns() - before, kStep_ns);
    CloseHandle(set);
}

}  // namespace
