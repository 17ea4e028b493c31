// The Windows clocks, each its real value at the start plus the virtual time elapsed, and the
// sleeps and waits that advance it.
#include "clocks_and_sleeps.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>

#include "virtual_clock.h"

namespace {

using virtual_time::kNanosecondsPerSecond;

constexpr int64_t kNanosecondsPerMillisecond = 1000000;
constexpr int64_t kNanosecondsPerFileTimeTick = 100;

// The one virtual clock of the process, which every Windows clock shows.
constinit virtual_time::VirtualClock the_clock;

// The Windows clocks' real values as the library loads, before any is replaced.
struct Starts {
    int64_t counter = 0;     ///< QueryPerformanceCounter
    int64_t frequency = 1;   ///< QueryPerformanceFrequency, which stays real
    uint64_t tick_ms = 0;    ///< GetTickCount64
    uint64_t file_time = 0;  ///< GetSystemTimeAsFileTime, in 100 ns ticks
};
Starts starts;

// Advances the clock by one read step and returns the virtual nanoseconds elapsed then.
int64_t read_elapsed_ns() {
    return the_clock.read();
}

uint64_t tick_ms(int64_t elapsed_ns) {
    return starts.tick_ms + static_cast<uint64_t>(elapsed_ns / kNanosecondsPerMillisecond);
}

void advance_ms(DWORD milliseconds) {
    the_clock.sleep_for(int64_t{milliseconds} * kNanosecondsPerMillisecond);
}

// Waits on handle with the system's own wait, past the replaced functions; null timeout waits
// without end.
NTSTATUS system_wait(HANDLE handle, BOOL alertable, DWORD milliseconds) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;  // relative, 100 ns ticks
    return NtWaitForSingleObject(handle, alertable != FALSE,
                                 milliseconds == INFINITE ? nullptr : &timeout);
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
    const uint64_t ticks =
        starts.file_time + static_cast<uint64_t>(read_elapsed_ns() / kNanosecondsPerFileTimeTick);
    now->dwLowDateTime = static_cast<DWORD>(ticks);
    now->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// An alertable sleep first runs the thread's queued APCs, as the system's would, and then ends at
// once, advancing nothing, as one they cut short does. INFINITE sleeps for real: no time passes
// on a clock that only sleeps advance, so nothing else could end it.
DWORD WINAPI virtual_SleepEx(DWORD milliseconds, BOOL alertable) {
    if (alertable && system_wait(GetCurrentThread(), TRUE, 0) == STATUS_USER_APC) {
        return WAIT_IO_COMPLETION;
    }
    if (milliseconds == INFINITE) {
        return system_wait(GetCurrentThread(), alertable, INFINITE) == STATUS_USER_APC
                   ? WAIT_IO_COMPLETION
                   : 0;
    }
    advance_ms(milliseconds);
    return 0;
}

void WINAPI virtual_Sleep(DWORD milliseconds) {
    virtual_SleepEx(milliseconds, FALSE);
}

// A wait on an object stays real, as another thread or process may end it; a wait that times out
// also advances the clock by its time-out. The C runtime's std::this_thread::sleep_for is such a
// wait (on an event of the thread's own), which ends when the tick count reaches its end.
DWORD WINAPI virtual_WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
    const NTSTATUS status = system_wait(handle, alertable, milliseconds);
    if (status == STATUS_TIMEOUT) {
        advance_ms(milliseconds);
        return WAIT_TIMEOUT;
    }
    if (!NT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return WAIT_FAILED;
    }
    return static_cast<DWORD>(status);  // WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_IO_COMPLETION
}

DWORD WINAPI virtual_WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return virtual_WaitForSingleObjectEx(handle, milliseconds, FALSE);
}

// Exported by kernel32.dll and by kernelbase.dll, where kernel32's are not forwarded there.
const Replacement kKernelReplacements[] = {
    {"QueryPerformanceCounter", reinterpret_cast<const void*>(virtual_QueryPerformanceCounter)},
    {"GetTickCount", reinterpret_cast<const void*>(virtual_GetTickCount)},
    {"GetTickCount64", reinterpret_cast<const void*>(virtual_GetTickCount64)},
    {"GetSystemTimeAsFileTime", reinterpret_cast<const void*>(virtual_GetSystemTimeAsFileTime)},
    {"GetSystemTimePreciseAsFileTime",
     reinterpret_cast<const void*>(virtual_GetSystemTimeAsFileTime)},
    {"Sleep", reinterpret_cast<const void*>(virtual_Sleep)},
    {"SleepEx", reinterpret_cast<const void*>(virtual_SleepEx)},
    {"WaitForSingleObject", reinterpret_cast<const void*>(virtual_WaitForSingleObject)},
    {"WaitForSingleObjectEx", reinterpret_cast<const void*>(virtual_WaitForSingleObjectEx)},
};
const Replacement kMultimediaReplacements[] = {
    {"timeGetTime", reinterpret_cast<const void*>(virtual_GetTickCount)},
};

// The multimedia library is replaced in when the program loads it, now or later.
const ModuleReplacements kModules[] = {
    {L"kernel32.dll", kKernelReplacements},
    {L"kernelbase.dll", kKernelReplacements},
    {L"winmm.dll", kMultimediaReplacements},
};

}  // namespace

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
}

std::span<const ModuleReplacements> clock_replacements() {
    return kModules;
}
