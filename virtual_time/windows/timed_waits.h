// The Windows waits with a time-out that this library replaces. Each stays real, as another thread
// or process may end it; one that times out also advances the clock by its time-out, so that a
// caller which measures its wait on the clock, as the C runtime's timed waits do, sees its deadline
// passed. The waits on objects take the standard handles' pseudo handles as the system's do, as the
// standard handles themselves.
#pragma once

#include <windows.h>

// The system's wait on handles, past the replaced functions: relative milliseconds, INFINITE
// without end; returns its NTSTATUS, after advancing the clock by the time-out if it timed out.
NTSTATUS system_wait(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                     BOOL alertable);

DWORD WINAPI virtual_WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WINAPI virtual_WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
DWORD WINAPI virtual_WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                            DWORD milliseconds);
DWORD WINAPI virtual_WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all,
                                              DWORD milliseconds, BOOL alertable);
DWORD WINAPI virtual_SignalObjectAndWait(HANDLE signal, HANDLE handle, DWORD milliseconds,
                                         BOOL alertable);
BOOL WINAPI virtual_SleepConditionVariableCS(CONDITION_VARIABLE* condition,
                                             CRITICAL_SECTION* section, DWORD milliseconds);
BOOL WINAPI virtual_SleepConditionVariableSRW(CONDITION_VARIABLE* condition, SRWLOCK* lock,
                                              DWORD milliseconds, ULONG flags);
BOOL WINAPI virtual_WaitOnAddress(volatile void* address, void* compare, SIZE_T size,
                                  DWORD milliseconds);
