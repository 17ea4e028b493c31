// The virtual clock: one atomic count of virtual nanoseconds since the library loaded, added to
// each clock's real value at that moment.
#include "virtual_clock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <limits>

namespace virtual_time {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
// Read steps carry the clock at most this far; it then stands, which no program lives to see.
constexpr int64_t kElapsedMax_ns = std::numeric_limits<int64_t>::max();

// Clock ids run from 0 (CLOCK_REALTIME) to 11 (CLOCK_TAI on Linux).
constexpr std::size_t kClockIdCount = 12;

// a + b for b >= 0, at most kElapsedMax_ns.
int64_t saturating_add(int64_t a, int64_t b) {
    return a > kElapsedMax_ns - b ? kElapsedMax_ns : a + b;
}

// The whole nanoseconds of a valid duration, at most kElapsedMax_ns.
int64_t duration_ns(const timespec& duration) {
    if (duration.tv_sec > (kElapsedMax_ns - duration.tv_nsec) / kNanosecondsPerSecond) {
        return kElapsedMax_ns;
    }
    return duration.tv_sec * kNanosecondsPerSecond + duration.tv_nsec;
}

// Where each clock stood in a parent, read from kInheritedClockVariable's value: false, with shown
// and given partly written, when text is not of its form.
bool parse_inherited(const char* text, std::array<timespec, kClockIdCount>& shown,
                     std::array<bool, kClockIdCount>& given) {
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
        shown[static_cast<std::size_t>(id)] =
            timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
        given[static_cast<std::size_t>(id)] = true;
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

class VirtualClock {
public:
    // Takes every clock's real value, or where a parent's clock stood: the moment the virtual
    // clock starts from.
    VirtualClock() {
        for (std::size_t id = 0; id < kClockIdCount; ++id) {
            const auto clock = static_cast<clockid_t>(id);
            started_[id] = clock != CLOCK_PROCESS_CPUTIME_ID && clock != CLOCK_THREAD_CPUTIME_ID &&
                           system_clock_read(clock, start_[id]);
        }
        std::array<timespec, kClockIdCount> shown{};
        std::array<bool, kClockIdCount> given{};
        const char* inherited = std::getenv(kInheritedClockVariable);
        if (inherited != nullptr && parse_inherited(inherited, shown, given)) {
            for (std::size_t id = 0; id < kClockIdCount; ++id) {
                if (started_[id] && given[id]) {
                    start_[id] = shown[id];
                }
            }
        }
    }

    // The variable's entry for the clock as it stands.
    void write_inherited_entry(char (&entry)[kInheritedClockEntrySize]) const {
        char* at = append(append(entry, kInheritedClockVariable), "=");
        const int64_t elapsed_ns = elapsed();
        const char* separator = "";
        for (std::size_t id = 0; id < kClockIdCount; ++id) {
            if (started_[id]) {
                const timespec now = shows(static_cast<clockid_t>(id), elapsed_ns);
                at = append(at, separator);
                at = append(at, static_cast<int64_t>(id));
                at = append(at, ":");
                at = append(at, static_cast<int64_t>(now.tv_sec));
                at = append(at, ":");
                at = append(at, static_cast<int64_t>(now.tv_nsec));
                separator = ",";
            }
        }
        *at = '\0';
    }

    bool covers(clockid_t clock) const {
        return clock >= 0 && static_cast<std::size_t>(clock) < kClockIdCount &&
               started_[static_cast<std::size_t>(clock)];
    }

    // Advances by delta_ns (not negative), at most to limit_ns, never back, and returns the new
    // elapsed count.
    int64_t advance(int64_t delta_ns, int64_t limit_ns) {
        int64_t elapsed = elapsed_ns_.load(std::memory_order_relaxed);
        int64_t next = 0;
        do {
            next = std::max(elapsed, std::min(saturating_add(elapsed, delta_ns), limit_ns));
        } while (!elapsed_ns_.compare_exchange_weak(elapsed, next, std::memory_order_relaxed));
        return next;
    }

    // Advances to at least elapsed_ns.
    void advance_to(int64_t elapsed_ns) {
        int64_t elapsed = elapsed_ns_.load(std::memory_order_relaxed);
        while (elapsed < elapsed_ns &&
               !elapsed_ns_.compare_exchange_weak(elapsed, elapsed_ns, std::memory_order_relaxed)) {
        }
    }

    int64_t elapsed() const { return elapsed_ns_.load(std::memory_order_relaxed); }

    // What clock shows after elapsed_ns virtual nanoseconds.
    timespec shows(clockid_t clock, int64_t elapsed_ns) const {
        const timespec& start = start_[static_cast<std::size_t>(clock)];
        const int64_t nanoseconds = start.tv_nsec + elapsed_ns % kNanosecondsPerSecond;
        timespec now{};
        now.tv_sec =
            start.tv_sec + elapsed_ns / kNanosecondsPerSecond + nanoseconds / kNanosecondsPerSecond;
        now.tv_nsec = nanoseconds % kNanosecondsPerSecond;
        return now;
    }

    // The elapsed count at which clock shows deadline: 0 for a deadline before the start.
    int64_t elapsed_at(clockid_t clock, const timespec& deadline) const {
        const timespec& start = start_[static_cast<std::size_t>(clock)];
        timespec after{deadline.tv_sec - start.tv_sec, deadline.tv_nsec - start.tv_nsec};
        if (after.tv_nsec < 0) {
            after.tv_nsec += kNanosecondsPerSecond;
            --after.tv_sec;
        }
        return after.tv_sec < 0 ? 0 : duration_ns(after);
    }

private:
    std::array<timespec, kClockIdCount> start_{};  ///< each covered clock's real value at start
    std::array<bool, kClockIdCount> started_{};    ///< whether the clock is covered
    std::atomic<int64_t> elapsed_ns_{0};           ///< virtual nanoseconds since the start
};

VirtualClock& the_clock() {
    static VirtualClock clock;
    return clock;
}

// Starts the clock as the library loads, unless a call from another library's start-up did so.
__attribute__((constructor)) void start_clock() {
    virtual_clock_start();
}

}  // namespace

void virtual_clock_start() {
    the_clock();
}

void virtual_clock_inherited_entry(char (&entry)[kInheritedClockEntrySize]) {
    the_clock().write_inherited_entry(entry);
}

bool virtual_clock_covers(clockid_t clock) {
    return the_clock().covers(clock);
}

timespec virtual_clock_read(clockid_t clock) {
    VirtualClock& clock_state = the_clock();
    return clock_state.shows(clock, clock_state.advance(kReadStep_ns, kElapsedMax_ns));
}

void virtual_clock_sleep_for(const timespec& duration) {
    the_clock().advance(duration_ns(duration), kSleepRange_ns);
}

void virtual_clock_sleep_until(clockid_t clock, const timespec& deadline) {
    VirtualClock& clock_state = the_clock();
    clock_state.advance_to(std::min(clock_state.elapsed_at(clock, deadline), kSleepRange_ns));
}

int64_t virtual_clock_time_until(clockid_t clock, const timespec& deadline) {
    const VirtualClock& clock_state = the_clock();
    return std::max(int64_t{0}, clock_state.elapsed_at(clock, deadline) - clock_state.elapsed());
}

}  // namespace virtual_time
