// The timed waits: each calls the system's native wait of the same kind, which the library does not
// replace, with the time-out converted to the native waits' relative 100 ns units.
#include "timed_waits.h"

#include <winternl.h>

#include <cstdint>

#include "process_clock.h"

extern "C" {
NTSTATUS NTAPI NtWaitForMultipleObjects(ULONG count, const HANDLE* handles, int wait_type,
                                        BOOLEAN alertable, const LARGE_INTEGER* timeout);
NTSTATUS NTAPI NtSignalAndWaitForSingleObject(HANDLE signal, HANDLE handle, BOOLEAN alertable,
                                              const LARGE_INTEGER* timeout);
NTSTATUS NTAPI RtlSleepConditionVariableCS(CONDITION_VARIABLE* condition, CRITICAL_SECTION* section,
                                           const LARGE_INTEGER* timeout);
NTSTATUS NTAPI RtlSleepConditionVariableSRW(CONDITION_VARIABLE* condition, SRWLOCK* lock,
                                            const LARGE_INTEGER* timeout, ULONG flags);
NTSTATUS NTAPI RtlWaitOnAddress(const volatile void* address, const void* compare, SIZE_T size,
                                const LARGE_INTEGER* timeout);
}

namespace {

constexpr int kWaitAll = 0;  // the native waits' WAIT_TYPE
constexpr int kWaitAny = 1;
constexpr LONGLONG kTicksPerMillisecond = 10000;  // 100 ns ticks
constexpr NTSTATUS kSuccess = 0;                  // STATUS_SUCCESS, which no header here defines

// A time-out in milliseconds as the native waits take it: relative (negative), in 100 ns ticks;
// none for INFINITE.
class NativeTimeout {
public:
    explicit NativeTimeout(DWORD milliseconds)
        : infinite_(milliseconds == INFINITE),
          value_{.QuadPart = -static_cast<LONGLONG>(milliseconds) * kTicksPerMillisecond} {}
    const LARGE_INTEGER* get() const { return infinite_ ? nullptr : &value_; }

private:
    bool infinite_;
    LARGE_INTEGER value_;
};

// The status of a native wait of milliseconds, the clock advanced by them when it timed out.
NTSTATUS counted(NTSTATUS status, DWORD milliseconds) {
    if (status == STATUS_TIMEOUT) {
        advance_ms(milliseconds);
    }
    return status;
}

// The object waits' result for status: the index of the object that ended the wait (plus
// WAIT_ABANDONED_0 for an abandoned mutex), WAIT_TIMEOUT or WAIT_IO_COMPLETION, whose numbers are
// the statuses'; or WAIT_FAILED with the error set.
DWORD wait_result(NTSTATUS status) {
    if (!NT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return WAIT_FAILED;
    }
    return static_cast<DWORD>(status);
}

// The condition variables' and WaitOnAddress's result for status: TRUE when woken, or FALSE with
// the error set (ERROR_TIMEOUT for a time-out).
BOOL woken(NTSTATUS status) {
    if (status != kSuccess) {
        SetLastError(RtlNtStatusToDosError(status));
        return FALSE;
    }
    return TRUE;
}

// What the system waits on for handle: a standard handle's pseudo handle stands for that handle.
HANDLE waitable(HANDLE handle) {
    for (const DWORD standard : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        if (handle == reinterpret_cast<HANDLE>(static_cast<uintptr_t>(standard))) {
            return GetStdHandle(standard);
        }
    }
    return handle;
}

}  // namespace

NTSTATUS system_wait(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                     BOOL alertable) {
    HANDLE waited[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count && i < MAXIMUM_WAIT_OBJECTS; ++i) {
        waited[i] = waitable(handles[i]);
    }
    // More handles than a wait takes are the native wait's to refuse.
    const NativeTimeout timeout(milliseconds);
    return counted(
        NtWaitForMultipleObjects(count, count <= MAXIMUM_WAIT_OBJECTS ? waited : handles,
                                 wait_all ? kWaitAll : kWaitAny, alertable != FALSE, timeout.get()),
        milliseconds);
}

DWORD WINAPI virtual_WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all,
                                              DWORD milliseconds, BOOL alertable) {
    return wait_result(system_wait(count, handles, wait_all, milliseconds, alertable));
}

DWORD WINAPI virtual_WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                            DWORD milliseconds) {
    return virtual_WaitForMultipleObjectsEx(count, handles, wait_all, milliseconds, FALSE);
}

DWORD WINAPI virtual_WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
    return virtual_WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, alertable);
}

DWORD WINAPI virtual_WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return virtual_WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, FALSE);
}

DWORD WINAPI virtual_SignalObjectAndWait(HANDLE signal, HANDLE handle, DWORD milliseconds,
                                         BOOL alertable) {
    const NativeTimeout timeout(milliseconds);
    return wait_result(
        counted(NtSignalAndWaitForSingleObject(signal, handle, alertable != FALSE, timeout.get()),
                milliseconds));
}

BOOL WINAPI virtual_SleepConditionVariableCS(CONDITION_VARIABLE* condition,
                                             CRITICAL_SECTION* section, DWORD milliseconds) {
    const NativeTimeout timeout(milliseconds);
    return woken(
        counted(RtlSleepConditionVariableCS(condition, section, timeout.get()), milliseconds));
}

BOOL WINAPI virtual_SleepConditionVariableSRW(CONDITION_VARIABLE* condition, SRWLOCK* lock,
                                              DWORD milliseconds, ULONG flags) {
    const NativeTimeout timeout(milliseconds);
    return woken(
        counted(RtlSleepConditionVariableSRW(condition, lock, timeout.get(), flags), milliseconds));
}

BOOL WINAPI virtual_WaitOnAddress(volatile void* address, void* compare, SIZE_T size,
                                  DWORD milliseconds) {
    const NativeTimeout timeout(milliseconds);
    return woken(counted(RtlWaitOnAddress(address, compare, size, timeout.get()), milliseconds));
}
