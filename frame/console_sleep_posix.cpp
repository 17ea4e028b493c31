// ConsoleSleepMs on POSIX systems.
#include "console_sleep.h"

#include <cerrno>
#include <ctime>

enum { kNanosecondsPerMillisecond = 1000000, kMillisecondsPerSecond = 1000 };

void ConsoleSleepMs(uint32_t milliseconds) {
    struct timespec remaining;
    remaining.tv_sec = milliseconds / kMillisecondsPerSecond;
    remaining.tv_nsec = (long)(milliseconds % kMillisecondsPerSecond) * kNanosecondsPerMillisecond;
    // A signal cuts the sleep short; the rest is slept on.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
