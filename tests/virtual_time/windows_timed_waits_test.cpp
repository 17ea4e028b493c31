// The timed waits under the launcher: a wait that times out advances the clock by its time-out, so
// the C runtime's timed waits, which count their time on the clock, end at their deadline; a wait
// that another thread ends first, in real time, ends then and advances nothing.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "windows_clock_reads.h"

namespace {

// An event that is never set, and one that starts set.
HANDLE unset_event() {
    static const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event;
}

HANDLE set_event() {
    static const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    return event;
}

struct TimedOutWait {
    const char* name;
    int64_t advance_ns;          ///< how far the wait moves the clock
    std::function<bool()> wait;  ///< whether it timed out as it should
};

CRITICAL_SECTION& section() {
    static CRITICAL_SECTION section = [] {
        CRITICAL_SECTION made;
        InitializeCriticalSection(&made);
        return made;
    }();
    return section;
}

using WaitOnAddress = BOOL WINAPI(volatile void*, void*, SIZE_T, DWORD);

// The system's WaitOnAddress, which only kernelbase.dll exports.
WaitOnAddress* wait_on_address() {
    static WaitOnAddress* const wait = reinterpret_cast<WaitOnAddress*>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernelbase.dll"), "WaitOnAddress")));
    EXPECT_NE(wait, nullptr) << "the system has no WaitOnAddress";
    return wait;
}

// SignalObjectAndWait sets its first event, then times out on the second.
bool signal_and_time_out(DWORD milliseconds, BOOL alertable) {
    const HANDLE signalled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const bool timed_out =
        SignalObjectAndWait(signalled, unset_event(), milliseconds, alertable) == WAIT_TIMEOUT &&
        WaitForSingleObject(signalled, 0) == WAIT_OBJECT_0;
    CloseHandle(signalled);
    return timed_out;
}

const TimedOutWait kTimedOutWaits[] = {
    {"WaitForMultipleObjects_any", 30 * kNanosecondsPerMillisecond,
     [] {
         const HANDLE handles[] = {unset_event(), unset_event()};
         return WaitForMultipleObjects(2, handles, FALSE, 30) == WAIT_TIMEOUT;
     }},
    {"WaitForMultipleObjects_all_with_one_set", 70 * kNanosecondsPerMillisecond,
     [] {
         const HANDLE handles[] = {set_event(), unset_event()};
         return WaitForMultipleObjects(2, handles, TRUE, 70) == WAIT_TIMEOUT;
     }},
    {"WaitForMultipleObjectsEx", 5 * kNanosecondsPerMillisecond,
     [] {
         const HANDLE handle = unset_event();
         return WaitForMultipleObjectsEx(1, &handle, FALSE, 5, TRUE) == WAIT_TIMEOUT;
     }},
    {"SignalObjectAndWait", 9 * kNanosecondsPerMillisecond,
     [] { return signal_and_time_out(9, FALSE); }},
    {"SignalObjectAndWait_alertable", 23 * kNanosecondsPerMillisecond,
     [] { return signal_and_time_out(23, TRUE); }},
    {"SleepConditionVariableCS", 11 * kNanosecondsPerMillisecond,
     [] {
         CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
         EnterCriticalSection(&section());
         const bool timed_out = !SleepConditionVariableCS(&condition, &section(), 11) &&
                                GetLastError() == ERROR_TIMEOUT;
         LeaveCriticalSection(&section());
         return timed_out;
     }},
    {"SleepConditionVariableSRW", 13 * kNanosecondsPerMillisecond,
     [] {
         CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
         SRWLOCK lock = SRWLOCK_INIT;
         AcquireSRWLockExclusive(&lock);
         const bool timed_out = !SleepConditionVariableSRW(&condition, &lock, 13, 0) &&
                                GetLastError() == ERROR_TIMEOUT;
         ReleaseSRWLockExclusive(&lock);
         return timed_out;
     }},
    // Taken back shared, as it was held: a second shared hold of it succeeds.
    {"SleepConditionVariableSRW_shared", 17 * kNanosecondsPerMillisecond,
     [] {
         CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
         SRWLOCK lock = SRWLOCK_INIT;
         AcquireSRWLockShared(&lock);
         const bool timed_out = !SleepConditionVariableSRW(&condition, &lock, 17,
                                                           CONDITION_VARIABLE_LOCKMODE_SHARED) &&
                                GetLastError() == ERROR_TIMEOUT;
         const bool shared = TryAcquireSRWLockShared(&lock);
         if (shared) {
             ReleaseSRWLockShared(&lock);
         }
         ReleaseSRWLockShared(&lock);
         return timed_out && shared;
     }},
    {"WaitOnAddress", 19 * kNanosecondsPerMillisecond,
     [] {
         LONG value = 1;
         LONG unchanged = 1;
         return !wait_on_address()(&value, &unchanged, sizeof value, 19) &&
                GetLastError() == ERROR_TIMEOUT;
     }},

};

TEST_F(VirtualTime, WaitsThatTimeOutAdvanceByTheirTimeOut) {
    for (const TimedOutWait& wait : kTimedOutWaits) {
        SCOPED_TRACE(wait.name);
        const int64_t before = counter_ns();
        EXPECT_TRUE(wait.wait());
        EXPECT_EQ(counter_ns() - before, wait.advance_ns + kStep_ns);
    }
}

// WaitOnAddress compares the whole value: one that differs beyond its first byte ends the wait at
// once, advancing nothing.
TEST_F(VirtualTime, WaitOnAddressComparesTheWholeValue) {
    LONG value = 0x100;
    LONG before = 0;
    const int64_t start = counter_ns();
    EXPECT_TRUE(wait_on_address()(&value, &before, sizeof value, 19));
    EXPECT_EQ(counter_ns() - start, kStep_ns);
}

// The C runtime's timed waits nobody ends: each times out at its deadline, as a program reads the
// clock, and at most the runtime's rounding of its time-out up to whole milliseconds, plus one,
// later.
struct RuntimeWait {
    const char* name;
    std::function<bool()> wait;  ///< whether it timed out
};

std::mutex mutex;
std::condition_variable condition;
std::condition_variable_any any_condition;

constexpr auto kRuntimeTimeout = std::chrono::milliseconds(100);

const RuntimeWait kRuntimeWaits[] = {
    {"condition_variable_wait_for",
     [] {
         std::unique_lock<std::mutex> lock(mutex);
         return condition.wait_for(lock, kRuntimeTimeout) == std::cv_status::timeout;
     }},
    {"condition_variable_wait_until",
     [] {
         std::unique_lock<std::mutex> lock(mutex);
         return condition.wait_until(lock, std::chrono::steady_clock::now() + kRuntimeTimeout) ==
                std::cv_status::timeout;
     }},
    {"condition_variable_any_wait_for",
     [] {
         std::unique_lock<std::mutex> lock(mutex);
         return any_condition.wait_for(lock, kRuntimeTimeout) == std::cv_status::timeout;
     }},
    {"future_wait_for",
     [] {
         std::promise<int> never_kept;
         return never_kept.get_future().wait_for(kRuntimeTimeout) == std::future_status::timeout;
     }},
};

TEST_F(VirtualTime, RuntimeTimedWaitsNobodyEndsTimeOutAtTheirDeadline) {
    constexpr int64_t kTimeout_ns = 100 * kNanosecondsPerMillisecond;
    for (const RuntimeWait& wait : kRuntimeWaits) {
        SCOPED_TRACE(wait.name);
        const int64_t before = counter_ns();
        EXPECT_TRUE(wait.wait());
        const int64_t waited = counter_ns() - before;
        EXPECT_GE(waited, kTimeout_ns);
        EXPECT_LT(waited, kTimeout_ns + 2 * kNanosecondsPerMillisecond);
    }
}

// Another thread ends the wait after 50 ms of real time, long before its second of time-out, in
// real time too: the wait ends then, woken, and the clock stays where it was but for its reads.
struct EndedWait {
    const char* name;
    std::function<bool(HANDLE event)> wait;  ///< whether the event's setting ended it
};

const EndedWait kEndedWaits[] = {
    {"WaitForSingleObject",
     [](HANDLE event) { return WaitForSingleObject(event, 1000) == WAIT_OBJECT_0; }},
    {"WaitForSingleObjectEx",
     [](HANDLE event) { return WaitForSingleObjectEx(event, 1000, TRUE) == WAIT_OBJECT_0; }},
    {"WaitForMultipleObjects",
     [](HANDLE event) {
         const HANDLE handles[] = {unset_event(), event};
         return WaitForMultipleObjects(2, handles, FALSE, 1000) == WAIT_OBJECT_0 + 1;
     }},
    {"SignalObjectAndWait",
     [](HANDLE event) {
         return SignalObjectAndWait(set_event(), event, 1000, FALSE) == WAIT_OBJECT_0;
     }},
    // A time-out of some 7 minutes, whose 100 ns ticks just pass 2^32 (by a quarter millisecond).
    {"WaitForSingleObject_ticks_past_32_bits",
     [](HANDLE event) { return WaitForSingleObject(event, 429497) == WAIT_OBJECT_0; }},
    // A time-out past 2^31 ms, nearly 50 days.
    {"WaitForSingleObject_longest",
     [](HANDLE event) { return WaitForSingleObject(event, INFINITE - 1) == WAIT_OBJECT_0; }},
};

TEST_F(VirtualTime, WaitsEndedByAnotherThreadInRealTimeEndWokenAndAdvanceNothing) {
    for (const EndedWait& wait : kEndedWaits) {
        SCOPED_TRACE(wait.name);
        const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::thread setter([event] {
            real_sleep_ms(50);
            SetEvent(event);
        });
        const int64_t before = counter_ns();
        EXPECT_TRUE(wait.wait(event));
        EXPECT_LT(counter_ns() - before, kNanosecondsPerMillisecond);
        setter.join();
        CloseHandle(event);
    }
}

using WakeByAddress = void WINAPI(void*);

// A wait on an address that another thread changes and wakes after 50 ms of real time ends then,
// woken, advancing nothing.
TEST_F(VirtualTime, WaitOnAddressWokenInRealTimeEndsWoken) {
    const auto wake = reinterpret_cast<WakeByAddress*>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernelbase.dll"), "WakeByAddressSingle")));
    ASSERT_NE(wake, nullptr) << "the system has no WakeByAddressSingle";
    LONG value = 0;
    LONG before = 0;
    std::thread waker([&value, wake] {
        real_sleep_ms(50);
        InterlockedExchange(&value, 1);
        wake(&value);
    });
    const int64_t start = counter_ns();
    EXPECT_TRUE(wait_on_address()(&value, &before, sizeof value, 1000));
    EXPECT_LT(counter_ns() - start, kNanosecondsPerMillisecond);
    waker.join();
}

TEST_F(VirtualTime, ConditionVariableNotifiedInRealTimeEndsWoken) {
    bool ready = false;
    std::thread notifier([&] {
        real_sleep_ms(50);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ready = true;
        }
        condition.notify_one();
    });
    const int64_t before = counter_ns();
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(condition.wait_for(lock, std::chrono::seconds(1), [&] { return ready; }));
    }
    EXPECT_LT(counter_ns() - before, kNanosecondsPerMillisecond);
    notifier.join();
}

