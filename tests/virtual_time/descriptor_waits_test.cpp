// Waits on file descriptors under virtual time: one that times out returns 0 with the virtual clock
// at its deadline; one that a descriptor or a signal ends first, and a poll with a zero time-out,
// leave the clock where it was; bad arguments get the C library's errors.
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clock_reads.h"

namespace {

constexpr int64_t kMillisecond_ns = 1000000;
constexpr int64_t kHour_ns = int64_t{3600} * kNanosecondsPerSecond;
constexpr int64_t kNoTimeout = -1;

timeval timeval_of(int64_t ns) {
    return timeval{static_cast<time_t>(ns / kNanosecondsPerSecond),
                   static_cast<suseconds_t>(ns % kNanosecondsPerSecond / 1000)};
}

// Waits until one of descriptors is readable, with a time-out of timeout_ns (whole milliseconds),
// or none for kNoTimeout, and for the calls that take one the signal mask given (null: the
// thread's own); returns what the call returns, the count of those ready when any is.
using Wait = int (*)(const std::vector<int>& descriptors, int64_t timeout_ns, const sigset_t* mask);

int milliseconds(int64_t timeout_ns) {
    return static_cast<int>(timeout_ns < 0 ? -1 : timeout_ns / kMillisecond_ns);
}

// A descriptor number never open: poll reports it invalid whatever it is asked.
constexpr int kNeverOpen = 1 << 20;

// The poll calls' array asking for descriptors to be readable, with room for room entries; those
// past the descriptors, which a call given their count must not look at, hold kNeverOpen.
std::vector<pollfd> readable(const std::vector<int>& descriptors, std::size_t room) {
    std::vector<pollfd> asked(room, pollfd{kNeverOpen, POLLIN, 0});
    for (std::size_t index = 0; index < descriptors.size(); ++index) {
        asked[index] = pollfd{descriptors[index], POLLIN, 0};
    }
    return asked;
}

int poll_wait(const std::vector<int>& descriptors, int64_t timeout_ns, const sigset_t* /*mask*/) {
    std::vector<pollfd> asked = readable(descriptors, descriptors.size());
    return poll(asked.data(), asked.size(), milliseconds(timeout_ns));
}

// What a program built with _FORTIFY_SOURCE calls for poll and ppoll where it knows the size of the
// descriptors' array but not their count.
extern "C" int __poll_chk(pollfd* descriptors, nfds_t count, int timeout_ms,
                          std::size_t descriptors_size);
extern "C" int __ppoll_chk(pollfd* descriptors, nfds_t count, const timespec* timeout,
                           const sigset_t* mask, std::size_t descriptors_size);

// The fortified calls, with kSpare entries in the array past the descriptors asked for.
template <std::size_t kSpare>
int fortified_poll_wait(const std::vector<int>& descriptors, int64_t timeout_ns,
                        const sigset_t* /*mask*/) {
    std::vector<pollfd> asked = readable(descriptors, descriptors.size() + kSpare);
    return __poll_chk(asked.data(), descriptors.size(), milliseconds(timeout_ns),
                      asked.size() * sizeof(pollfd));
}

template <std::size_t kSpare>
int fortified_ppoll_wait(const std::vector<int>& descriptors, int64_t timeout_ns,
                         const sigset_t* mask) {
    std::vector<pollfd> asked = readable(descriptors, descriptors.size() + kSpare);
    const timespec timeout = timespec_of(timeout_ns);
    return __ppoll_chk(asked.data(), descriptors.size(), timeout_ns < 0 ? nullptr : &timeout, mask,
                       asked.size() * sizeof(pollfd));
}

int ppoll_wait(const std::vector<int>& descriptors, int64_t timeout_ns, const sigset_t* mask) {
    std::vector<pollfd> asked = readable(descriptors, descriptors.size());
    const timespec timeout = timespec_of(timeout_ns);
    return ppoll(asked.data(), asked.size(), timeout_ns < 0 ? nullptr : &timeout, mask);
}

// A set of descriptors for select, and the count it takes with it: one more than the highest.
int set_of(const std::vector<int>& descriptors, fd_set& set) {
    FD_ZERO(&set);
    int count = 0;
    for (const int descriptor : descriptors) {
        FD_SET(descriptor, &set);
        count = std::max(count, descriptor + 1);
    }
    return count;
}

int select_wait(const std::vector<int>& descriptors, int64_t timeout_ns, const sigset_t* /*mask*/) {
    fd_set reading;
    const int count = set_of(descriptors, reading);
    timeval timeout = timeval_of(timeout_ns);
    return select(count, &reading, nullptr, nullptr, timeout_ns < 0 ? nullptr : &timeout);
}

int pselect_wait(const std::vector<int>& descriptors, int64_t timeout_ns, const sigset_t* mask) {
    fd_set reading;
    const int count = set_of(descriptors, reading);
    const timespec timeout = timespec_of(timeout_ns);
    return pselect(count, &reading, nullptr, nullptr, timeout_ns < 0 ? nullptr : &timeout, mask);
}

// An epoll instance watching descriptors for reading, for the epoll waits: wait(epoll, ready, most)
// is given room for an event for each.
template <typename EpollWait>
int epoll_on(const std::vector<int>& descriptors, EpollWait wait) {
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    for (const int descriptor : descriptors) {
        epoll_event watched{};
        watched.events = EPOLLIN;
        watched.data.fd = descriptor;
        epoll_ctl(epoll, EPOLL_CTL_ADD, descriptor, &watched);
    }
    std::vector<epoll_event> ready(descriptors.size());
    const int result = wait(epoll, ready.data(), static_cast<int>(ready.size()));
    close(epoll);
    return result;
}

int epoll_wait_wait(const std::vector<int>& descriptors, int64_t timeout_ns,
                    const sigset_t* /*mask*/) {
    return epoll_on(descriptors, [=](int epoll, epoll_event* ready, int most) {
        return epoll_wait(epoll, ready, most, milliseconds(timeout_ns));
    });
}

int epoll_pwait_wait(const std::vector<int>& descriptors, int64_t timeout_ns,
                     const sigset_t* mask) {
    return epoll_on(descriptors, [=](int epoll, epoll_event* ready, int most) {
        return epoll_pwait(epoll, ready, most, milliseconds(timeout_ns), mask);
    });
}

int epoll_pwait2_wait(const std::vector<int>& descriptors, int64_t timeout_ns,
                      const sigset_t* mask) {
    return epoll_on(descriptors, [=](int epoll, epoll_event* ready, int most) {
        const timespec timeout = timespec_of(timeout_ns);
        return epoll_pwait2(epoll, ready, most, timeout_ns < 0 ? nullptr : &timeout, mask);
    });
}

const struct {
    const char* name;
    Wait wait;
    bool takes_mask;
} kWaits[] = {
    {"poll", poll_wait, false},
    {"ppoll", ppoll_wait, true},
    {"__poll_chk", fortified_poll_wait<0>, false},
    {"__poll_chk in a larger array", fortified_poll_wait<1>, false},
    {"__ppoll_chk", fortified_ppoll_wait<0>, true},
    {"__ppoll_chk in a larger array", fortified_ppoll_wait<1>, true},
    {"select", select_wait, false},
    {"pselect", pselect_wait, true},
    {"epoll_wait", epoll_wait_wait, false},
    {"epoll_pwait", epoll_pwait_wait, true},
    {"epoll_pwait2", epoll_pwait2_wait, true},
};

// A pipe, closed with the test.
class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe(ends_), 0); }
    ~Pipe() {
        close(ends_[0]);
        close(ends_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int reading() const { return ends_[0]; }
    int writing() const { return ends_[1]; }
    void write_byte() const { EXPECT_EQ(write(ends_[1], "x", 1), 1); }

private:
    int ends_[2]{};
};

// Pauses in real time, past the library.
void pause_really(int64_t duration_ns) {
    const timespec pause = timespec_of(duration_ns);
    syscall(SYS_nanosleep, &pause, nullptr);
}

TEST_F(VirtualTime, DescriptorWaitsThatTimeOutEndAtTheirDeadlineOnTheVirtualClock) {
    const Pipe empty;
    for (const auto& wait : kWaits) {
        SCOPED_TRACE(wait.name);
        const int64_t before_ns = monotonic_ns();
        EXPECT_EQ(wait.wait({empty.reading()}, 20 * kMillisecond_ns, nullptr), 0);
        EXPECT_EQ(monotonic_ns(), before_ns + 20 * kMillisecond_ns + kStep_ns);
    }
}

// A wait times out where the clock stood as it began plus its time-out, however far another
// thread's sleep took the clock meanwhile, short of that. (Every call shares this rule, poll shows
// it; the other thread sleeps long before the wait is over.)
TEST_F(VirtualTime, ADescriptorWaitEndsAtItsDeadlineWhateverAnotherThreadSleptMeanwhile) {
    const Pipe empty;
    const int64_t before_ns = monotonic_ns();
    std::thread sleeper([] {
        pause_really(10 * kMillisecond_ns);
        usleep(300000);
    });
    EXPECT_EQ(poll_wait({empty.reading()}, kNanosecondsPerSecond, nullptr), 0);
    sleeper.join();
    EXPECT_EQ(monotonic_ns(), before_ns + kNanosecondsPerSecond + kStep_ns);
}

TEST_F(VirtualTime, DescriptorWaitsWithAZeroTimeoutOrAReadyDescriptorLeaveTheClock) {
    const Pipe empty;
    const Pipe ready;
    ready.write_byte();
    const Pipe also_ready;
    also_ready.write_byte();
    const struct {
        const char* name;
        std::vector<int> descriptors;
        int64_t timeout_ns;
        int result;
    } kCases[] = {
        {"zero time-out", {empty.reading()}, 0, 0},
        {"ready, an hour's time-out", {ready.reading()}, kHour_ns, 1},
        {"ready, no time-out", {ready.reading()}, kNoTimeout, 1},
        {"one of two ready", {empty.reading(), ready.reading()}, kHour_ns, 1},
        {"both of two ready", {ready.reading(), also_ready.reading()}, kHour_ns, 2},
    };
    for (const auto& wait : kWaits) {
        SCOPED_TRACE(wait.name);
        for (const auto& with : kCases) {
            SCOPED_TRACE(with.name);
            const int64_t before_ns = monotonic_ns();
            EXPECT_EQ(wait.wait(with.descriptors, with.timeout_ns, nullptr), with.result);
            EXPECT_EQ(monotonic_ns(), before_ns + kStep_ns);
        }
    }
}

// A time-out in milliseconds of more nanoseconds than an int holds ends at its deadline too. (It
// lasts its 2.2 s in real time.)
TEST_F(VirtualTime, AMillisecondTimeOutOfSecondsEndsAtItsDeadline) {
    constexpr int kTimeOut_ms = 2200;
    const int64_t before_ns = monotonic_ns();
    EXPECT_EQ(poll(nullptr, 0, kTimeOut_ms), 0);
    EXPECT_EQ(monotonic_ns(), before_ns + kTimeOut_ms * kMillisecond_ns + kStep_ns);
}

// An epoll wait reports no more events than it has room for, however many are ready.
TEST_F(VirtualTime, EpollWaitsReportNoMoreEventsThanTheyHaveRoomFor) {
    const Pipe ready;
    ready.write_byte();
    const Pipe also_ready;
    also_ready.write_byte();
    const struct {
        const char* name;
        int (*wait)(int epoll, epoll_event* events, int most);  ///< with an hour's time-out
    } kEpollWaits[] = {
        {"epoll_wait",
         [](int epoll, epoll_event* events, int most) {
             return epoll_wait(epoll, events, most, milliseconds(kHour_ns));
         }},
        {"epoll_pwait",
         [](int epoll, epoll_event* events, int most) {
             return epoll_pwait(epoll, events, most, milliseconds(kHour_ns), nullptr);
         }},
        {"epoll_pwait2",
         [](int epoll, epoll_event* events, int most) {
             const timespec timeout = timespec_of(kHour_ns);
             return epoll_pwait2(epoll, events, most, &timeout, nullptr);
         }},
    };
    for (const auto& wait : kEpollWaits) {
        SCOPED_TRACE(wait.name);
        // Of the array's room for two events, the wait is given one.
        EXPECT_EQ(epoll_on({ready.reading(), also_ready.reading()},
                           [&wait](int epoll, epoll_event* events, int most) {
                               return wait.wait(epoll, events, most - 1);
                           }),
                  1);
    }
}

void handle_signal(int /*signal*/) {}

// A wait that another thread ends, by writing to the pipe or by a signal, returns as it would
// without the library and leaves the clock where it was.
TEST_F(VirtualTime, DescriptorWaitsEndedFirstLeaveTheClock) {
    struct sigaction handler {};
    handler.sa_handler = handle_signal;  // without SA_RESTART: the wait fails with EINTR
    struct sigaction before {};
    sigaction(SIGUSR1, &handler, &before);
    const pthread_t waiter = pthread_self();
    const struct {
        const char* name;
        void (*end)(const Pipe& pipe, pthread_t waiter);
        int result;
        int error;
    } kEnds[] = {
        {"a write", [](const Pipe& pipe, pthread_t) { pipe.write_byte(); }, 1, 0},
        {"a signal", [](const Pipe&, pthread_t thread) { pthread_kill(thread, SIGUSR1); }, -1,
         EINTR},
    };
    for (const auto& wait : kWaits) {
        SCOPED_TRACE(wait.name);
        for (const auto& end : kEnds) {
            SCOPED_TRACE(end.name);
            const Pipe pipe;
            std::thread ender([&] {
                pause_really(50 * kMillisecond_ns);
                end.end(pipe, waiter);
            });
            const int64_t before_ns = monotonic_ns();
            errno = 0;
            EXPECT_EQ(wait.wait({pipe.reading()}, kHour_ns, nullptr), end.result);
            EXPECT_EQ(errno, end.error);
            // The other thread, or a sanitizer's runtime in it, may read the clock meanwhile.
            EXPECT_LT(monotonic_ns() - before_ns, kMillisecond_ns);
            ender.join();
        }
    }
    sigaction(SIGUSR1, &before, nullptr);
}

volatile std::sig_atomic_t signals_handled = 0;

void count_signal(int /*signal*/) {
    signals_handled = signals_handled + 1;
}

// The calls that take a signal mask wait with it in force: a signal it blocks, sent meanwhile, is
// held until the call returns, and the wait times out as if none had come.
TEST_F(VirtualTime, DescriptorWaitsHoldOffTheSignalsTheirMaskBlocks) {
    struct sigaction handler {};
    handler.sa_handler = count_signal;
    struct sigaction before {};
    sigaction(SIGUSR1, &handler, &before);
    sigset_t blocking;
    sigemptyset(&blocking);
    sigaddset(&blocking, SIGUSR1);
    const pthread_t waiter = pthread_self();
    for (const auto& wait : kWaits) {
        if (!wait.takes_mask) {
            continue;
        }
        SCOPED_TRACE(wait.name);
        const Pipe empty;
        signals_handled = 0;
        std::thread sender([&] {
            pause_really(20 * kMillisecond_ns);
            pthread_kill(waiter, SIGUSR1);
        });
        EXPECT_EQ(wait.wait({empty.reading()}, 200 * kMillisecond_ns, &blocking), 0);
        sender.join();
        EXPECT_EQ(signals_handled, 1);
    }
    sigaction(SIGUSR1, &before, nullptr);
}

// A fortified call given more descriptors than its array holds stops the program, as it does
// without the library.
TEST_F(VirtualTime, FortifiedPollsPastTheirArrayStopTheProgram) {
    pollfd asked[1]{{-1, POLLIN, 0}};
    const timespec no_wait{};
    EXPECT_DEATH(__poll_chk(asked, 2, 0, sizeof asked), "buffer overflow detected");
    EXPECT_DEATH(__ppoll_chk(asked, 2, &no_wait, nullptr, sizeof asked),
                 "buffer overflow detected");
}

TEST_F(VirtualTime, DescriptorWaitsWithBadArgumentsGetTheErrorsOfTheCLibrary) {
    const Pipe empty;
    pollfd asked{empty.reading(), POLLIN, 0};
    const struct {
        const char* name;
        int (*call)(pollfd& asked);
        int error;
    } kBadCalls[] = {
        {"ppoll nanoseconds too large",
         [](pollfd& a) {
             const timespec timeout{0, kNanosecondsPerSecond};
             return ppoll(&a, 1, &timeout, nullptr);
         },
         EINVAL},
        {"select negative microseconds",
         [](pollfd& a) {
             timeval timeout{0, -1};
             return select(a.fd + 1, nullptr, nullptr, nullptr, &timeout);
         },
         EINVAL},
        {"pselect negative seconds",
         [](pollfd& a) {
             const timespec timeout{-1, 0};
             return pselect(a.fd + 1, nullptr, nullptr, nullptr, &timeout, nullptr);
         },
         EINVAL},
        {"epoll_wait on no epoll instance",
         [](pollfd& a) {
             epoll_event ready{};
             return epoll_wait(a.fd, &ready, 1, 10);
         },
         EINVAL},
        {"epoll_pwait2 nanoseconds too large",
         [](pollfd& a) {
             return epoll_on({a.fd}, [](int epoll, epoll_event* ready, int most) {
                 const timespec timeout{0, kNanosecondsPerSecond};
                 return epoll_pwait2(epoll, ready, most, &timeout, nullptr);
             });
         },
         EINVAL},
    };
    for (const auto& bad : kBadCalls) {
        SCOPED_TRACE(bad.name);
        const int64_t before_ns = monotonic_ns();
        errno = 0;
        EXPECT_EQ(bad.call(asked), -1);
        EXPECT_EQ(errno, bad.error);
        EXPECT_EQ(monotonic_ns(), before_ns + kStep_ns);
    }
}

// A TCP connection over the loopback whose receiving end has urgent data waiting: the exceptional
// condition select and pselect watch for.
class UrgentData {
public:
    UrgentData() {
        const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(listening, 1), 0);
        EXPECT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
        sending_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(sending_, reinterpret_cast<sockaddr*>(&address), length), 0);
        receiving_ = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        close(listening);
        EXPECT_EQ(send(sending_, "!", 1, MSG_OOB), 1);
    }
    ~UrgentData() {
        close(sending_);
        close(receiving_);
    }
    UrgentData(const UrgentData&) = delete;
    UrgentData& operator=(const UrgentData&) = delete;

    int receiving() const { return receiving_; }

