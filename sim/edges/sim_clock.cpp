// Simulated time from the steady clock.
#include "edges/sim_clock.h"

namespace qztsim {

SimClock::SimClock(double speed)
    : start_ticks_(steady_ticks()), sim_s_per_tick_(speed * kSteadySecondsPerTick) {}

}  // namespace qztsim
