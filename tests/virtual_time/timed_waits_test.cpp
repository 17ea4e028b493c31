// Timed waits under virtual time: a wait that times out says so and ends at its deadline on the
// virtual clock, whether that clock is behind the real one or ahead of it; a wait that something
// ends first returns at once and leaves the clock where it was.
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "clock_reads.h"

namespace {

constexpr int64_t kMillisecond_ns = 1000000;
constexpr int64_t kHour_ns = int64_t{3600} * kNanosecondsPerSecond;

// What the waits wait on: objects another thread holds or nobody signals, and free ones.
class WaitObjects {
public:
    WaitObjects() {
        pthread_condattr_t monotonic{};
        pthread_condattr_init(&monotonic);
        pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
        pthread_cond_init(&monotonic_condition, &monotonic);
        pthread_condattr_destroy(&monotonic);
        sem_init(&semaphore, 0, 0);
        std::promise<void> held;
        holder_ = std::thread([this, &held] {
            pthread_mutex_lock(&held_mutex);
            pthread_rwlock_wrlock(&held_lock);
            pthread_rwlock_rdlock(&read_lock);
            held.set_value();
            released_.wait();
            pthread_rwlock_unlock(&read_lock);
            pthread_rwlock_unlock(&held_lock);
            pthread_mutex_unlock(&held_mutex);
        });
        held.get_future().wait();
        pthread_create(&running_thread, nullptr, &WaitObjects::run_until_released, this);
    }

    // The order matters. Both threads wait on released_, so joining either before the release
    // would hang, and both use members of this object, so they must have ended before the members
    // go.
    ~WaitObjects() {
        release_.set_value();
        holder_.join();
        pthread_join(running_thread, nullptr);
        sem_destroy(&semaphore);
        pthread_cond_destroy(&monotonic_condition);
    }

    // The threads keep a pointer to this object, so a copy would have none of its own that watch
    // its members.
    WaitObjects(const WaitObjects&) = delete;
    WaitObjects& operator=(const WaitObjects&) = delete;

    pthread_mutex_t condition_mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t realtime_condition = PTHREAD_COND_INITIALIZER;
    pthread_cond_t monotonic_condition{};  ///< initialised with the monotonic clock
    sem_t semaphore{};                     ///< 0 but while a test posts it
    pthread_mutex_t held_mutex = PTHREAD_MUTEX_INITIALIZER;   ///< locked by the holder thread
    pthread_rwlock_t held_lock = PTHREAD_RWLOCK_INITIALIZER;  ///< write-locked by the holder
    pthread_mutex_t free_mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_rwlock_t free_lock = PTHREAD_RWLOCK_INITIALIZER;
    pthread_rwlock_t read_lock = PTHREAD_RWLOCK_INITIALIZER;  ///< read-locked by the holder
    pthread_t running_thread{};                               ///< runs until the objects go

private:
    // pthread_create takes a plain function, so the object comes in as its void pointer argument.
    static void* run_until_released(void* objects) {
        static_cast<WaitObjects*>(objects)->released_.wait();
        return nullptr;
    }

