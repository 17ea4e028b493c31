// The C library's waits for a child process, replaced only to note, for the thread, whether a poll
// (WNOHANG) found a child still running; what they do and return is the C library's own.
#include "child_waits.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include "c_library.h"

namespace {

using virtual_time::CLibraryFunction;

// Constant-initialised and with no destructor, so each thread's copy needs nothing of the C++
// runtime.
constinit thread_local bool running_child_polled = false;

// Notes whether a wait with options found a child still running: a poll that returned 0.
void note_wait(int options, bool found_none_ended) {
    running_child_polled = (options & WNOHANG) != 0 && found_none_ended;
}

}  // namespace

namespace virtual_time {

bool take_running_child_polled() {
    const bool polled = running_child_polled;
    running_child_polled = false;
    return polled;
}

}  // namespace virtual_time

extern "C" pid_t waitpid(pid_t child, int* status, int options) {
    static constinit CLibraryFunction<pid_t(pid_t, int*, int)> function{"waitpid"};
    const pid_t result = function(child, status, options);
    note_wait(options, result == 0);
    return result;
}

extern "C" pid_t wait4(pid_t child, int* status, int options, rusage* usage) noexcept {
    static constinit CLibraryFunction<pid_t(pid_t, int*, int, rusage*)> function{"wait4"};
    const pid_t result = function(child, status, options, usage);
    note_wait(options, result == 0);
    return result;
}

extern "C" pid_t wait3(int* status, int options, rusage* usage) noexcept {
    static constinit CLibraryFunction<pid_t(int*, int, rusage*)> function{"wait3"};
    const pid_t result = function(status, options, usage);
    note_wait(options, result == 0);
    return result;
}

// With WNOHANG and no child ended, waitid returns 0 and Linux writes a child id of 0.
extern "C" int waitid(idtype_t which, id_t id, siginfo_t* info, int options) {
    static constinit CLibraryFunction<int(idtype_t, id_t, siginfo_t*, int)> function{"waitid"};
    const int result = function(which, id, info, options);
    note_wait(options, result == 0 && info != nullptr && info->si_pid == 0);
    return result;
}
