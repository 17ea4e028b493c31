// Module time: the clock each module call reads once.
#pragma once

namespace qztsim {

// Simulated seconds that never decrease. The library's clock is SimClock (sim_clock.h), the tests'
// ManualClock (manual_clock.h). An interface rather than a std::function, so that GCC can read the
// library's clock inline on the live read's path (see module.cpp).
class ModuleClock {
public:
    virtual double now_s() const = 0;

protected:
    ~ModuleClock() = default;
};

}  // namespace qztsim