    std::promise<void> release_;
    // A shared future, since two threads wait for the same release. It must be declared after
    // release_, because members are initialised in the order of their declaration.
    std::shared_future<void> released_ = release_.get_future().share();
    std::thread holder_;
};

// The error number of a semaphore call, which returns -1 and sets errno; -1 for a call that
// failed without one or returned anything else.
int error_of(int result) {
    if (result == 0) {
        return 0;
    }
    return result != -1 || errno == 0 ? -1 : errno;
}

// Unlocks lock, which the caller has just tried to lock for writing with the result given; returns
// that result, or -1 when the lock was taken but others could still read it.
int unlock_write_lock(pthread_rwlock_t& lock, int result) {
    if (result == 0 && pthread_rwlock_tryrdlock(&lock) == 0) {
        pthread_rwlock_unlock(&lock);
        result = -1;
    }
    pthread_rwlock_unlock(&lock);
    return result;
}

// The caller of pthread_cond_timedwait must hold the mutex, and it holds it again when the call
// returns, after a time-out too. Hence the unlock on every outcome. The error number is the result
// itself, not errno.
int condition_wait(pthread_cond_t& condition, pthread_mutex_t& mutex, const timespec& deadline) {
    pthread_mutex_lock(&mutex);
    const int result = pthread_cond_timedwait(&condition, &mutex, &deadline);
    pthread_mutex_unlock(&mutex);
    return result;
}

// Here the clock of the deadline is an argument, so the one realtime condition serves both clocks.
int condition_clock_wait(WaitObjects& objects, clockid_t clock, const timespec& deadline) {
    pthread_mutex_lock(&objects.condition_mutex);
    const int result = pthread_cond_clockwait(&objects.realtime_condition, &objects.condition_mutex,
                                              clock, &deadline);
    pthread_mutex_unlock(&objects.condition_mutex);
    return result;
}

// Joins a thread that ends at once, and expects what it returned.
int join_finished_thread(const timespec& deadline,
                         int (*join)(pthread_t, void**, clockid_t, const timespec&),
                         clockid_t clock) {
    static int returned = 0;
    pthread_t thread{};
    pthread_create(
        &thread, nullptr, [](void*) -> void* { return &returned; }, nullptr);
    void* joined = nullptr;
    const int result = join(thread, &joined, clock, deadline);
    if (result != 0) {
        pthread_join(thread, &joined);
    }
    EXPECT_EQ(joined, &returned);
    return result;
}

int timed_join(pthread_t thread, void** result, clockid_t /*clock*/, const timespec& deadline) {
    return pthread_timedjoin_np(thread, result, &deadline);
}

int clock_join(pthread_t thread, void** result, clockid_t clock, const timespec& deadline) {
    return pthread_clockjoin_np(thread, result, clock, &deadline);
}

// A wait with a deadline on clock, the clock of its row; returns the error number.
using Wait = int (*)(WaitObjects&, clockid_t clock, const timespec& deadline);

// The clock of a call that takes one: its waits are made on each of the two in turn.
constexpr clockid_t kEitherClock = -1;

struct TimedWait {
    const char* name;
    clockid_t clock;  ///< the clock of the deadline, or kEitherClock
    Wait blocked;     ///< a wait that nothing ends before its deadline: returns the error number
    Wait free;        ///< one that ends at once (a read lock shares one held), or nullptr
    bool refuses_invalid_deadline = true;  ///< EINVAL; a join waits on regardless
};

const TimedWait kTimedWaits[] = {
    {"pthread_cond_timedwait", CLOCK_REALTIME,
     [](WaitObjects& o, clockid_t, const timespec& d) {
         return condition_wait(o.realtime_condition, o.condition_mutex, d);
     },
     nullptr},
    {"pthread_cond_timedwait_monotonic_condition", CLOCK_MONOTONIC,
     [](WaitObjects& o, clockid_t, const timespec& d) {
         return condition_wait(o.monotonic_condition, o.condition_mutex, d);
     },
     nullptr},
    {"pthread_cond_clockwait", kEitherClock,
     [](WaitObjects& o, clockid_t c, const timespec& d) { return condition_clock_wait(o, c, d); },
     nullptr},
    {"sem_timedwait", CLOCK_REALTIME,
     [](WaitObjects& o, clockid_t, const timespec& d) {
         return error_of(sem_timedwait(&o.semaphore, &d));
     },
     [](WaitObjects& o, clockid_t, const timespec& d) {
         // The post raises the count to 1 and the wait takes it back to 0. A count left over would
         // let a later blocked semaphore wait succeed.
         sem_post(&o.semaphore);
         return error_of(sem_timedwait(&o.semaphore, &d));
     }},
    {"sem_clockwait", kEitherClock,
     [](WaitObjects& o, clockid_t c, const timespec& d) {
         return error_of(sem_clockwait(&o.semaphore, c, &d));
     },
     [](WaitObjects& o, clockid_t c, const timespec& d) {
         sem_post(&o.semaphore);
         return error_of(sem_clockwait(&o.semaphore, c, &d));
     }},
    {"pthread_mutex_timedlock", CLOCK_REALTIME,
     [](WaitObjects& o, clockid_t, const timespec& d) {
         return pthread_mutex_timedlock(&o.held_mutex, &d);
     },
     [](WaitObjects& o, clockid_t, const timespec& d) {
         const int result = pthread_mutex_timedlock(&o.free_mutex, &d);
         // Unlocked at once, so that the next row that uses free_mutex finds it free.
         pthread_mutex_unlock(&o.free_mutex);
         return result;
     }},
    {"pthread_mutex_clocklock", kEitherClock,
     [](WaitObjects& o, clockid_t c, const timespec& d) {
         return pthread_mutex_clocklock(&o.held_mutex, c, &d);
     },
     [](WaitObjects& o, clockid_t c, const timespec& d) {
         const int result = pthread_mutex_clocklock(&o.free_mutex, c, &d);
         pthread_mutex_unlock(&o.free_mutex);
         return result;
     }},
    {"pthread_rwlock_timedrdlock", CLOCK_REALTIME,
     [](WaitObjects& o, clockid_t, const timespec& d) {
         return pthread_rwlock_timedrdlock(&o.held_lock, &d);
     },
     [](WaitObjects& o, clockid_t, const timespec& d) {
         const int result = pthread_rwlock_timedrdlock(&o.read_lock, &d);
         pthread_rwlock_unlock(&o.read_lock);
         return result;
     }},
    {"pthread_rwlock_clockrdlock", kEitherClock,
     [](WaitObjects& o, clockid_t c, const timespec& d) {
         return pthread_rwlock_clockrdlock(&o.held_lock, c, &d);
     },
     [](WaitObjects& o, clockid_t c, const timespec& d) {
         const int result = pthread_rwlock_clockrdlock(&o.read_lock, c, &d);
         pthread_rwlock_unlock(&o.read_lock);
         return result;
     }},
    {"pthread_rwlock_timedwrlock", CLOCK_REALTIME,
     [](WaitObjects& o, clockid_t, const timespec& d) {
         return pthread_rwlock_timedwrlock(&o.held_lock, &d);
     },
     [](WaitObjects& o, clockid_t, const timespec& d) {
         return unlock_write_lock(o.free_lock, pthread_rwlock_timedwrlock(&o.free_lock, &d));
     }},
    {"pthread_rwlock_clockwrlock", kEitherClock,
     [](WaitObjects& o, clockid_t c, const timespec& d) {
         return pthread_rwlock_clockwrlock(&o.held_lock, c, &d);
     },
     [](WaitObjects& o, clockid_t c, const timespec& d) {
         return unlock_write_lock(o.free_lock, pthread_rwlock_clockwrlock(&o.free_lock, c, &d));
     }},
    {"pthread_timedjoin_np", CLOCK_REALTIME,
     [](WaitObjects& o, clockid_t c, const timespec& d) {
         return timed_join(o.running_thread, nullptr, c, d);
     },
     [](WaitObjects&, clockid_t c, const timespec& d) {
         return join_finished_thread(d, timed_join, c);
     },
     false},
    {"pthread_clockjoin_np", kEitherClock,
     [](WaitObjects& o, clockid_t c, const timespec& d) {
         return clock_join(o.running_thread, nullptr, c, d);
     },
     [](WaitObjects&, clockid_t c, const timespec& d) {
         return join_finished_thread(d, clock_join, c);
     },
     false},
};

// Every wait, with each clock its deadline may be on.
const std::vector<std::pair<TimedWait, clockid_t>> kTimedWaitsOnEachClock = [] {
    std::vector<std::pair<TimedWait, clockid_t>> waits;
    for (const TimedWait& wait : kTimedWaits) {
        if (wait.clock == kEitherClock) {
            waits.emplace_back(wait, CLOCK_REALTIME);
            waits.emplace_back(wait, CLOCK_MONOTONIC);
        } else {
            waits.emplace_back(wait, wait.clock);
        }
    }
    return waits;
}();

// Real time passes while the virtual clock stands: it falls behind the real one.
void fall_behind_the_real_clock() {
    // The direct system call goes past the library, so 300 ms really pass and the virtual clock
    // does not move. If the clocks were level before, a virtual deadline 10 ms ahead is already
    // past on the real clock.
    const timespec real_pause = timespec_of(300 * kMillisecond_ns);
    syscall(SYS_nanosleep, &real_pause, nullptr);
}

void run_ahead_of_the_real_clock() {
    // This call goes through the library, which moves the virtual clock 3 s on at once, far more
    // than the 300 ms lost by falling behind.
    sleep(3);
}

// The order counts: after a lead of 3 s, a pause of 300 ms would still leave the virtual clock
// ahead.
const struct {
    const char* name;
    void (*make)();
} kLeads[] = {
    {"virtual clock behind the real one", fall_behind_the_real_clock},
    {"virtual clock ahead of the real one", run_ahead_of_the_real_clock},
};

TEST_F(VirtualTime, TimedOutWaitsSaySoAndEndAtTheirDeadlineOnTheVirtualClock) {
    WaitObjects objects;
    for (const auto& lead : kLeads) {
        SCOPED_TRACE(lead.name);
        lead.make();
        for (const auto& [wait, clock] : kTimedWaitsOnEachClock) {
            SCOPED_TRACE(wait.name + (" on clock " + std::to_string(clock)));
            const int64_t deadline_ns = read_ns(clock) + 10 * kMillisecond_ns;
            const int64_t real_start_ns = system_read_ns(CLOCK_MONOTONIC);
            EXPECT_EQ(wait.blocked(objects, clock, timespec_of(deadline_ns)), ETIMEDOUT);
            EXPECT_EQ(read_ns(clock), deadline_ns + kStep_ns);
            // It lasted the 10 ms in real time too, in which another thread could have ended it
            // (less what a sanitizer's runtime in another thread may have read of the clock).
            EXPECT_GE(system_read_ns(CLOCK_MONOTONIC) - real_start_ns, 9 * kMillisecond_ns);
        }
    }
}

TEST_F(VirtualTime, WaitsEndedBeforeTheirDeadlineReturnAtOnceAndLeaveTheClock) {
    WaitObjects objects;
    for (const auto& [wait, clock] : kTimedWaitsOnEachClock) {
        if (wait.free == nullptr) {
            continue;
        }
        SCOPED_TRACE(wait.name + (" on clock " + std::to_string(clock)));
        const int64_t before_ns = read_ns(clock);
        EXPECT_EQ(wait.free(objects, clock, timespec_of(before_ns + kHour_ns)), 0);
        EXPECT_EQ(read_ns(clock) - before_ns, kStep_ns);
    }
}

TEST_F(VirtualTime, WaitsWithAnInvalidDeadlineGetTheErrorOfTheCLibrary) {
    WaitObjects objects;
    for (const auto& [wait, clock] : kTimedWaitsOnEachClock) {
        if (!wait.refuses_invalid_deadline) {
            continue;
        }
        SCOPED_TRACE(wait.name + (" on clock " + std::to_string(clock)));
        const int64_t before_ns = monotonic_ns();
        EXPECT_EQ(wait.blocked(objects, clock, timespec{0, kNanosecondsPerSecond}), EINVAL);
        EXPECT_EQ(monotonic_ns() - before_ns, kStep_ns);
    }
}

// The waits that take a clock take the real-time and the monotonic one only, as the C library's
// do: a deadline on another clock is refused, even one already reached.
TEST_F(VirtualTime, WaitsOnAClockTheyDoNotTakeGetTheErrorOfTheCLibrary) {
    WaitObjects objects;
    for (const clockid_t clock :
         {CLOCK_BOOTTIME, CLOCK_TAI, CLOCK_MONOTONIC_RAW, CLOCK_REALTIME_COARSE}) {
        for (const TimedWait& wait : kTimedWaits) {
            if (wait.clock != kEitherClock) {
                continue;
            }
            SCOPED_TRACE(wait.name + (" on clock " + std::to_string(clock)));
            const int64_t before_ns = monotonic_ns();
            EXPECT_EQ(wait.blocked(objects, clock, timespec_of(read_ns(clock))), EINVAL);
            EXPECT_EQ(monotonic_ns() - before_ns, 2 * kStep_ns);
        }
    }
}

// Locks mutex with a deadline an hour ahead, which the C library ends at once with error; the
// clock stays where it was.
void expect_timed_lock_ends_at_once_with(pthread_mutex_t& mutex, int error) {
    const int64_t before_ns = read_ns(CLOCK_REALTIME);
    const timespec deadline = timespec_of(before_ns + kHour_ns);
    EXPECT_EQ(pthread_mutex_timedlock(&mutex, &deadline), error);
    EXPECT_LT(read_ns(CLOCK_REALTIME) - before_ns, kMillisecond_ns);
}

// Waits that end before their deadline with an error: an error-checking mutex locked again by its
// owner, refused; a robust mutex whose owner ended holding it, taken with EOWNERDEAD.
TEST_F(VirtualTime, AWaitEndedByAnErrorBeforeItsDeadlineLeavesTheClock) {
    pthread_mutexattr_t attributes{};
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_t mutex{};
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutex_lock(&mutex);
    expect_timed_lock_ends_at_once_with(mutex, EDEADLK);
    pthread_mutex_unlock(&mutex);
    pthread_mutex_destroy(&mutex);

    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_DEFAULT);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_t robust{};
    pthread_mutex_init(&robust, &attributes);
    pthread_mutexattr_destroy(&attributes);
    std::thread([&robust] { pthread_mutex_lock(&robust); }).join();
    expect_timed_lock_ends_at_once_with(robust, EOWNERDEAD);
    pthread_mutex_consistent(&robust);
    pthread_mutex_unlock(&robust);
    pthread_mutex_destroy(&robust);
}

