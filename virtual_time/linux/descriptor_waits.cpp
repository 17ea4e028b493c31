// The C library's waits on file descriptors, replaced so that their time-outs pass on the virtual
// clock, by the rule of the timed waits (timed_waits.cpp). What ends such a wait early, a
// descriptor made ready or a signal, comes from another thread or process, which runs in real
// time, so the wait lasts its time-out in real time, as the C library's call makes it. When it
// times out, the virtual clock is advanced to its deadline, where the clock stood as the wait began
// plus the time-out, so a program that reads the clock afterwards, as an event loop does, sees the
// time-out passed and its loop ends. A wait that ends first leaves the clock where it is, as does a
// zero time-out, a poll; a wait with no time-out waits until it ends. Results, errno and what the
// calls write back (the ready descriptors, select's time left) are the C library's own.
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/select.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>

#include "c_library.h"
#include "clock_table.h"
#include "timespec_conversions.h"

namespace {

using virtual_time::CLibraryFunction;

constexpr int64_t kNanosecondsPerMillisecond = 1000000;
constexpr int64_t kNanosecondsPerMicrosecond = 1000;

// Makes a descriptor wait of timeout_ns (not negative) as this file's opening says. wait() is the C
// library's call with the program's own arguments, returning what it returns: 0 when it timed out.
template <typename Wait>
int wait_for(int64_t timeout_ns, Wait wait) {
    const timespec deadline = virtual_time::timespec_after(
        virtual_time::clock_times_now().shown[CLOCK_MONOTONIC], timeout_ns);
    const int result = wait();
    if (result == 0) {
        virtual_time::clock_sleep_until(CLOCK_MONOTONIC, deadline);
    }
    return result;
}

// A time-out in milliseconds, negative for none, as poll and epoll_wait take it.
template <typename Wait>
int wait_for_milliseconds(int timeout_ms, Wait wait) {
    if (timeout_ms < 0) {
        return wait();
    }
    return wait_for(int64_t{timeout_ms} * kNanosecondsPerMillisecond, wait);
}

// A time-out as a timespec, null for none. One the process cannot read, or an invalid one, goes to
// the C library, which refuses it.
template <typename Wait>
int wait_for_timespec(const timespec* timeout, Wait wait) {
    timespec asked{};
    if (timeout == nullptr || !virtual_time::read_timespec(timeout, asked) ||
        !virtual_time::valid(asked)) {
        return wait();
    }
    return wait_for(virtual_time::duration_ns(asked), wait);
}

// The whole nanoseconds of a timeval with neither part negative, at most the largest int64_t: the
// microseconds may be a million or more, which select takes as whole seconds.
int64_t timeval_duration_ns(const timeval& duration) {
    constexpr int64_t kMax_ns = std::numeric_limits<int64_t>::max();
    const int64_t seconds_ns = virtual_time::duration_ns(timespec{duration.tv_sec, 0});
    if (duration.tv_usec > (kMax_ns - seconds_ns) / kNanosecondsPerMicrosecond) {
        return kMax_ns;
    }
    return seconds_ns + duration.tv_usec * kNanosecondsPerMicrosecond;
}

int c_library_poll(pollfd* descriptors, nfds_t count, int timeout_ms) {
    static constinit CLibraryFunction<int(pollfd*, nfds_t, int)> function{"poll"};
    return function(descriptors, count, timeout_ms);
}

int c_library_ppoll(pollfd* descriptors, nfds_t count, const timespec* timeout,
                    const sigset_t* mask) {
    static constinit CLibraryFunction<int(pollfd*, nfds_t, const timespec*, const sigset_t*)>
        function{"ppoll"};
    return function(descriptors, count, timeout, mask);
}

int c_library_select(int count, fd_set* reading, fd_set* writing, fd_set* exceptions,
                     timeval* timeout) {
    static constinit CLibraryFunction<int(int, fd_set*, fd_set*, fd_set*, timeval*)> function{
        "select"};
    return function(count, reading, writing, exceptions, timeout);
}

int c_library_pselect(int count, fd_set* reading, fd_set* writing, fd_set* exceptions,
                      const timespec* timeout, const sigset_t* mask) {
    static constinit CLibraryFunction<int(int, fd_set*, fd_set*, fd_set*, const timespec*,
                                          const sigset_t*)>
        function{"pselect"};
    return function(count, reading, writing, exceptions, timeout, mask);
}

int c_library_epoll_pwait(int epoll, epoll_event* events, int most, int timeout_ms,
                          const sigset_t* mask) {
    static constinit CLibraryFunction<int(int, epoll_event*, int, int, const sigset_t*)> function{
        "epoll_pwait"};
    return function(epoll, events, most, timeout_ms, mask);
}

int c_library_epoll_wait(int epoll, epoll_event* events, int most, int timeout_ms) {
    static constinit CLibraryFunction<int(int, epoll_event*, int, int)> function{"epoll_wait"};
    return function(epoll, events, most, timeout_ms);
}

}  // namespace