// The standard handles' pseudo handles are waited on as the handles they stand for, as the
// system's waits do, in a wait on as many handles as one takes too.
TEST_F(VirtualTime, WaitsTakeTheStandardHandlesPseudoHandles) {
    for (const DWORD standard : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        SCOPED_TRACE(standard);
        const HANDLE pseudo = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(standard));
        const HANDLE handle = GetStdHandle(standard);
        ASSERT_TRUE(SetStdHandle(standard, set_event()));
        EXPECT_EQ(WaitForSingleObject(pseudo, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForMultipleObjects(1, &pseudo, FALSE, 0), WAIT_OBJECT_0);
        HANDLE most[MAXIMUM_WAIT_OBJECTS];
        std::fill(std::begin(most), std::end(most), unset_event());
        most[MAXIMUM_WAIT_OBJECTS - 1] = pseudo;
        EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, most, FALSE, 0),
                  WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1);
        ASSERT_TRUE(SetStdHandle(standard, unset_event()));
        EXPECT_EQ(WaitForSingleObject(pseudo, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        SetStdHandle(standard, handle);
    }
}

// A wait reads no handle past those it is given: here the last lies at the end of the memory the
// program may read.
TEST_F(VirtualTime, WaitsReadOnlyTheHandlesTheyAreGiven) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    auto* const pages = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD protection = 0;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &protection));
    HANDLE* const handles = reinterpret_cast<HANDLE*>(pages + page) - 2;
    handles[0] = unset_event();
    handles[1] = set_event();
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    VirtualFree(pages, 0, MEM_RELEASE);
}

// A mutex whose owner ended without releasing it ends the wait as abandoned, with the index of its
// handle, and the waiter owns it, as the system's waits tell.
TEST_F(VirtualTime, WaitsSayAMutexWasAbandoned) {
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    std::thread([mutex] { WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
    ReleaseMutex(mutex);
    std::thread([mutex] { WaitForSingleObject(mutex, 0); }).join();
    const HANDLE handles[] = {unset_event(), mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 1000), WAIT_ABANDONED_0 + 1);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// A wait that fails says why, as the system's do.
TEST_F(VirtualTime, FailedWaitsSetTheError) {
    const HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(closed);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForMultipleObjects(0, &closed, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    HANDLE too_many[4 * MAXIMUM_WAIT_OBJECTS];
    std::fill(std::begin(too_many), std::end(too_many), set_event());
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(std::size(too_many)), too_many, FALSE, 0),
              WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    LONG value = 0;
    LONG before = 0;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(wait_on_address()(&value, &before, 3, 0));  // no value is 3 bytes long
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