void ignore_signal(int /*signal*/) {}

// A semaphore wait that a signal interrupts fails with EINTR and leaves the clock where it was.
// (The signal is sent until the wait has ended, in case one comes before it begins.)
TEST_F(VirtualTime, ASemaphoreWaitThatASignalInterruptsLeavesTheClock) {
    struct sigaction interrupting {};
    interrupting.sa_handler = ignore_signal;  // without SA_RESTART
    struct sigaction previous {};
    sigaction(SIGUSR1, &interrupting, &previous);
    sem_t semaphore{};
    sem_init(&semaphore, 0, 0);
    std::atomic<bool> ended{false};
    const pthread_t waiter = pthread_self();
    std::thread interrupter([&ended, waiter] {
        while (!ended) {
            pthread_kill(waiter, SIGUSR1);
            const timespec pause = timespec_of(10 * kMillisecond_ns);
            syscall(SYS_nanosleep, &pause, nullptr);
        }
    });
    const int64_t before_ns = read_ns(CLOCK_REALTIME);
    const timespec deadline = timespec_of(before_ns + kHour_ns);
    const int result = sem_timedwait(&semaphore, &deadline);
    const int error = errno;
    ended = true;
    interrupter.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EINTR);
    EXPECT_LT(read_ns(CLOCK_REALTIME) - before_ns, kMillisecond_ns);
    sem_destroy(&semaphore);
    sigaction(SIGUSR1, &previous, nullptr);
}