private:
    int sending_ = -1;
    int receiving_ = -1;
};

// select and pselect watch each set they are given, not only the one for reading: a pipe's end
// that can be written, a connection with urgent data.
TEST_F(VirtualTime, SelectsWatchTheSetsForWritingAndExceptionalConditionsToo) {
    const struct {
        const char* name;
        /// with a second's time-out, which a ready descriptor never lets pass
        int (*select_on)(int count, fd_set* writing, fd_set* exceptions);
    } kSelects[] = {
        {"select",
         [](int count, fd_set* writing, fd_set* exceptions) {
             timeval timeout{1, 0};
             return select(count, nullptr, writing, exceptions, &timeout);
         }},
        {"pselect",
         [](int count, fd_set* writing, fd_set* exceptions) {
             const timespec timeout{1, 0};
             return pselect(count, nullptr, writing, exceptions, &timeout, nullptr);
         }},
    };
    const Pipe pipe;
    const UrgentData urgent;
    for (const auto& call : kSelects) {
        SCOPED_TRACE(call.name);
        fd_set watched;
        const int writing_count = set_of({pipe.writing()}, watched);
        EXPECT_EQ(call.select_on(writing_count, &watched, nullptr), 1) << "writing";
        EXPECT_TRUE(FD_ISSET(pipe.writing(), &watched));
        const int exceptions_count = set_of({urgent.receiving()}, watched);
        EXPECT_EQ(call.select_on(exceptions_count, nullptr, &watched), 1) << "exceptions";
        EXPECT_TRUE(FD_ISSET(urgent.receiving(), &watched));
    }
}

