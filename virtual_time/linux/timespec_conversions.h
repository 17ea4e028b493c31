// The C library's times, timespec, as the virtual clock's nanoseconds and back.
#pragma once

#include <cstdint>
#include <ctime>
#include <limits>

#include "virtual_clock.h"

namespace virtual_time {

// Whether time is a valid duration or deadline: 0 <= tv_nsec < 10^9, tv_sec >= 0.
inline bool valid(const timespec& time) {
    return time.tv_sec >= 0 && time.tv_nsec >= 0 && time.tv_nsec < kNanosecondsPerSecond;
}

// The whole nanoseconds of a valid duration, at most the largest int64_t.
inline int64_t duration_ns(const timespec& duration) {
    constexpr int64_t kMax_ns = std::numeric_limits<int64_t>::max();
    if (duration.tv_sec > (kMax_ns - duration.tv_nsec) / kNanosecondsPerSecond) {
        return kMax_ns;
    }
    return duration.tv_sec * kNanosecondsPerSecond + duration.tv_nsec;
}

// The time duration_ns (not negative) after the valid time start, at most the latest a timespec
// holds: reads past the range of sleeps carry a clock that started late enough up to it.
inline timespec timespec_after(const timespec& start, int64_t duration_ns) {
    const int64_t nanoseconds = start.tv_nsec + duration_ns % kNanosecondsPerSecond;
    const auto later_s = static_cast<time_t>(duration_ns / kNanosecondsPerSecond +
                                             nanoseconds / kNanosecondsPerSecond);
    timespec after{0, static_cast<long>(nanoseconds % kNanosecondsPerSecond)};
    if (__builtin_add_overflow(start.tv_sec, later_s, &after.tv_sec)) {
        return timespec{std::numeric_limits<time_t>::max(), kNanosecondsPerSecond - 1};
    }
    return after;
}

// The nanoseconds from the valid time start to the valid time end, 0 when end is before start; at
// most the largest int64_t.
inline int64_t nanoseconds_between(const timespec& start, const timespec& end) {
    timespec between{0, end.tv_nsec - start.tv_nsec};
    if (__builtin_sub_overflow(end.tv_sec, start.tv_sec, &between.tv_sec)) {
        return end.tv_sec > start.tv_sec ? std::numeric_limits<int64_t>::max() : 0;
    }
    if (between.tv_nsec < 0) {
        between.tv_nsec += kNanosecondsPerSecond;
        --between.tv_sec;
    }
    return between.tv_sec < 0 ? 0 : duration_ns(between);
}

}  // namespace virtual_time