// A condition variable waits on the clock of its last initialisation, whatever the memory it lies
// in held before, even a condition variable not destroyed.
TEST_F(VirtualTime, ConditionVariablesWaitOnTheClockTheyWereLastGiven) {
    const struct {
        const char* name;
        clockid_t clock;  ///< given through the attributes; -1 for none, and so the real-time clock
    } kInitialisations[] = {
        {"monotonic", CLOCK_MONOTONIC}, {"no attributes", -1},
        {"monotonic", CLOCK_MONOTONIC}, {"monotonic again", CLOCK_MONOTONIC},
        {"real-time", CLOCK_REALTIME},  {"monotonic", CLOCK_MONOTONIC},
    };
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition{};
    for (const auto& initialisation : kInitialisations) {
        SCOPED_TRACE(initialisation.name);
        pthread_condattr_t attributes{};
        pthread_condattr_init(&attributes);
        if (initialisation.clock >= 0) {
            pthread_condattr_setclock(&attributes, initialisation.clock);
        }
        ASSERT_EQ(pthread_cond_init(&condition, initialisation.clock >= 0 ? &attributes : nullptr),
                  0);
        pthread_condattr_destroy(&attributes);
        const clockid_t clock = initialisation.clock >= 0 ? initialisation.clock : CLOCK_REALTIME;
        const int64_t deadline_ns = read_ns(clock) + 10 * kMillisecond_ns;
        EXPECT_EQ(condition_wait(condition, mutex, timespec_of(deadline_ns)), ETIMEDOUT);
        EXPECT_EQ(read_ns(clock), deadline_ns + kStep_ns);
    }
    pthread_cond_destroy(&condition);
    condition = PTHREAD_COND_INITIALIZER;
    const int64_t deadline_ns = read_ns(CLOCK_REALTIME) + 10 * kMillisecond_ns;
    EXPECT_EQ(condition_wait(condition, mutex, timespec_of(deadline_ns)), ETIMEDOUT);
    EXPECT_EQ(read_ns(CLOCK_REALTIME), deadline_ns + kStep_ns);
}

