// Simulated time from the steady clock.
#include "sim_clock.h"

namespace qztsim {

SimClock::SimClock(double speed) : start_(std::chrono::steady_clock::now()), speed_(speed) {}

double SimClock::now_s() const {
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - start_;
    return real.count() * speed_;
}

}  // namespace qztsim
