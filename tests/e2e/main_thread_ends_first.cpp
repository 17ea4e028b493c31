// Started by the launcher's tests on Windows: its main thread ends first, by ExitThread; another
// thread waits for that, then a tenth of a second of real time more, prints a line and ends the
// process with status 5.
#include <windows.h>
#include <winternl.h>

#include <cstdio>

extern "C" NTSTATUS NTAPI NtDelayExecution(BOOLEAN alertable, const LARGE_INTEGER* interval);

namespace {

HANDLE main_thread = nullptr;

DWORD WINAPI finish(void* /*unused*/) {
    WaitForSingleObject(main_thread, INFINITE);
    // Real time, past the virtual clock, whose sleeps would end at once.
    LARGE_INTEGER interval;
    interval.QuadPart = -100 * 10000;
    NtDelayExecution(FALSE, &interval);
    std::printf("after the main thread\n");
    std::fflush(stdout);
    ExitProcess(5);
}

}  // namespace

int main() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread,
                    SYNCHRONIZE, FALSE, 0);
    CreateThread(nullptr, 0, finish, nullptr, 0, nullptr);
    ExitThread(0);
}