// The library keeps the clocks of 1024 condition variables on the monotonic clock at once; one
// more is refused, as the system may refuse one for want of resources, until one is destroyed.
// One on the real-time clock still waits on it while the room is full. Those destroyed leave every
// other one on its clock, and give their places back, none left behind.
TEST_F(VirtualTime, ConditionVariablesOnTheMonotonicClockAreRefusedBeyondTheLibrarysRoom) {
    constexpr int kRoom = 1024;
    pthread_condattr_t monotonic{};
    pthread_condattr_init(&monotonic);
    pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
    std::vector<pthread_cond_t> conditions(kRoom + 1);
    for (int index = 0; index < kRoom; ++index) {
        ASSERT_EQ(pthread_cond_init(&conditions[index], &monotonic), 0) << index;
    }
    EXPECT_EQ(pthread_cond_init(&conditions[kRoom], &monotonic), EAGAIN);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    EXPECT_EQ(pthread_cond_init(&conditions[kRoom], nullptr), 0);
    const int64_t deadline_ns = read_ns(CLOCK_REALTIME) + 10 * kStep_ns;
    EXPECT_EQ(condition_wait(conditions[kRoom], mutex, timespec_of(deadline_ns)), ETIMEDOUT);
    EXPECT_EQ(read_ns(CLOCK_REALTIME), deadline_ns + kStep_ns);
    pthread_cond_destroy(&conditions[kRoom]);
    for (int index = 0; index < kRoom; index += 2) {
        pthread_cond_destroy(&conditions[index]);
    }
    EXPECT_EQ(pthread_cond_init(&conditions[kRoom], &monotonic), 0);
    const auto expect_on_the_monotonic_clock = [&](int index) {
        SCOPED_TRACE(index);
        const int64_t deadline_ns = monotonic_ns() + 10 * kStep_ns;
        EXPECT_EQ(condition_wait(conditions[index], mutex, timespec_of(deadline_ns)), ETIMEDOUT);
        EXPECT_EQ(monotonic_ns(), deadline_ns + kStep_ns);
        pthread_cond_destroy(&conditions[index]);
    };
    for (int index = 1; index < kRoom; index += 2) {
        expect_on_the_monotonic_clock(index);
    }
    expect_on_the_monotonic_clock(kRoom);
    for (int index = 0; index < kRoom; ++index) {
        ASSERT_EQ(pthread_cond_init(&conditions[index], &monotonic), 0) << index;
    }
    for (int index = 0; index < kRoom; ++index) {
        pthread_cond_destroy(&conditions[index]);
    }
    pthread_condattr_destroy(&monotonic);
    // Every one destroyed, each one's memory set up again statically waits on the real-time clock:
    // a deadline that lies in that clock's past, though ahead on the monotonic one, has passed.
    for (int index = 0; index < kRoom; ++index) {
        SCOPED_TRACE(index);
        conditions[index] = PTHREAD_COND_INITIALIZER;
        const int64_t before_ns = monotonic_ns();
        EXPECT_EQ(condition_wait(conditions[index], mutex, timespec_of(before_ns + 10 * kStep_ns)),
                  ETIMEDOUT);
        EXPECT_LT(monotonic_ns() - before_ns, 10 * kStep_ns);
    }
}