// select writes back the descriptors ready and the time left, as Linux does. A time-out of a
// second passes on the virtual clock too, given in whole seconds or as a million microseconds,
// which Linux takes as well.
TEST_F(VirtualTime, SelectWritesBackTheReadyDescriptorsAndTheTimeLeft) {
    const Pipe pipe;
    fd_set reading;
    for (const timeval second : {timeval{1, 0}, timeval{0, 1000000}}) {
        SCOPED_TRACE(second.tv_usec);
        FD_ZERO(&reading);
        FD_SET(pipe.reading(), &reading);
        timeval timeout = second;
        const int64_t before_ns = monotonic_ns();
        EXPECT_EQ(select(pipe.reading() + 1, &reading, nullptr, nullptr, &timeout), 0);
        EXPECT_EQ(monotonic_ns(), before_ns + kNanosecondsPerSecond + kStep_ns);
        EXPECT_FALSE(FD_ISSET(pipe.reading(), &reading));
        EXPECT_EQ(timeout.tv_sec, 0);
        EXPECT_EQ(timeout.tv_usec, 0);
    }

    pipe.write_byte();
    FD_SET(pipe.reading(), &reading);
    timeval timeout{3600, 0};
    EXPECT_EQ(select(pipe.reading() + 1, &reading, nullptr, nullptr, &timeout), 1);
    EXPECT_TRUE(FD_ISSET(pipe.reading(), &reading));
    EXPECT_GT(timeout.tv_sec, 3500);
    EXPECT_LE(timeout.tv_sec * kNanosecondsPerSecond + timeout.tv_usec * 1000, kHour_ns);
}

}  // namespace
