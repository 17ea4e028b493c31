// Other threads found in a snapshot of the system's threads, opened first, then suspended.
#include "other_threads.h"

#include <tlhelp32.h>

namespace {

// How often to let the threads run on when one of them stands inside the code; a thread does not
// stay inside a function's first instruction for long.
constexpr int kTries = 100;

// x86-64's instruction pointer, or x86's.
template <typename Context>
uintptr_t instruction_pointer(const Context& context) {
    if constexpr (requires { context.Rip; }) {
        return static_cast<uintptr_t>(context.Rip);
    } else {
        return static_cast<uintptr_t>(context.Eip);
    }
}

bool runs_inside(HANDLE thread, const void* code, std::size_t size) {
    const uintptr_t at = next_instruction(thread);
    const auto start = reinterpret_cast<uintptr_t>(code);
    return at > start && at < start + size;
}

}  // namespace

uintptr_t next_instruction(HANDLE thread) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    return GetThreadContext(thread, &context) ? instruction_pointer(context) : 0;
}

OtherThreadsSuspended::OtherThreadsSuspended(const void* code, std::size_t size) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() ||
            entry.th32ThreadID == GetCurrentThreadId()) {
            continue;
        }
        const HANDLE thread =
            OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID);
        if (thread != nullptr) {
            threads_.push_back(thread);
        }
    }
    CloseHandle(snapshot);
    suspended_.reserve(threads_.size());
    for (int tries = 0; tries < kTries && !held_; ++tries) {
        held_ = suspend_all(code, size);
        if (!held_) {
            resume_all();
            SwitchToThread();
        }
    }
}

OtherThreadsSuspended::~OtherThreadsSuspended() {
    resume_all();
    for (const HANDLE thread : threads_) {
        CloseHandle(thread);
    }
}

bool OtherThreadsSuspended::suspend_all(const void* code, std::size_t size) {
    for (const HANDLE thread : threads_) {
        if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
            continue;  // it has ended since the snapshot
        }
        suspended_.push_back(thread);
        if (runs_inside(thread, code, size)) {
            return false;
        }
    }
    return true;
}

void OtherThreadsSuspended::resume_all() {
    for (const HANDLE thread : suspended_) {
        ResumeThread(thread);
    }
    suspended_.clear();
}
