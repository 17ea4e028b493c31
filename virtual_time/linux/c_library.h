// What the replaced functions share: the C library's own functions, for the calls passed on, and
// the C library's reading of a time argument.
#pragma once

#include <dlfcn.h>

#include <ctime>

namespace virtual_time {

// The C library's own function of that name, for the calls this library passes on.
template <typename Function>
Function* c_library_function(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Copies the timespec at address into time. Returns false, leaving time as it is, when the process
// cannot read it there (a null or wild pointer), where the C library's system call answers EFAULT.
bool read_timespec(const timespec* address, timespec& time);

}  // namespace virtual_time
