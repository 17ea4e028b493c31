// A program waiting for a child by polling it and sleeping in turn: the sleep right after a poll
// that finds the child running lasts in real time too, so a child that takes real time ends within
// a time-out counted on the virtual clock; every sleep still advances the clock by what it asks.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

#include <gtest/gtest.h>

#include "clock_reads.h"

namespace {

constexpr int64_t kMillisecond_ns = 1000000;

// A child that runs for duration_ns of real time, then exits 0.
pid_t child_running_for(int64_t duration_ns) {
    const pid_t child = fork();
    if (child == 0) {
        const timespec pause = timespec_of(duration_ns);
        syscall(SYS_nanosleep, &pause, nullptr);
        _exit(0);
    }
    return child;
}

// Polls for child without waiting; returns whether it had ended, which reaps it.
using Poll = bool (*)(pid_t child);

const struct {
    const char* name;
    Poll ended;
} kPolls[] = {
    {"waitpid", [](pid_t child) { return waitpid(child, nullptr, WNOHANG) == child; }},
    {"wait4", [](pid_t child) { return wait4(child, nullptr, WNOHANG, nullptr) == child; }},
    {"wait3", [](pid_t child) { return wait3(nullptr, WNOHANG, nullptr) == child; }},
    {"waitid",
     [](pid_t child) {
         siginfo_t info{};
         return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG) == 0 &&
                info.si_pid == child;
     }},
};

constexpr int64_t kSleep_ns = 10 * kMillisecond_ns;

// The sleeps a polling loop may make, each of duration_ns: for a time, or to a deadline as Python's
// time.sleep does.
const struct {
    const char* name;
    int64_t duration_ns;
    void (*sleep)();
} kSleeps[] = {
    {"usleep", kSleep_ns, [] { usleep(kSleep_ns / 1000); }},
    {"nanosleep", kSleep_ns,
     [] {
         const timespec duration = timespec_of(kSleep_ns);
         nanosleep(&duration, nullptr);
     }},
    {"clock_nanosleep", kSleep_ns,
     [] {
         const timespec duration = timespec_of(kSleep_ns);
         clock_nanosleep(CLOCK_MONOTONIC, 0, &duration, nullptr);
     }},
    {"clock_nanosleep to a deadline", kSleep_ns,
     [] {
         const timespec deadline = timespec_of(monotonic_ns() + kSleep_ns - kStep_ns);
         clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
     }},
    {"clock_nanosleep to a deadline on the real-time clock", kSleep_ns,
     [] {
         const timespec deadline = timespec_of(read_ns(CLOCK_REALTIME) + kSleep_ns - kStep_ns);
         clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &deadline, nullptr);
     }},
    {"sleep", kNanosecondsPerSecond, [] { sleep(1); }},
};

TEST_F(VirtualTime, AChildPolledBetweenSleepsEndsWithinAVirtualTimeOut) {
    constexpr int64_t kTimeOut_ns = 5 * kNanosecondsPerSecond;  // for a child of 200 ms
    for (const auto& sleep : kSleeps) {
        SCOPED_TRACE(sleep.name);
        for (const auto& poll : kPolls) {
            SCOPED_TRACE(poll.name);
            const pid_t child = child_running_for(200 * kMillisecond_ns);
            const int64_t start_ns = monotonic_ns();
            int sleeps = 0;
            bool ended = poll.ended(child);
            while (!ended && sleeps * sleep.duration_ns < kTimeOut_ns) {
                sleep.sleep();
                ++sleeps;
                ended = poll.ended(child);
            }
            EXPECT_TRUE(ended) << "timed out after " << sleeps << " sleeps";
            EXPECT_EQ(monotonic_ns() - start_ns, sleeps * sleep.duration_ns + kStep_ns);
            if (!ended) {
                waitpid(child, nullptr, 0);
            }
        }
    }
}

