// Module time set by hand, for tests and fuzzers.
#pragma once

#include "module_clock.h"

namespace qztsim {

// A clock that shows the time it was last set to. Kept out of module_clock.h, so that the
// compiler does not guess it as the module's clock and put the library's own clock off the path.
struct ManualClock final : ModuleClock {
    double now_s() const override { return time_s; }

    double time_s = 0;
};

}  // namespace qztsim
