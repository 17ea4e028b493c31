// The signals a write to the trace can raise, so that the trace holds blocked only those, and only
// where they can come: SIGPIPE from a pipe, FIFO or socket that nobody reads any more, SIGXFSZ
// from a regular file at the process's file-size limit.
#pragma once

#include <signal.h>

namespace qztsim {

// What a descriptor is, as far as the signals a write to it can raise go; known at open.
enum class WriteTarget {
    kRegularFile,  ///< SIGXFSZ, while the process's file-size limit is finite
    kPipe,         ///< a pipe, FIFO or socket: SIGPIPE
    kOther,        ///< a terminal or another device: none
};

// The kind of the open descriptor fd.
WriteTarget write_target_of(int fd);

// Sets signals to those a write to target can raise now, and returns whether there are any. A
// program may lower its file-size limit while the trace is open, so for a regular file every call
// reads the limit anew (one getrlimit, about half a write of a short line).
bool signals_a_write_can_raise(WriteTarget target, sigset_t& signals);

}  // namespace qztsim