// The sleeps of a program that has a child but is not polling it stay instant: after the one sleep
// that follows a poll, an hour's sleep returns at once. Each poll returns while the child runs.
TEST_F(VirtualTime, OnlyTheSleepRightAfterAPollOfARunningChildLastsInRealTime) {
    const pid_t child = child_running_for(int64_t{3600} * kNanosecondsPerSecond);
    // Linux lets waitid poll with no siginfo to fill.
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(child), nullptr, WEXITED | WNOHANG), 0);
    for (const auto& poll : kPolls) {
        ASSERT_FALSE(poll.ended(child)) << poll.name;
    }
    const int64_t real_start_ns = system_read_ns(CLOCK_MONOTONIC);
    usleep(100000);
    EXPECT_GE(system_read_ns(CLOCK_MONOTONIC) - real_start_ns, 100 * kMillisecond_ns);
    const int64_t start_ns = monotonic_ns();
    sleep(3600);
    EXPECT_EQ(monotonic_ns() - start_ns, int64_t{3600} * kNanosecondsPerSecond + kStep_ns);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// A poll that finds the child ended, and reaps it, leaves the next sleep instant: an hour's sleep
// returns at once. So does a poll that fails, the child already reaped, one made by waitid with no
// siginfo to fill, and a wait that blocks until the child ends, after a poll that found it running.
TEST_F(VirtualTime, TheSleepAfterAPollThatFindsNoChildRunningIsInstant) {
    const auto expect_an_instant_sleep = [] {
        const int64_t start_ns = monotonic_ns();
        sleep(3600);
        EXPECT_EQ(monotonic_ns() - start_ns, int64_t{3600} * kNanosecondsPerSecond + kStep_ns);
    };
    for (const auto& poll : kPolls) {
        SCOPED_TRACE(poll.name);
        const pid_t child = fork();
        if (child == 0) {
            _exit(0);
        }
        siginfo_t ended{};  // waited for without reaping, so the poll finds it ended
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
        ASSERT_TRUE(poll.ended(child));
        expect_an_instant_sleep();
        ASSERT_FALSE(poll.ended(child));
        expect_an_instant_sleep();
    }
    const pid_t ended = fork();
    if (ended == 0) {
        _exit(0);
    }
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(ended), nullptr, WEXITED | WNOHANG), 0);
    expect_an_instant_sleep();
    const pid_t child = child_running_for(200 * kMillisecond_ns);
    ASSERT_EQ(waitpid(child, nullptr, WNOHANG), 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    expect_an_instant_sleep();
}

// The waits for a child give what the C library's do: the child's exit status, and the resources
// it used where a wait takes a place for them; one that names its child waits for that one.
TEST_F(VirtualTime, WaitsForAChildGiveItsStatusAndResourceUse) {
    const struct {
        const char* name;
        bool (*ended)(pid_t child, int& status, rusage* usage);  ///< false unless child was reaped
        bool gives_usage;
        bool names_the_child = true;  ///< false for wait3, which waits for any child
    } kWaits[] = {
        {"waitpid",
         [](pid_t child, int& status, rusage*) { return waitpid(child, &status, 0) == child; },
         false},
        {"wait4",
         [](pid_t child, int& status, rusage* usage) {
             return wait4(child, &status, 0, usage) == child;
         },
         true},
        {"wait3",
         [](pid_t child, int& status, rusage* usage) { return wait3(&status, 0, usage) == child; },
         true, false},
        {"waitid",
         [](pid_t child, int& status, rusage*) {
             siginfo_t info{};
             const bool ended = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED) == 0 &&
                                info.si_pid == child && info.si_code == CLD_EXITED;
             status = W_EXITCODE(info.si_status, 0);
             return ended;
         },
         false},
    };
    for (const auto& wait : kWaits) {
        SCOPED_TRACE(wait.name);
        // Another child, ended first, for the waits that name theirs to pass over.
        const pid_t other = wait.names_the_child ? fork() : -1;
        if (other == 0) {
            _exit(1);
        }
        siginfo_t ended{};
        ASSERT_TRUE(other < 0 ||
                    waitid(P_PID, static_cast<id_t>(other), &ended, WEXITED | WNOWAIT) == 0);
        const pid_t child = fork();
        if (child == 0) {
            _exit(7);
        }
        int status = 0;
        rusage usage{};
        ASSERT_TRUE(wait.ended(child, status, &usage));
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 7);
        if (wait.gives_usage) {
            EXPECT_GT(usage.ru_maxrss, 0);  // every process that ran held some memory
        }
        if (other > 0) {
            EXPECT_EQ(waitpid(other, nullptr, 0), other);
        }
    }
}

}  // namespace
