// The Windows clocks and sleeps, replaced for the whole process when this library is loaded into
// it (by the launcher, before the program's own modules start): every module's calls of them,
// the C runtime's and those of libraries loaded later included, come here. A clock read advances
// the virtual clock by one step, a sleep advances it by the time asked for and returns at once.
// QueryPerformanceFrequency stays real.
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cwchar>
#include <span>
#include <string>

#include "entry_patch_windows.h"
#include "virtual_clock.h"

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int64_t kNanosecondsPerMillisecond = 1000000;
constexpr int64_t kNanosecondsPerFileTimeTick = 100;

// The one clock of the shared virtual clock this side uses. It starts at zero, so what it shows is
// the virtual time elapsed; each Windows clock adds that to its own real value at the start.
constexpr clockid_t kElapsedClock = CLOCK_MONOTONIC;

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
    const timespec elapsed = virtual_time::virtual_clock_read(kElapsedClock);
    return static_cast<int64_t>(elapsed.tv_sec) * kNanosecondsPerSecond + elapsed.tv_nsec;
}

uint64_t tick_ms(int64_t elapsed_ns) {
    return starts.tick_ms + static_cast<uint64_t>(elapsed_ns / kNanosecondsPerMillisecond);
}

void advance_ms(DWORD milliseconds) {
    virtual_time::virtual_clock_sleep_for(
        timespec{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000 * kNanosecondsPerMillisecond)});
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

struct Replacement {
    const char* name;
    const void* with;
};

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

struct ModuleReplacements {
    const wchar_t* module;
    std::span<const Replacement> replacements;
};

// The multimedia library is replaced in when the program loads it, now or later.
const ModuleReplacements kModules[] = {
    {L"kernel32.dll", kKernelReplacements},
    {L"kernelbase.dll", kKernelReplacements},
    {L"winmm.dll", kMultimediaReplacements},
};

// Writes "virtual-time: message: the system's reason" as one line on standard error.
void report(const std::string& message) {
    char reason[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, reason, sizeof reason, nullptr);
    std::string line = "virtual-time: " + message + ": " + reason;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    line += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

// Replaces what module exports of its replacements; a function it does not export is skipped.
bool replace_in(HMODULE module, const ModuleReplacements& entry) {
    for (const Replacement& replacement : entry.replacements) {
        void* function = reinterpret_cast<void*>(GetProcAddress(module, replacement.name));
        if (function != nullptr && !replace_function(function, replacement.with)) {
            report(std::string("cannot replace ") + replacement.name);
            return false;
        }
    }
    return true;
}

// The loader's notice of a module loaded later, as ntdll.dll declares it.
struct LoadedModule {
    ULONG flags;
    const UNICODE_STRING* full_name;
    const UNICODE_STRING* base_name;
    void* base;
    ULONG size;
};
constexpr ULONG kModuleLoaded = 1;
using DllNotification = void(NTAPI*)(ULONG reason, const LoadedModule* module, void* context);
using RegisterDllNotification = NTSTATUS(NTAPI*)(ULONG flags, DllNotification notification,
                                                 void* context, void** cookie);

void NTAPI on_module_loaded(ULONG reason, const LoadedModule* module, void* /*context*/) {
    if (reason != kModuleLoaded) {
        return;
    }
    const std::wstring name(module->base_name->Buffer, module->base_name->Length / sizeof(wchar_t));
    for (const ModuleReplacements& entry : kModules) {
        if (_wcsicmp(name.c_str(), entry.module) == 0) {
            replace_in(static_cast<HMODULE>(module->base), entry);
        }
    }
}

// Takes the clocks' real values, then replaces the functions in every module loaded now and asks
// the loader to tell of modules loaded later.
bool start() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    starts.frequency = value.QuadPart;
    QueryPerformanceCounter(&value);
    starts.counter = value.QuadPart;
    starts.tick_ms = GetTickCount64();
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    starts.file_time = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;

    for (const ModuleReplacements& entry : kModules) {
        const HMODULE module = GetModuleHandleW(entry.module);
        if (module != nullptr && !replace_in(module, entry)) {
            return false;
        }
    }
    const auto register_notification =
        reinterpret_cast<RegisterDllNotification>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrRegisterDllNotification")));
    void* cookie = nullptr;
    if (register_notification == nullptr ||
        !NT_SUCCESS(register_notification(0, on_module_loaded, nullptr, &cookie))) {
        report("cannot follow the modules loaded later");
        return false;
    }
    return true;
}

}  // namespace

// The shared virtual clock's one clock on this side: zero at the start.
bool virtual_time::system_clock_read(clockid_t clock, timespec& now) {
    now = timespec{};
    return clock == kElapsedClock;
}

// What the launcher's import of this library names: loading it is the point.
extern "C" __declspec(dllexport) void virtual_time_loaded() {}

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, void* /*reserved*/) {
    return reason != DLL_PROCESS_ATTACH || start();
}