// count condition variables laid out in memory as a program may have them: stride bytes apart in
// one block, the stride of an array or of a larger struct each is a member of, or, for a stride of
// 0, each allocated on its own.
class ConditionVariableLayout {
public:
    ConditionVariableLayout(std::size_t count, std::size_t stride) {
        if (stride == 0) {
            for (std::size_t index = 0; index < count; ++index) {
                separate_.push_back(std::make_unique<pthread_cond_t>());
                conditions_.push_back(separate_.back().get());
            }
            return;
        }
        block_.resize(count * stride);
        for (std::size_t index = 0; index < count; ++index) {
            conditions_.push_back(new (block_.data() + index * stride) pthread_cond_t{});
        }
    }

    pthread_cond_t& operator[](std::size_t index) { return *conditions_[index]; }

private:
    std::vector<std::unique_ptr<pthread_cond_t>> separate_;
    std::vector<std::byte> block_;
    std::vector<pthread_cond_t*> conditions_;
};

// The room for 1024 condition variables on the monotonic clock is the whole room wherever they lie,
// and all of it again once they are destroyed: none is refused before the 1025th, each waits on its
// clock, and each destruction gives back the place it held.
TEST_F(VirtualTime, TheLibrarysRoomForConditionVariablesIsWholeHoweverTheyLieInMemory) {
    constexpr std::size_t kRoom = 1024;
    const struct {
        const char* name;
        std::size_t stride;
    } kLayouts[] = {
        {"one array", sizeof(pthread_cond_t)},      {"members of structs of 64 bytes", 64},
        {"members of structs of 1024 bytes", 1024}, {"one a page", 4096},
        {"each allocated on its own", 0},
    };
    pthread_condattr_t monotonic{};
    pthread_condattr_init(&monotonic);
    pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    for (const auto& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        ConditionVariableLayout conditions(kRoom + 1, layout.stride);
        // Made first to last, destroyed, then made again in the other order.
        for (const bool last_first : {false, true}) {
            SCOPED_TRACE(last_first ? "made again last to first" : "made first to last");
            for (std::size_t made = 0; made < kRoom; ++made) {
                const std::size_t index = last_first ? kRoom - 1 - made : made;
                ASSERT_EQ(pthread_cond_init(&conditions[index], &monotonic), 0) << index;
            }
            EXPECT_EQ(pthread_cond_init(&conditions[kRoom], &monotonic), EAGAIN);
            for (std::size_t index = 0; index < kRoom; ++index) {
                const int64_t deadline_ns = monotonic_ns() + 10 * kStep_ns;
                ASSERT_EQ(condition_wait(conditions[index], mutex, timespec_of(deadline_ns)),
                          ETIMEDOUT)
                    << index;
                ASSERT_EQ(monotonic_ns(), deadline_ns + kStep_ns) << index;
            }
            for (std::size_t index = 0; index < kRoom; ++index) {
                pthread_cond_destroy(&conditions[index]);
            }
        }
    }
    pthread_condattr_destroy(&monotonic);
}

