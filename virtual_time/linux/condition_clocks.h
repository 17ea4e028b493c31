// Which clock a condition variable's deadlines are on, as the C library's public functions tell
// it: pthread_cond_init, replaced, reads the clock from the attributes it is given.
#pragma once

#include <pthread.h>

#include <ctime>

namespace virtual_time {

// The clock of condition's deadlines: CLOCK_MONOTONIC for one initialised with attributes of that
// clock, and not destroyed since; else CLOCK_REALTIME, the default, and that of a condition
// variable set to PTHREAD_COND_INITIALIZER. Takes no lock.
clockid_t condition_clock(const pthread_cond_t* condition);

}  // namespace virtual_time
