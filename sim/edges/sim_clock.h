// Simulated time: steady time since the clock was made, times the speed setting.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace qztsim {

inline constexpr double kSteadySecondsPerTick =
    static_cast<double>(std::chrono::steady_clock::period::num) /
    std::chrono::steady_clock::period::den;

// The highest speed at which simulated time stays finite over the steady clock's whole range, with
// half of it to spare for rounding. Past it a reading could be infinite, and a move started at an
// infinite time has no elapsed time to place it by.
inline constexpr double kSimSpeedMax =
    std::numeric_limits<double>::max() / 2 /
    (static_cast<double>(std::numeric_limits<std::chrono::steady_clock::rep>::max()) *
     kSteadySecondsPerTick);

// The lowest speed at which a tick of the steady clock still gives simulated time: below it, the
// speed times the tick rounds to zero (half the smallest double) and simulated time stands still.
// A constant, so the comparison is the same where intermediate results carry extra precision.
inline constexpr double kSimSpeedMin =
    std::numeric_limits<double>::denorm_min() / kSteadySecondsPerTick / 2;

// A count of steady-clock ticks; only differences of it are used.
inline int64_t steady_ticks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

class SimClock {
public:
    // speed: simulated seconds per real second, from kSimSpeedMin to kSimSpeedMax.
    explicit SimClock(double speed);

    // Returns simulated seconds since construction; they never decrease.
    double now_s() const {
        return static_cast<double>(steady_ticks() - start_ticks_) * sim_s_per_tick_;
    }

private:
    int64_t start_ticks_;
    double sim_s_per_tick_;  ///< speed times the steady clock's tick; a multiply, not a divide
};

}  // namespace qztsim