extern "C" int poll(pollfd* descriptors, nfds_t count, int timeout_ms) {
    return wait_for_milliseconds(timeout_ms,
                                 [=] { return c_library_poll(descriptors, count, timeout_ms); });
}

extern "C" int ppoll(pollfd* descriptors, nfds_t count, const timespec* timeout,
                     const sigset_t* mask) {
    return wait_for_timespec(timeout,
                             [=] { return c_library_ppoll(descriptors, count, timeout, mask); });
}

// The calls a program built with _FORTIFY_SOURCE makes where it knows the size of the descriptors'
// array: a count beyond it goes to the C library, which stops the program.
extern "C" int __poll_chk(pollfd* descriptors, nfds_t count, int timeout_ms,
                          std::size_t descriptors_size) {
    if (descriptors_size / sizeof *descriptors < count) {
        static constinit CLibraryFunction<int(pollfd*, nfds_t, int, std::size_t)> function{
            "__poll_chk"};
        return function(descriptors, count, timeout_ms, descriptors_size);
    }
    return poll(descriptors, count, timeout_ms);
}

extern "C" int __ppoll_chk(pollfd* descriptors, nfds_t count, const timespec* timeout,
                           const sigset_t* mask, std::size_t descriptors_size) {
    if (descriptors_size / sizeof *descriptors < count) {
        static constinit CLibraryFunction<int(pollfd*, nfds_t, const timespec*, const sigset_t*,
                                              std::size_t)>
            function{"__ppoll_chk"};
        return function(descriptors, count, timeout, mask, descriptors_size);
    }
    return ppoll(descriptors, count, timeout, mask);
}

// The C library writes the time left into timeout, 0 once it timed out, as Linux does.
extern "C" int select(int count, fd_set* reading, fd_set* writing, fd_set* exceptions,
                      timeval* timeout) {
    const auto wait = [=] {
        return c_library_select(count, reading, writing, exceptions, timeout);
    };
    timeval asked{};
    if (timeout == nullptr || !virtual_time::read_timeval(timeout, asked) || asked.tv_sec < 0 ||
        asked.tv_usec < 0) {
        return wait();
    }
    return wait_for(timeval_duration_ns(asked), wait);
}

extern "C" int pselect(int count, fd_set* reading, fd_set* writing, fd_set* exceptions,
                       const timespec* timeout, const sigset_t* mask) {
    return wait_for_timespec(timeout, [=] {
        return c_library_pselect(count, reading, writing, exceptions, timeout, mask);
    });
}

extern "C" int epoll_wait(int epoll, epoll_event* events, int most, int timeout_ms) {
    return wait_for_milliseconds(
        timeout_ms, [=] { return c_library_epoll_wait(epoll, events, most, timeout_ms); });
}

extern "C" int epoll_pwait(int epoll, epoll_event* events, int most, int timeout_ms,
                           const sigset_t* mask) {
    return wait_for_milliseconds(
        timeout_ms, [=] { return c_library_epoll_pwait(epoll, events, most, timeout_ms, mask); });
}

// Added to the C library in version 2.35: with an older one, the call fails as the C library's
// stub would, and the rest of this library loads all the same.
extern "C" int epoll_pwait2(int epoll, epoll_event* events, int most, const timespec* timeout,
                            const sigset_t* mask) {
    static constinit CLibraryFunction<int(int, epoll_event*, int, const timespec*, const sigset_t*)>
        function{"epoll_pwait2"};
    if (!function.found()) {
        errno = ENOSYS;
        return -1;
    }
    return wait_for_timespec(timeout, [=] { return function(epoll, events, most, timeout, mask); });
}
