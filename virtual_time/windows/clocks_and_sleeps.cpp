// The Windows clocks, each its real value at the start plus the virtual time elapsed, and the
// sleeps and waits that advance it.
#include "clocks_and_sleeps.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "process_clock.h"
#include "timed_waits.h"
#include "virtual_clock.h"

constinit virtual_time::VirtualClock the_clock;

namespace {

using virtual_time::kNanosecondsPerSecond;

constexpr int64_t kNanosecondsPerMillisecond = 1000000;
constexpr int64_t kNanosecondsPerTick = 100;  // the file time's and the interrupt time's unit

// The Windows clocks' real values as the library loads, before any is replaced.
struct Starts {
    int64_t counter = 0;                   ///< QueryPerformanceCounter
    int64_t frequency = 1;                 ///< QueryPerformanceFrequency, which stays real
    uint64_t tick_ms = 0;                  ///< GetTickCount64
    uint64_t file_time = 0;                ///< GetSystemTimeAsFileTime, in 100 ns ticks
    uint64_t interrupt_time = 0;           ///< QueryInterruptTime, in 100 ns ticks
    uint64_t unbiased_interrupt_time = 0;  ///< QueryUnbiasedInterruptTime, in 100 ns ticks
    int64_t sleep_end_ns = virtual_time::kSleepRange_ns;  ///< how far sleeps carry the clock
};
Starts starts;

// The file time of 1 January 1970, where a time_t counts from.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000;

// Where sleeps end. A C runtime whose time_t has 32 bits (mingw-w64's on x86) shows a clock's
// seconds in it, the performance counter's in its steady_clock and the file time's since 1970 in
// its system_clock and time(): sleeps end before either passes 2^31 - 1 s, 19 January 2038 for the
// real time, so that they never wrap to the past.
int64_t sleep_end_ns() {
    if (sizeof(time_t) > 4) {
        return virtual_time::kSleepRange_ns;
    }
    constexpr int64_t kLastSecond = INT32_MAX;
    const int64_t counter_s = starts.counter / starts.frequency;
    const auto real_time_s = static_cast<int64_t>((starts.file_time - kUnixEpochFileTime) /
                                                  (kNanosecondsPerSecond / kNanosecondsPerTick));
    return (kLastSecond - std::max(counter_s, real_time_s)) * kNanosecondsPerSecond;
}

// Advances the clock by one read step and returns the virtual nanoseconds elapsed then.
int64_t read_elapsed_ns() {
    return the_clock.read();
}

uint64_t tick_ms(int64_t elapsed_ns) {
    return starts.tick_ms + static_cast<uint64_t>(elapsed_ns / kNanosecondsPerMillisecond);
}

// A clock counted in 100 ns ticks from start, after one read step.
uint64_t ticks_since(uint64_t start) {
    return start + static_cast<uint64_t>(read_elapsed_ns() / kNanosecondsPerTick);
}

FILETIME file_time_now() {
    const uint64_t ticks = ticks_since(starts.file_time);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

BOOL WINAPI virtual_QueryPerformanceCounter(LARGE_INTEGER* count) {
    const int64_t elapsed_ns = read_elapsed_ns();
    count->QuadPart = starts.counter + elapsed_ns / kNanosecondsPerSecond * starts.frequency +
                      elapsed_ns % kNanosecondsPerSecond * starts.frequency / kNanosecondsPerSecond;
    return TRUE;
}

ULONGLONG WINAPI virtual_GetTickCount64() {
    return tick_ms(read_elapsed_ns());
}

// GetTickCount and timeGetTime: milliseconds since the system started, wrapping at 2^32 as theirs
// do.
DWORD WINAPI virtual_GetTickCount() {
    return static_cast<DWORD>(tick_ms(read_elapsed_ns()));
}

void WINAPI virtual_GetSystemTimeAsFileTime(FILETIME* now) {
    *now = file_time_now();
}

void WINAPI virtual_GetSystemTime(SYSTEMTIME* now) {
    const FILETIME utc = file_time_now();
    FileTimeToSystemTime(&utc, now);
}

// The local time with the time zone's bias of now, as the system's.
void WINAPI virtual_GetLocalTime(SYSTEMTIME* now) {
    const FILETIME utc = file_time_now();
    FILETIME local;
    FileTimeToLocalFileTime(&utc, &local);
    FileTimeToSystemTime(&local, now);
}

// QueryInterruptTime and QueryInterruptTimePrecise.
void WINAPI virtual_QueryInterruptTime(ULONGLONG* now) {
    *now = ticks_since(starts.interrupt_time);
}

BOOL WINAPI virtual_QueryUnbiasedInterruptTime(ULONGLONG* now) {
    *now = ticks_since(starts.unbiased_interrupt_time);
    return TRUE;
}

void WINAPI virtual_QueryUnbiasedInterruptTimePrecise(ULONGLONG* now) {
    *now = ticks_since(starts.unbiased_interrupt_time);
}

// An alertable sleep first runs the thread's queued APCs, as the system's would, and then ends at
// once, advancing nothing, as one they cut short does. INFINITE sleeps for real: no time passes
// on a clock that only sleeps advance, so nothing else could end it.
DWORD WINAPI virtual_SleepEx(DWORD milliseconds, BOOL alertable) {
    const HANDLE thread = GetCurrentThread();
    if (alertable && system_wait(1, &thread, FALSE, 0, TRUE) == STATUS_USER_APC) {
        return WAIT_IO_COMPLETION;
    }
    if (milliseconds == INFINITE) {
        return system_wait(1, &thread, FALSE, INFINITE, alertable) == STATUS_USER_APC
                   ? WAIT_IO_COMPLETION
                   : 0;
    }
    advance_ms(milliseconds);
    return 0;
}

void WINAPI virtual_Sleep(DWORD milliseconds) {
    virtual_SleepEx(milliseconds, FALSE);
}

template <typename Function>
constexpr Replacement replacement(const char* name, Function* with) {
    return {name, reinterpret_cast<const void*>(with)};
}

// Exported by kernel32.dll and by kernelbase.dll, where kernel32's are not forwarded there; a
// function a system lacks is left out. The C runtime's std::this_thread::sleep_for waits on an
// event of the thread's own, its timed waits on several objects at once.
const Replacement kKernelReplacements[] = {
    replacement("QueryPerformanceCounter", virtual_QueryPerformanceCounter),
    replacement("GetTickCount", virtual_GetTickCount),
    replacement("GetTickCount64", virtual_GetTickCount64),
    replacement("GetSystemTimeAsFileTime", virtual_GetSystemTimeAsFileTime),
    replacement("GetSystemTimePreciseAsFileTime", virtual_GetSystemTimeAsFileTime),
    replacement("GetSystemTime", virtual_GetSystemTime),
    replacement("GetLocalTime", virtual_GetLocalTime),
    replacement("QueryInterruptTime", virtual_QueryInterruptTime),
    replacement("QueryInterruptTimePrecise", virtual_QueryInterruptTime),
    replacement("QueryUnbiasedInterruptTime", virtual_QueryUnbiasedInterruptTime),
    replacement("QueryUnbiasedInterruptTimePrecise", virtual_QueryUnbiasedInterruptTimePrecise),
    replacement("Sleep", virtual_Sleep),
    replacement("SleepEx", virtual_SleepEx),
    replacement("WaitForSingleObject", virtual_WaitForSingleObject),
    replacement("WaitForSingleObjectEx", virtual_WaitForSingleObjectEx),
    replacement("WaitForMultipleObjects", virtual_WaitForMultipleObjects),
    replacement("WaitForMultipleObjectsEx", virtual_WaitForMultipleObjectsEx),
    replacement("SignalObjectAndWait", virtual_SignalObjectAndWait),
    replacement("SleepConditionVariableCS", virtual_SleepConditionVariableCS),
    replacement("SleepConditionVariableSRW", virtual_SleepConditionVariableSRW),
    replacement("WaitOnAddress", virtual_WaitOnAddress),
};
const Replacement kMultimediaReplacements[] = {
    replacement("timeGetTime", virtual_GetTickCount),
};

// The multimedia library is replaced in when the program loads it, now or later.
const ModuleReplacements kModules[] = {
    {L"kernel32.dll", kKernelReplacements},
    {L"kernelbase.dll", kKernelReplacements},
    {L"winmm.dll", kMultimediaReplacements},
};

// The real interrupt time where the system has the function, else 0 (and nothing replaces it).
uint64_t system_interrupt_time(const char* name) {
    for (const wchar_t* module : {L"kernelbase.dll", L"kernel32.dll"}) {
        const HMODULE loaded = GetModuleHandleW(module);
        const auto query = loaded == nullptr
                               ? nullptr
                               : reinterpret_cast<void(WINAPI*)(ULONGLONG*)>(
                                     reinterpret_cast<void*>(GetProcAddress(loaded, name)));
        if (query != nullptr) {
            ULONGLONG now = 0;
            query(&now);
            return now;
        }
    }
    return 0;
}

}  // namespace

void advance_ms(DWORD milliseconds) {
    the_clock.sleep_for(int64_t{milliseconds} * kNanosecondsPerMillisecond, starts.sleep_end_ns);
}

void start_clocks() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    starts.frequency = value.QuadPart;
    QueryPerformanceCounter(&value);
    starts.counter = value.QuadPart;
    starts.tick_ms = GetTickCount64();
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    starts.file_time = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    starts.interrupt_time = system_interrupt_time("QueryInterruptTime");
    starts.unbiased_interrupt_time = system_interrupt_time("QueryUnbiasedInterruptTime");
    starts.sleep_end_ns = sleep_end_ns();
}

std::span<const ModuleReplacements> clock_replacements() {
    return kModules;
}