// The last place free goes to a condition variable on the monotonic clock wherever it lies, so
// wherever in the room that place is from where the search for its address begins: made and
// destroyed again at each of thousands of addresses, each gets it and waits on its clock.
TEST_F(VirtualTime, TheLastPlaceInTheLibrarysRoomGoesToAConditionVariableAtAnyAddress) {
    constexpr std::size_t kRoom = 1024;
    constexpr std::size_t kAddresses = 8192;
    pthread_condattr_t monotonic{};
    pthread_condattr_init(&monotonic);
    pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
    std::vector<pthread_cond_t> taken(kRoom - 1);
    for (pthread_cond_t& condition : taken) {
        ASSERT_EQ(pthread_cond_init(&condition, &monotonic), 0);
    }
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::vector<pthread_cond_t> candidates(kAddresses);
    for (std::size_t index = 0; index < kAddresses; ++index) {
        ASSERT_EQ(pthread_cond_init(&candidates[index], &monotonic), 0) << index;
        const int64_t deadline_ns = monotonic_ns() + 10 * kStep_ns;
        ASSERT_EQ(condition_wait(candidates[index], mutex, timespec_of(deadline_ns)), ETIMEDOUT)
            << index;
        ASSERT_EQ(monotonic_ns(), deadline_ns + kStep_ns) << index;
        pthread_cond_destroy(&candidates[index]);
    }
    for (pthread_cond_t& condition : taken) {
        pthread_cond_destroy(&condition);
    }
    pthread_condattr_destroy(&monotonic);
}

// A mutex and condition variable shared between processes, in memory both map, and what they
// guard.
struct SharedCondition {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    bool waiting;    ///< the parent is in its wait
    bool signalled;  ///< the child has signalled
};

