// CompareDemo's monitor loop under virtual time, worked out from the demo's move in closed form:
// what the expected files of the virtual-time runs must hold, derived without running anything.
#pragma once

#include <string>
#include <vector>

// The calls before the loop, QZT6150MotDevOpen to QZT6150MotPtp, each one clock read; the module's
// clock starts one read before the first.
inline constexpr int kVirtualTimeSetupCalls = 12;

struct VirtualTimeLoop {
    std::string printed;                  // the sample lines, from the first to the last
    std::vector<std::string> traceLines;  // the loop's register reads and the close, with times
};

// The loop of a normal run at simulation speed speed (a whole number): its calls follow the set-up
// calls, each call one clock read of 1 us, each sample followed by a 50 ms sleep.
VirtualTimeLoop VirtualTimeLoopAt(int speed);
