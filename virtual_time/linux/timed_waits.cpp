// The C library's timed waits, replaced so that their deadlines are times on the virtual clock: a
// program takes a deadline from the clock it reads, which is the virtual one. Such a wait lasts,
// in real time measured on the system's monotonic clock, as long as the virtual clock has yet to
// run to the deadline, since what ends it early (a signal, a post, an unlock) comes from another
// thread running in real time. When it times out, the virtual clock is advanced to the deadline,
// so a caller that reads the clock afterwards, as the C++ library does, sees the deadline passed.
// A wait that ends before its deadline leaves the clock where it is.
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "c_library.h"
#include "clock_table.h"
#include "condition_clocks.h"
#include "timespec_conversions.h"

namespace {

using virtual_time::CLibraryFunction;

// The system's monotonic clock now plus duration_ns.
timespec real_monotonic_after(int64_t duration_ns) {
    static constinit CLibraryFunction<int(clockid_t, timespec*)> clock_gettime_function{
        "clock_gettime"};
    timespec now{};
    clock_gettime_function(CLOCK_MONOTONIC, &now);
    return virtual_time::timespec_after(now, duration_ns);
}

// Makes a timed wait until deadline on clock. wait(clock, deadline) is the C library's wait with an
// absolute deadline on the clock given, returning 0 or an error number. A valid deadline on the
// real-time or monotonic clock, the only clocks the C library's waits take, is waited for as this
// file's opening says; anything else goes to the C library unchanged, which answers it as always.
template <typename Wait>
int wait_until(clockid_t clock, const timespec* deadline, Wait wait) {
    timespec asked{};
    if ((clock != CLOCK_REALTIME && clock != CLOCK_MONOTONIC) ||
        !virtual_time::clock_covered(clock) || !virtual_time::read_timespec(deadline, asked) ||
        !virtual_time::valid(asked)) {
        return wait(clock, deadline);
    }
    const timespec real_deadline =
        real_monotonic_after(virtual_time::clock_time_until(clock, asked));
    const int result = wait(CLOCK_MONOTONIC, &real_deadline);
    if (result == ETIMEDOUT) {
        virtual_time::clock_sleep_until(clock, asked);
    }
    return result;
}

// The error number of a call that returns -1 and sets errno, as the semaphore calls do.
int error_of(int result) {
    return result == 0 ? 0 : errno;
}

// The -1 and errno of the semaphore calls, from an error number.
int result_of(int error) {
    if (error == 0) {
        return 0;
    }
    errno = error;
    return -1;
}

int c_library_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                             const timespec* deadline) {
    static constinit CLibraryFunction<int(pthread_cond_t*, pthread_mutex_t*, clockid_t,
                                          const timespec*)>
        function{"pthread_cond_clockwait"};
    return function(condition, mutex, clock, deadline);
}

int c_library_sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* deadline) {
    static constinit CLibraryFunction<int(sem_t*, clockid_t, const timespec*)> function{
        "sem_clockwait"};
    return error_of(function(semaphore, clock, deadline));
}

int c_library_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const timespec* deadline) {
    static constinit CLibraryFunction<int(pthread_mutex_t*, clockid_t, const timespec*)> function{
        "pthread_mutex_clocklock"};
    return function(mutex, clock, deadline);
}

int c_library_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock,
                                 const timespec* deadline) {
    static constinit CLibraryFunction<int(pthread_rwlock_t*, clockid_t, const timespec*)> function{
        "pthread_rwlock_clockrdlock"};
    return function(lock, clock, deadline);
}

int c_library_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock,
                                 const timespec* deadline) {
    static constinit CLibraryFunction<int(pthread_rwlock_t*, clockid_t, const timespec*)> function{
        "pthread_rwlock_clockwrlock"};
    return function(lock, clock, deadline);
}

int c_library_clockjoin(pthread_t thread, void** result, clockid_t clock,
                        const timespec* deadline) {
    static constinit CLibraryFunction<int(pthread_t, void**, clockid_t, const timespec*)> function{
        "pthread_clockjoin_np"};
    return function(thread, result, clock, deadline);
}

}  // namespace

extern "C" int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                      const timespec* deadline) {
    return wait_until(virtual_time::condition_clock(condition), deadline,
                      [=](clockid_t clock, const timespec* until) {
                          return c_library_cond_clockwait(condition, mutex, clock, until);
                      });
}

extern "C" int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                      clockid_t clock, const timespec* deadline) {
    return wait_until(clock, deadline, [=](clockid_t wait_clock, const timespec* until) {
        return c_library_cond_clockwait(condition, mutex, wait_clock, until);
    });
}

extern "C" int sem_timedwait(sem_t* semaphore, const timespec* deadline) {
    return result_of(
        wait_until(CLOCK_REALTIME, deadline, [=](clockid_t clock, const timespec* until) {
            return c_library_sem_clockwait(semaphore, clock, until);
        }));
}

extern "C" int sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* deadline) {
    return result_of(wait_until(clock, deadline, [=](clockid_t wait_clock, const timespec* until) {
        return c_library_sem_clockwait(semaphore, wait_clock, until);
    }));
}

extern "C" int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* deadline) noexcept {
    return wait_until(CLOCK_REALTIME, deadline, [=](clockid_t clock, const timespec* until) {
        return c_library_mutex_clocklock(mutex, clock, until);
    });
}

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                                       const timespec* deadline) noexcept {
    return wait_until(clock, deadline, [=](clockid_t wait_clock, const timespec* until) {
        return c_library_mutex_clocklock(mutex, wait_clock, until);
    });
}

extern "C" int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock,
                                          const timespec* deadline) noexcept {
    return wait_until(CLOCK_REALTIME, deadline, [=](clockid_t clock, const timespec* until) {
        return c_library_rwlock_clockrdlock(lock, clock, until);
    });
}

extern "C" int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock,
                                          const timespec* deadline) noexcept {
    return wait_until(clock, deadline, [=](clockid_t wait_clock, const timespec* until) {
        return c_library_rwlock_clockrdlock(lock, wait_clock, until);
    });
}

extern "C" int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock,
                                          const timespec* deadline) noexcept {
    return wait_until(CLOCK_REALTIME, deadline, [=](clockid_t clock, const timespec* until) {
        return c_library_rwlock_clockwrlock(lock, clock, until);
    });
}

extern "C" int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock,
                                          const timespec* deadline) noexcept {
    return wait_until(clock, deadline, [=](clockid_t wait_clock, const timespec* until) {
        return c_library_rwlock_clockwrlock(lock, wait_clock, until);
    });
}

extern "C" int pthread_timedjoin_np(pthread_t thread, void** result, const timespec* deadline) {
    return wait_until(CLOCK_REALTIME, deadline, [=](clockid_t clock, const timespec* until) {
        return c_library_clockjoin(thread, result, clock, until);
    });
}

extern "C" int pthread_clockjoin_np(pthread_t thread, void** result, clockid_t clock,
                                    const timespec* deadline) {
    return wait_until(clock, deadline, [=](clockid_t wait_clock, const timespec* until) {
        return c_library_clockjoin(thread, result, wait_clock, until);
    });
}
