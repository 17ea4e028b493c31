// Module time set by hand, for tests and fuzzers.
#pragma once

#include "module/module_clock.h"

namespace qztsim {

// A clock that shows the time it was last set to. Kept out of module_clock.h and module.cpp, so
// that GCC does not guess it as the module's clock and put the library's own clock off the fast
// path.
struct ManualClock final : ModuleClock {
    double now_s() const override { return time_s; }

    double time_s = 0;
};

}  // namespace qztsim