// A condition variable made to be shared between processes wakes a wait in one when another
// signals it. (The child signals once the parent waits, and a tenth of a second later, so that
// the parent's wait has gone to sleep.)
TEST_F(VirtualTime, AConditionVariableSharedBetweenProcessesWakesAWaitInAnother) {
    void* memory = mmap(nullptr, sizeof(SharedCondition), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) SharedCondition{};
    pthread_mutexattr_t mutex_attributes{};
    pthread_mutexattr_init(&mutex_attributes);
    pthread_mutexattr_setpshared(&mutex_attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&shared->mutex, &mutex_attributes);
    pthread_mutexattr_destroy(&mutex_attributes);
    pthread_condattr_t attributes{};
    pthread_condattr_init(&attributes);
    pthread_condattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    ASSERT_EQ(pthread_cond_init(&shared->condition, &attributes), 0);
    pthread_condattr_destroy(&attributes);
    const pid_t child = fork();
    if (child == 0) {
        const timespec pause = timespec_of(100 * kMillisecond_ns);
        bool waiting = false;
        while (!waiting) {
            syscall(SYS_nanosleep, &pause, nullptr);
            pthread_mutex_lock(&shared->mutex);
            waiting = shared->waiting;
            pthread_mutex_unlock(&shared->mutex);
        }
        syscall(SYS_nanosleep, &pause, nullptr);
        pthread_mutex_lock(&shared->mutex);
        shared->signalled = true;
        pthread_cond_signal(&shared->condition);
        pthread_mutex_unlock(&shared->mutex);
        _exit(0);
    }
    pthread_mutex_lock(&shared->mutex);
    shared->waiting = true;
    const timespec deadline = timespec_of(read_ns(CLOCK_REALTIME) + 10 * kNanosecondsPerSecond);
    int result = 0;
    while (!shared->signalled && result == 0) {
        result = pthread_cond_timedwait(&shared->condition, &shared->mutex, &deadline);
    }
    EXPECT_EQ(result, 0);
    pthread_mutex_unlock(&shared->mutex);
    waitpid(child, nullptr, 0);
    pthread_cond_destroy(&shared->condition);
    pthread_mutex_destroy(&shared->mutex);
    munmap(memory, sizeof(SharedCondition));
}

// The C++ library reads the clock after a wait to tell whether it timed out.
TEST_F(VirtualTime, ConditionVariableWaitsForAsLongAsAsked) {
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_lock<std::mutex> lock(mutex);

    fall_behind_the_real_clock();
    int predicate_calls = 0;
    EXPECT_FALSE(condition.wait_for(lock, std::chrono::milliseconds(200), [&] {
        ++predicate_calls;
        return false;
    }));
    EXPECT_LE(predicate_calls, 3);

    run_ahead_of_the_real_clock();
    EXPECT_EQ(condition.wait_for(lock, std::chrono::milliseconds(10)), std::cv_status::timeout);
    EXPECT_EQ(condition.wait_until(
                  lock, std::chrono::system_clock::now() + std::chrono::milliseconds(10)),
              std::cv_status::timeout);

    bool ready = false;
    std::thread notifier([&] {
        const std::lock_guard<std::mutex> notifier_lock(mutex);
        ready = true;
        condition.notify_one();
    });
    const int64_t before_ns = monotonic_ns();
    EXPECT_TRUE(condition.wait_for(lock, std::chrono::hours(1), [&] { return ready; }));
    EXPECT_LT(monotonic_ns() - before_ns, kNanosecondsPerSecond);
    lock.unlock();
    notifier.join();
}

// A wait lasts its time in real time: one that another thread ends well before, after a tenth of
// it, is signalled, whatever fraction of a second the real clock shows as it begins (a deadline
// that dropped the carry of its nanoseconds would lie in the past nine times in ten).
TEST_F(VirtualTime, AWaitThatAnotherThreadEndsFirstIsSignalled) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::mutex mutex;
        std::condition_variable condition;
        bool ready = false;
        std::thread notifier([&] {
            const timespec pause = timespec_of(100 * kMillisecond_ns);
            syscall(SYS_nanosleep, &pause, nullptr);
            const std::lock_guard<std::mutex> notifier_lock(mutex);
            ready = true;
            condition.notify_one();
        });
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(
            condition.wait_for(lock, std::chrono::milliseconds(900), [&] { return ready; }));
        lock.unlock();
        notifier.join();
    }
}

}  // namespace
