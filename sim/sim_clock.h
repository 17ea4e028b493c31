// Simulated time: steady time since the clock was made, times the speed setting.
#pragma once

#include <chrono>

namespace qztsim {

class SimClock {
public:
    // speed: simulated seconds per real second, positive.
    explicit SimClock(double speed);

    // Returns simulated seconds since construction; never decreases.
    double now_s() const;

private:
    std::chrono::steady_clock::time_point start_;
    double sim_s_per_tick_;  ///< speed times the steady clock's tick; a multiply, not a divide
};

}  // namespace qztsim
