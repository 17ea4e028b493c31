// What the replaced functions share: the C library's own functions, for the calls passed on, and
// the C library's reading of a time argument.
#pragma once

#include <dlfcn.h>
#include <sys/time.h>

#include <atomic>
#include <ctime>

namespace virtual_time {

// The C library's own function of a name, for the calls this library passes on, looked up at the
// first call. Constant-initialised, so that a static one needs no guard, which only the C++ runtime
// could give; threads that race to the first call look up and store the same address.
template <typename Function>
class CLibraryFunction {
public:
    explicit constexpr CLibraryFunction(const char* name) : name_(name) {}

    template <typename... Arguments>
    auto operator()(Arguments... arguments) {
        return reinterpret_cast<Function*>(address())(arguments...);
    }

    // Whether the C library has the function: an older one may lack one added since.
    bool found() { return address() != nullptr; }

private:
    void* address() {
        void* function = function_.load(std::memory_order_relaxed);
        if (function == nullptr) {
            function = dlsym(RTLD_NEXT, name_);
            function_.store(function, std::memory_order_relaxed);
        }
        return function;
    }

    const char* name_;
    std::atomic<void*> function_{nullptr};
};

// Copies the timespec at address into time. Returns false, leaving time as it is, when the process
// cannot read it there (a null or wild pointer), where the C library's system call answers EFAULT.
bool read_timespec(const timespec* address, timespec& time);

// Copies the timeval at address into time, as read_timespec does.
bool read_timeval(const timeval* address, timeval& time);

}  // namespace virtual_time
