// What the Windows virtual-time tests share: the performance counter in nanoseconds, the clock the
// others are measured against, the system's own reading and sleep past the library, and a fixture
// that checks the library is loaded.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "virtual_clock.h"

extern "C" NTSTATUS NTAPI NtQueryPerformanceCounter(LARGE_INTEGER* counter,
                                                    LARGE_INTEGER* frequency);
extern "C" NTSTATUS NTAPI NtDelayExecution(BOOLEAN alertable, const LARGE_INTEGER* interval);

using virtual_time::kNanosecondsPerSecond;

inline constexpr int64_t kStep_ns = 1000;
inline constexpr int64_t kNanosecondsPerMillisecond = 1000000;

inline int64_t frequency() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
}

inline int64_t counter() {
    LARGE_INTEGER value;
    EXPECT_TRUE(QueryPerformanceCounter(&value));
    return value.QuadPart;
}

inline int64_t ns_of_count(int64_t count) {
    return count / frequency() * kNanosecondsPerSecond +
           count % frequency() * kNanosecondsPerSecond / frequency();
}

// The performance counter in nanoseconds, one read step.
inline int64_t counter_ns() {
    return ns_of_count(counter());
}

// The system's performance counter in nanoseconds, past the library: real time.
inline int64_t real_ns() {
    LARGE_INTEGER count;
    NtQueryPerformanceCounter(&count, nullptr);
    return ns_of_count(count.QuadPart);
}

// A sleep of real time, past the library: for a thread that acts while another waits.
inline void real_sleep_ms(LONGLONG milliseconds) {
    LARGE_INTEGER interval;
    interval.QuadPart = -milliseconds * 10000;
    NtDelayExecution(FALSE, &interval);
}

class VirtualTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetModuleHandleA("virtual_time.dll"), nullptr)
            << "run through the launcher, virtual-time.exe";
    }
};
