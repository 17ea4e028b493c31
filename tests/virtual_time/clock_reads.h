// What the virtual-time tests share: clock readings in nanoseconds, through the library and past
// it, and a fixture that checks the library is preloaded.
#pragma once

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

#include <gtest/gtest.h>

#include "virtual_clock.h"

using virtual_time::kNanosecondsPerSecond;

inline constexpr int64_t kStep_ns = 1000;

inline int64_t nanoseconds(const timespec& time) {
    return time.tv_sec * kNanosecondsPerSecond + time.tv_nsec;
}

inline timespec timespec_of(int64_t ns) {
    return timespec{static_cast<time_t>(ns / kNanosecondsPerSecond),
                    static_cast<long>(ns % kNanosecondsPerSecond)};
}

inline int64_t read_ns(clockid_t clock) {
    timespec now{};
    EXPECT_EQ(clock_gettime(clock, &now), 0) << "clock " << clock;
    return nanoseconds(now);
}

inline int64_t monotonic_ns() {
    return read_ns(CLOCK_MONOTONIC);
}

// The system's own reading, past the library.
inline int64_t system_read_ns(clockid_t clock) {
    timespec now{};
    syscall(SYS_clock_gettime, clock, &now);
    return nanoseconds(now);
}

class VirtualTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(dlopen("libqztm6150-virtual-time.so", RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "run with LD_PRELOAD set to the virtual-time library";
    }
};
