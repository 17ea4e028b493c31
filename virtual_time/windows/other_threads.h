// The process's other threads held still while this thread rewrites code they may run.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the suspended thread's next instruction lies, or 0 when its context cannot be read.
uintptr_t next_instruction(HANDLE thread);

// Suspends every other thread of the process for its lifetime, none of them with its next
// instruction inside the size bytes at code (past their first): a thread there would resume in the
// middle of what is rewritten. Suspending a thread that holds a lock this thread then needs would
// hang it: while they are suspended, allocate nothing and load nothing.
class OtherThreadsSuspended {
public:
    OtherThreadsSuspended(const void* code, std::size_t size);
    ~OtherThreadsSuspended();
    OtherThreadsSuspended(const OtherThreadsSuspended&) = delete;
    OtherThreadsSuspended& operator=(const OtherThreadsSuspended&) = delete;

    // Whether they are: false when a thread still stood inside the code after many tries.
    bool held() const { return held_; }

private:
    // Suspends each thread in turn; false, as soon as one stands inside the code.
    bool suspend_all(const void* code, std::size_t size);
    void resume_all();

    std::vector<HANDLE> threads_;    ///< opened before any is suspended
    std::vector<HANDLE> suspended_;  ///< room for all reserved before any is suspended
    bool held_ = false;
};
