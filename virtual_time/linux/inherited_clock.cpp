// The variable read with the C library's number parser and written digit by digit, which needs no
// memory but the entry's.
#include "inherited_clock.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "virtual_clock.h"

namespace virtual_time {
namespace {

// Whether a clock may start at start: the whole range of sleeps from there, kSleepRange_ns, still
// fits in a time_t, and a clock that counts from the machine's start (the monotonic and boot-time
// clocks) is not negative.
bool in_range(clockid_t clock, const timespec& start) {
    constexpr int64_t kLatest_s = std::numeric_limits<time_t>::max();
    constexpr int64_t kRange_s = kSleepRange_ns / kNanosecondsPerSecond;
    constexpr int64_t kRangeRest_ns = kSleepRange_ns % kNanosecondsPerSecond;
    const int64_t carry_s = start.tv_nsec + kRangeRest_ns >= kNanosecondsPerSecond ? 1 : 0;
    if (start.tv_sec > kLatest_s - kRange_s - carry_s) {
        return false;
    }
    const bool counts_from_boot = clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW ||
                                  clock == CLOCK_MONOTONIC_COARSE || clock == CLOCK_BOOTTIME ||
                                  clock == CLOCK_BOOTTIME_ALARM;
    return !counts_from_boot || start.tv_sec >= 0;
}

// Where each clock stood in a parent, read from the variable's value into given: false, with given
// partly written, when text is not of its form or a clock's start is out of range.
bool parse(const char* text, ClockTimes& given) {
    while (*text != '\0') {
        char* end = nullptr;
        const long long id = std::strtoll(text, &end, 10);
        if (end == text || *end != ':' || id < 0 || id >= static_cast<long long>(kClockIdCount)) {
            return false;
        }
        text = end + 1;
        const long long seconds = std::strtoll(text, &end, 10);
        if (end == text || *end != ':') {
            return false;
        }
        text = end + 1;
        const long long nanoseconds = std::strtoll(text, &end, 10);
        if (end == text || (*end != ',' && *end != '\0') || nanoseconds < 0 ||
            nanoseconds >= kNanosecondsPerSecond) {
            return false;
        }
        text = *end == ',' ? end + 1 : end;
        const timespec start{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
        if (!in_range(static_cast<clockid_t>(id), start)) {
            return false;
        }
        given.shown[static_cast<std::size_t>(id)] = start;
        given.covered[static_cast<std::size_t>(id)] = true;
    }
    return true;
}

// Appends text at at, returning the end.
char* append(char* at, const char* text) {
    while (*text != '\0') {
        *at++ = *text++;
    }
    return at;
}

char* append(char* at, int64_t number) {
    if (number < 0) {
        *at++ = '-';
    }
    char digits[20];
    std::size_t count = 0;
    do {
        const int64_t digit = number % 10;
        digits[count++] = static_cast<char>('0' + (digit < 0 ? -digit : digit));
        number /= 10;
    } while (number != 0);
    while (count > 0) {
        *at++ = digits[--count];
    }
    return at;
}

}  // namespace

void take_inherited_clock(const char* value, ClockTimes& starts) {
    ClockTimes given;
    if (!parse(value, given)) {
        return;
    }
    for (std::size_t id = 0; id < kClockIdCount; ++id) {
        if (starts.covered[id] && given.covered[id]) {
            starts.shown[id] = given.shown[id];
        }
    }
}

void write_inherited_clock(const ClockTimes& now, char (&entry)[kInheritedClockEntrySize]) {
    char* at = append(append(entry, kInheritedClockVariable), "=");
    const char* separator = "";
    for (std::size_t id = 0; id < kClockIdCount; ++id) {
        if (now.covered[id]) {
            at = append(at, separator);
            at = append(at, static_cast<int64_t>(id));
            at = append(at, ":");
            at = append(at, static_cast<int64_t>(now.shown[id].tv_sec));
            at = append(at, ":");
            at = append(at, static_cast<int64_t>(now.shown[id].tv_nsec));
            separator = ",";
        }
    }
    *at = '\0';
}

}  // namespace virtual_time
